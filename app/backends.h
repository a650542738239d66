// Choosing and making the backend that the PC model runs on.
#pragma once

#include <memory>
#include <string>

#include "app/options.h"
#include "platform/core/host.h"

namespace warptrail {

// The backend the options ask for; nullptr with a message for the player when it cannot be had.
std::unique_ptr<Host> make_host(const Options& options, std::string& error);

// Each backend's maker lives beside its option handling (headless_backend.cpp, window_backend.cpp). The
// window's is built only with SDL (WARPTRAIL_SDL); make_host knows whether it is there.
std::unique_ptr<Host> make_headless_backend(const Options& options, std::string& error);
std::unique_ptr<Host> make_window_backend(const Options& options, std::string& error);

}  // namespace warptrail
