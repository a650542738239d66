// SPDX-License-Identifier: MIT
// What the window backend is asked for, beside what every real-time host is (RealtimeConfig). Plain data
// without SDL types, so the command line can hold it in a build without SDL too.
#pragma once

namespace warptrail {

struct SdlConfig {
    int scale = 0;  // window pixels per screen pixel; 0: the largest that fits
    bool fullscreen = false;
    bool square_pixels = false;
    bool keep_presented_frames = false;  // read every presented picture back (tests)
};

}  // namespace warptrail
