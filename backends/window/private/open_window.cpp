// SPDX-License-Identifier: MIT
#include "backends/window/open_window.h"

#include "backends/window/private/sdl_host.h"

namespace warptrail {

// Passes straight to SdlBackend::maker, so callers need not include the backend's private header.
RealtimeHost::BackendMaker window_backend_maker(const SdlConfig& config) { return SdlBackend::maker(config); }

}  // namespace warptrail
