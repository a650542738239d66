// SPDX-License-Identifier: MIT
// The window backend from the command line.
#include "app/backends.h"
#include "platform/sdl/open_window.h"

namespace warptrail {

Result<std::unique_ptr<RealtimeHost>> make_window_backend(const RunConfig& run, const SdlConfig& own) {
    std::string error;
    std::unique_ptr<RealtimeHost> host = open_window_host(run.realtime, own, error);
    if (!host) {
        return usage_error(
            error +
            "\nTo play without a window: in a terminal, warptrail --terminal; or a scripted game, "
            "warptrail --headless --script FILE");
    }
    return host;
}

}  // namespace warptrail
