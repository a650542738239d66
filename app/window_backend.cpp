// SPDX-License-Identifier: MIT
// The window backend from the command line.
#include "app/backends.h"
#include "backends/window/open_window.h"

namespace warptrail {

Result<std::unique_ptr<RealtimeHost>> make_window_backend(const RunConfig& run, const SdlConfig& own) {
    return open_realtime_host(
        run, window_backend_maker(own),
        "\nTo play without a window: in a terminal, warptrail --terminal; or a scripted "
        "game, warptrail --headless --script FILE");
}

}  // namespace warptrail
