// SPDX-License-Identifier: MIT
#include "pc/random.h"

#include <cmath>
#include <cstdio>

namespace warptrail {

namespace {
constexpr std::uint32_t kStateMask = 0xFF'FFFFu;  // the state is 24 bits wide
constexpr int kSecondsPerDay = 24 * 60 * 60;
}  // namespace

float Random::next_unit() {
    // Unsigned arithmetic wraps modulo 2^32, which leaves the low 24 bits exact.
    state_ = (state_ * 214013u + 1744579u) & kStateMask;
    // A 24-bit integer is exact in a float, and so is its scaling by 2^-24 (a product, not a call).
    return static_cast<float>(state_) * 0x1p-24f;
}

void Random::seed(int seed) {
    const std::uint32_t bits = static_cast<std::uint32_t>(seed) & 0xFFFFu;
    state_ = (bits << 8) | (state_ & 0xFFu);
}

std::string time_of_day_text(const WallClock& clock) {
    int total_s = (clock.hours * 60 + clock.minutes) * 60 + clock.seconds;
    if (clock.hundredths >= 50) ++total_s;
    total_s = (total_s % kSecondsPerDay + kSecondsPerDay) % kSecondsPerDay;
    char text[40];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", total_s / 3600, total_s / 60 % 60, total_s % 60);
    return text;
}

}  // namespace warptrail
