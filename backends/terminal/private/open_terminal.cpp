// SPDX-License-Identifier: MIT
#include "backends/terminal/open_terminal.h"

#include "backends/terminal/private/terminal_host.h"

namespace warptrail {

// Passes on the backend's maker, which copies the config; the terminal opens only when it runs.
RealtimeHost::BackendMaker terminal_backend_maker(const TerminalConfig& config) {
    return TerminalBackend::maker(config);
}

}  // namespace warptrail
