// SPDX-License-Identifier: MIT
// Reals rounded to whole numbers as the PC rounds them: the nearest, halves away from zero.
#pragma once

#include <cmath>

namespace warptrail {

// The same as std::lround(value) for every float, NaN and infinities included, without the library call for
// the values that are met (arc units, tone lengths): in double precision a float plus or minus a half is
// exact from a half up (and below a half cannot reach the next whole number), and the conversion truncates;
// beyond 2^30 the library rounds.
inline long round_half_away(float value) {
    if (!(std::fabs(value) < 1073741824.0f)) return std::lround(value);
    const double v = value;
    return static_cast<long>(v + std::copysign(0.5, v));
}

}  // namespace warptrail
