// SPDX-License-Identifier: MIT
// The window backend from the command line.
#include "app/backends.h"
#include "platform/sdl/open_window.h"

namespace warptrail {

std::unique_ptr<RealtimeHost> make_window_backend(const Options& options, std::string& error) {
    std::unique_ptr<RealtimeHost> host = open_window_host(options.window, error);
    if (!host) {
        error +=
            "\nTo play without a window: in a terminal, warptrail --terminal; or a scripted game, warptrail "
            "--headless --script FILE";
    }
    return host;
}

}  // namespace warptrail
