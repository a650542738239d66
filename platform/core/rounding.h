// SPDX-License-Identifier: MIT
// Reals rounded to whole numbers as the PC rounds them: the nearest, halves away from zero.
#pragma once

#include <cmath>

namespace warptrail {

// The same as std::lround(value) for every float, NaN and infinities included, without the library call for
// the values that are met (arc units, tone lengths): the conversion truncates, and the value less its whole
// part is exact in single precision; beyond 2^30 the library rounds.
inline long round_half_away(float value) {
    if (!(std::fabs(value) < 1073741824.0f)) return std::lround(value);
    const int whole = static_cast<int>(value);
    const float rest = value - static_cast<float>(whole);
    return whole + (rest >= 0.5f ? 1 : 0) - (rest <= -0.5f ? 1 : 0);
}

}  // namespace warptrail
