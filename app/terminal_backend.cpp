// SPDX-License-Identifier: MIT
// The terminal backend from the command line.
#include "app/backends.h"
#include "platform/terminal/open_terminal.h"

namespace warptrail {

std::unique_ptr<RealtimeHost> make_terminal_backend(const Options& options, std::string& error) {
    std::unique_ptr<RealtimeHost> host = open_terminal_host(options.terminal, error);
    if (!host) {
        error +=
            "\nTo play without a terminal: in a window, warptrail --window; or a scripted game, warptrail "
            "--headless --script FILE";
    }
    return host;
}

}  // namespace warptrail
