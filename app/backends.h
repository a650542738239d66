// Choosing and making the backend that the PC model runs on.
#pragma once

#include <memory>
#include <string>

#include "app/options.h"
#include "platform/core/host.h"

namespace warptrail {

// The backend the options ask for; nullptr with a message for the player when it cannot be had.
std::unique_ptr<Host> make_host(const Options& options, std::string& error);

// Each backend's maker lives beside its option handling (headless_backend.cpp, window_backend.cpp,
// terminal_backend.cpp). The window's is built only with SDL (WARPTRAIL_SDL), the terminal's only with
// curses (WARPTRAIL_TERMINAL); make_host knows whether they are there.
std::unique_ptr<Host> make_headless_backend(const Options& options, std::string& error);
std::unique_ptr<Host> make_window_backend(const Options& options, std::string& error);
std::unique_ptr<Host> make_terminal_backend(const Options& options, std::string& error);

// What plain `warptrail` plays in: the terminal when there is no display (neither DISPLAY nor
// WAYLAND_DISPLAY) and standard input and output are a terminal, else the window.
BackendKind automatic_backend(const char* display, const char* wayland_display, bool stdin_tty,
                              bool stdout_tty);

}  // namespace warptrail
