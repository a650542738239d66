// SPDX-License-Identifier: MIT
#include "platform/sdl/open_window.h"

#include "platform/sdl/sdl_host.h"

namespace warptrail {

// Hands out the maker under RealtimeHost's type, so callers need not name SdlBackend.
RealtimeHost::BackendMaker window_backend_maker(const SdlConfig& config) { return SdlBackend::maker(config); }

}  // namespace warptrail
