// How the game's reals meet the platform's integers.
#pragma once

#include <cmath>

namespace warptrail {

// A real handed to an integer argument: nearest integer, halves away from zero.
inline int to_int(float value) { return static_cast<int>(std::lround(value)); }

// The whole part of a random position (never negative, so truncation).
inline float whole_part(float value) { return std::trunc(value); }

inline bool is_odd(float whole) { return std::fmod(whole, 2.0f) != 0.0f; }

}  // namespace warptrail
