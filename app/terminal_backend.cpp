// SPDX-License-Identifier: MIT
// The terminal backend from the command line.
#include "app/backends.h"
#include "platform/terminal/open_terminal.h"

namespace warptrail {

Result<std::unique_ptr<RealtimeHost>> make_terminal_backend(const RunConfig& run, const TerminalConfig& own) {
    std::string error;
    std::unique_ptr<RealtimeHost> host = open_terminal_host(run.realtime, own, error);
    if (!host) {
        return usage_error(
            error +
            "\nTo play without a terminal: in a window, warptrail --window; or a scripted game, "
            "warptrail --headless --script FILE");
    }
    return host;
}

}  // namespace warptrail
