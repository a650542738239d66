// SPDX-License-Identifier: MIT
#include "platform/terminal/open_terminal.h"

#include "platform/terminal/terminal_host.h"

namespace warptrail {

// Hands out a maker, so callers need not include the backend's own header, terminal_host.h.
RealtimeHost::BackendMaker terminal_backend_maker(const TerminalConfig& config) {
    return TerminalBackend::maker(config);
}

}  // namespace warptrail
