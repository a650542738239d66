// SPDX-License-Identifier: MIT
// What the window backend is asked for. Plain data without SDL types, so the command line can hold it in a
// build without SDL too.
#pragma once

#include <cstdint>

#include "platform/realtime/recorder.h"

namespace warptrail {

struct SdlConfig {
    std::int64_t count_ns = 1'000'000;  // one count of the counted delay
    int scale = 0;                      // window pixels per screen pixel; 0: the largest that fits
    bool fullscreen = false;
    bool square_pixels = false;
    bool mute = false;
    bool verbose = false;                // SDL's own messages, and what devices were opened
    bool keep_presented_frames = false;  // read every presented picture back (tests)
    RecordingConfig recording;           // --record, --replay, --speed, --clock
};

}  // namespace warptrail
