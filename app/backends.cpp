#include "app/backends.h"

#include <unistd.h>

#include <cstdlib>

#include "app/animation_relay.h"
#include "app/outputs_relay.h"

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
    std::unique_ptr<Host> host;
    switch (kind) {
        case BackendKind::Headless:
            return make_headless_backend(options, error);
        case BackendKind::Terminal:
            host = make_terminal(options, error);
            break;
        case BackendKind::Auto:
        case BackendKind::Sdl:
            host = make_window(options, error);
            break;
    }
    // A trace or a screenshot of a game played in real time, written as a headless run writes them.
    const HeadlessConfig& outputs = options.headless;
    if (host && (!outputs.trace_path.empty() || !outputs.screenshot_path.empty())) {
        host = std::make_unique<OutputsRelay>(std::move(host), outputs.trace_path, outputs.screenshot_path);
    }
    // Its animated picture too, at the game's schedule: the animation a headless run of its recording makes.
    if (host && !outputs.animation_path.empty()) {
        host = std::make_unique<AnimationRelay>(std::move(host), outputs.animation_path);
    }
    return host;
}

}  // namespace warptrail
