// SPDX-License-Identifier: MIT
// How the game's reals meet the platform's integers.
#pragma once

#include <cmath>

namespace warptrail {

// A real handed to an integer argument: nearest integer, halves away from zero, exactly as std::lround. The
// crash's sparks round eight of these a frame, so the usual range is done inline, in single precision and
// without a branch: the conversion truncates, the whole part and the value less it are exact, and the rest
// decides the step away from zero; huge values and NaN take the library's way, with its results.
inline int to_int(float value) {
    if (!(std::fabs(value) < 1.0e9f)) return static_cast<int>(std::lround(value));
    const int whole = static_cast<int>(value);
    const float rest = value - static_cast<float>(whole);
    return whole + static_cast<int>(rest >= 0.5f) - static_cast<int>(rest <= -0.5f);
}

// The whole part of a random position (never negative, so truncation).
inline float whole_part(float value) { return std::trunc(value); }

inline bool is_odd(float whole) { return std::fmod(whole, 2.0f) != 0.0f; }

}  // namespace warptrail
