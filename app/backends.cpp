#include "app/backends.h"

#include <unistd.h>

#include <cstdlib>

namespace warptrail {

namespace {

bool set(const char* value) { return value != nullptr && *value != '\0'; }

std::unique_ptr<Host> make_window(const Options& options, std::string& error) {
#ifdef WARPTRAIL_HAVE_SDL
    return make_window_backend(options, error);
#else
    (void)options;
    error =
        "this build has no window backend; play in a terminal with --terminal, or a scripted game with "
        "--headless --script FILE";
    return nullptr;
#endif
}

std::unique_ptr<Host> make_terminal(const Options& options, std::string& error) {
#ifdef WARPTRAIL_HAVE_TERMINAL
    return make_terminal_backend(options, error);
#else
    (void)options;
    error = "this build has no terminal backend (it needs ncursesw)";
    return nullptr;
#endif
}

}  // namespace

BackendKind automatic_backend(const char* display, const char* wayland_display, bool stdin_tty,
                              bool stdout_tty) {
    if (!set(display) && !set(wayland_display) && stdin_tty && stdout_tty) return BackendKind::Terminal;
    return BackendKind::Sdl;
}

std::unique_ptr<Host> make_host(const Options& options, std::string& error) {
    BackendKind kind = options.backend;
    if (kind == BackendKind::Auto) {
        kind = automatic_backend(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
                                 isatty(STDIN_FILENO) != 0, isatty(STDOUT_FILENO) != 0);
#ifndef WARPTRAIL_HAVE_TERMINAL
        kind = BackendKind::Sdl;
#endif
    }
    switch (kind) {
        case BackendKind::Headless:
            return make_headless_backend(options, error);
        case BackendKind::Terminal:
            return make_terminal(options, error);
        case BackendKind::Auto:
        case BackendKind::Sdl:
            return make_window(options, error);
    }
    return nullptr;
}

}  // namespace warptrail
