// SPDX-License-Identifier: MIT
#include "platform/terminal/open_terminal.h"

#include "platform/terminal/terminal_host.h"

namespace warptrail {

std::unique_ptr<RealtimeHost> open_terminal_host(const RealtimeConfig& realtime, const TerminalConfig& config,
                                                 std::string& error) {
    return TerminalHost::open(realtime, config, error);
}

}  // namespace warptrail
