// SPDX-License-Identifier: MIT
// What the window backend offers the program: a real-time host in a window. Everything else in this folder is
// the backend's own.
#pragma once

#include <memory>
#include <string>

#include "platform/realtime/realtime_config.h"
#include "platform/realtime/realtime_host.h"
#include "platform/sdl/sdl_config.h"

namespace warptrail {

// The window (and the sound, when there is a device); nullptr and the reason when no window can be had.
std::unique_ptr<RealtimeHost> open_window_host(const RealtimeConfig& realtime, const SdlConfig& config,
                                               std::string& error);

}  // namespace warptrail
