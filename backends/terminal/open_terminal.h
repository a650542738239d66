// SPDX-License-Identifier: MIT
// What the terminal backend offers the program: a real-time backend in the terminal it runs in. Everything
// else in this folder is the backend's own.
#pragma once

#include "backends/realtime/realtime_host.h"
#include "backends/terminal/terminal_config.h"

namespace warptrail {

// The terminal backend's maker, for RealtimeHost::open: the terminal taken over for the game; no backend and
// the reason when it cannot be (not a terminal, unknown type), with the terminal left as it was.
RealtimeHost::BackendMaker terminal_backend_maker(const TerminalConfig& config);

}  // namespace warptrail
