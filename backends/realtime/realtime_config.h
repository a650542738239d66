// SPDX-License-Identifier: MIT
// What every host that plays in real time is given beside its backend's own settings: the window's, the
// terminal's and the page's alike. RealtimeHost keeps it and shows it to its backend's maker (RealtimeParts).
// Plain data, so the command line can hold it in a build without any of them.
#pragma once

#include <cstdint>
#include <optional>

#include "formats/script/script.h"
#include "pc/host.h"

namespace warptrail {

struct RealtimeConfig {
    std::int64_t count_ns = kDefaultCountNs;  // --count-us: one count of the counted delay
    std::optional<WallClock> clock;           // --clock: time of day at platform time 0; the system's if none
    int speed_permille = 1000;                // --speed: a replay's pace, 250 to 16000 (thousandths)
    bool mute = false;                        // --mute
    bool verbose = false;                     // --verbose: the devices opened, on stderr
    std::int64_t key_grain_ns = 1;            // keys' moments taken to this grain (Schedule): the page's 1000
};

}  // namespace warptrail
