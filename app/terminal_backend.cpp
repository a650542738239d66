// SPDX-License-Identifier: MIT
// The terminal backend from the command line.
#include "app/backends.h"
#include "backends/terminal/open_terminal.h"

namespace warptrail {

Result<std::unique_ptr<RealtimeHost>> make_terminal_backend(const RunConfig& run, const TerminalConfig& own) {
    return open_realtime_host(run, terminal_backend_maker(own),
                              "\nTo play without a terminal: in a window, warptrail --window; or a scripted "
                              "game, warptrail --headless --script FILE");
}

}  // namespace warptrail
