// Choosing and making the backend that the PC model runs on.
#pragma once

#include <memory>
#include <string>

#include "app/options.h"
#include "platform/core/host.h"

namespace warptrail {

// The backend the options ask for; nullptr with a message for the player when it cannot be had.
std::unique_ptr<Host> make_host(const Options& options, std::string& error);

// Each backend's maker lives beside its option handling (headless_backend.cpp, window_backend.cpp).
std::unique_ptr<Host> make_headless_backend(const Options& options, std::string& error);
#ifdef WARPTRAIL_HAVE_SDL
std::unique_ptr<Host> make_window_backend(const Options& options, std::string& error);
#endif

}  // namespace warptrail
