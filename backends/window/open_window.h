// SPDX-License-Identifier: MIT
// What the window backend offers the program: a real-time host in a window. Everything else in this folder is
// the backend's own.
#pragma once

#include "backends/realtime/realtime_host.h"
#include "backends/window/sdl_config.h"

namespace warptrail {

// The window backend's maker, for RealtimeHost::open: the window (and the sound, when there is a device); no
// backend and the reason when no window can be had.
RealtimeHost::BackendMaker window_backend_maker(const SdlConfig& config);

}  // namespace warptrail
