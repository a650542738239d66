// SPDX-License-Identifier: MIT
#include "game/numbers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace warptrail {
namespace {

int library(float value) { return static_cast<int>(std::lround(value)); }

// The game's rounding is the library's, halves away from zero: at every half between whole numbers the
// rounding could tip (each half and the floats on either side of it), at the edges of the inline range, and
// at a million floats of any bit pattern.
TEST(ToInt, IsTheLibrarysRoundingAtEveryHalfItsEdgesAndAnyBits) {
    for (int k = -1'000'000; k <= 1'000'000; ++k) {
        const float half = static_cast<float>(k) + (k < 0 ? -0.5f : 0.5f);
        for (const float v : {half, std::nextafter(half, 0.0f), std::nextafter(half, 2.0f * half)})
            ASSERT_EQ(to_int(v), library(v)) << v;
    }
    const float edges[] = {0.0f,       -0.0f,      0.49999997f, -0.49999997f, 0.5f,   -0.5f,
                           8388607.5f, 8388609.0f, 16777217.0f, 999999936.0f, 1.0e9f, -1.0e9f,
                           1.0e-40f,   -1.0e-40f,  2.5f,        -2.5f,        3.5f,   -3.5f};
    for (const float v : edges) EXPECT_EQ(to_int(v), library(v)) << v;
    EXPECT_EQ(to_int(std::numeric_limits<float>::quiet_NaN()),
              library(std::numeric_limits<float>::quiet_NaN()));
    std::mt19937 random(35);
    for (int i = 0; i < 1'000'000; ++i) {
        const float v = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        if (std::isnan(v) || std::fabs(v) >= 2.0e9f)
            continue;  // beyond an int the library's value is its own
        ASSERT_EQ(to_int(v), library(v)) << v;
    }
}

}  // namespace
}  // namespace warptrail
