// SPDX-License-Identifier: MIT
#include "platform/sdl/open_window.h"

#include "platform/sdl/sdl_host.h"

namespace warptrail {

std::unique_ptr<RealtimeHost> open_window_host(const RealtimeConfig& realtime, const SdlConfig& config,
                                               std::string& error) {
    return SdlHost::open(realtime, config, error);
}

}  // namespace warptrail
