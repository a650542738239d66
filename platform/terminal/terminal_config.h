// SPDX-License-Identifier: MIT
// What the terminal backend is asked for. Plain data without curses types, so the command line can hold it
// in a build without the terminal backend too.
#pragma once

#include <unistd.h>

#include <cstdint>

#include "platform/realtime/recorder.h"

namespace warptrail {

struct TerminalConfig {
    std::int64_t count_ns = 1'000'000;  // one count of the counted delay
    bool mute = false;
    bool verbose = false;  // the terminal entry, colours and sound device, on stderr after the end
    int in_fd = STDIN_FILENO;
    int out_fd = STDOUT_FILENO;
    RecordingConfig recording;  // --record, --replay, --speed, --clock
};

}  // namespace warptrail
