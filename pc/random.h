// SPDX-License-Identifier: MIT
// The 24-bit pseudo-random generator, and the time-of-day text.
#pragma once

#include <cstdint>
#include <string>

#include "pc/host.h"

namespace warptrail {

class Random final {
  public:
    // s := (s * 214013 + 1744579) mod 2^24; returns s / 2^24.
    float next_unit();
    // The 16 bits of seed become bits 8..23 of the state; bits 0..7 stay.
    void seed(int seed);
    std::uint32_t state() const { return state_; }

  private:
    std::uint32_t state_ = 5;
};

// "hh:mm:ss" with the hundredths rounded into the seconds (12:34:56.50 gives 12:34:57).
std::string time_of_day_text(const WallClock& clock);

}  // namespace warptrail
