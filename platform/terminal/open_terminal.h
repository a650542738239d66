// SPDX-License-Identifier: MIT
// What the terminal backend offers the program: a real-time host in the terminal it runs in. Everything else
// in this folder is the backend's own.
#pragma once

#include <memory>
#include <string>

#include "platform/realtime/realtime_config.h"
#include "platform/realtime/realtime_host.h"
#include "platform/terminal/terminal_config.h"

namespace warptrail {

// The terminal taken over for the game; nullptr and the reason when it cannot be (not a terminal, unknown
// type), with the terminal left as it was.
std::unique_ptr<RealtimeHost> open_terminal_host(const RealtimeConfig& realtime, const TerminalConfig& config,
                                                 std::string& error);

}  // namespace warptrail
