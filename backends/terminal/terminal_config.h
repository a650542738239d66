// SPDX-License-Identifier: MIT
// What the terminal backend is asked for, beside what every real-time host is (RealtimeConfig). Plain data
// without curses types, so the command line can hold it in a build without the terminal backend too.
#pragma once

#include <unistd.h>

namespace warptrail {

struct TerminalConfig {
    int in_fd = STDIN_FILENO;
    int out_fd = STDOUT_FILENO;
};

}  // namespace warptrail
