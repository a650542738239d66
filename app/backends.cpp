// SPDX-License-Identifier: MIT
#include "app/backends.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <utility>

#include "app/kept_run.h"

namespace warptrail {

namespace {

bool set(const char* value) { return value != nullptr && *value != '\0'; }

Result<std::unique_ptr<RealtimeHost>> make_window(const Options& options) {
#ifdef WARPTRAIL_HAVE_SDL
    return make_window_backend(options.run, options.window);
#else
    (void)options;
    return usage_error(
        "this build has no window backend; play in a terminal with --terminal, or a scripted game with "
        "--headless --script FILE");
#endif
}

Result<std::unique_ptr<RealtimeHost>> make_terminal(const Options& options) {
#ifdef WARPTRAIL_HAVE_TERMINAL
    return make_terminal_backend(options.run, options.terminal);
#else
    (void)options;
    return usage_error("this build has no terminal backend (it needs ncursesw)");
#endif
}

// Whether path is the terminal the game would be played in: one of its ends, or /dev/tty.
bool is_playing_terminal(const std::string& path, const TerminalConfig& terminal) {
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0 || !S_ISCHR(target.st_mode)) return false;
    if (major(target.st_rdev) == 5 && minor(target.st_rdev) == 0) return true;  // /dev/tty
    for (const int fd : {terminal.in_fd, terminal.out_fd}) {
        struct stat end {};
        if (::isatty(fd) != 0 && ::fstat(fd, &end) == 0 && end.st_rdev == target.st_rdev) return true;
    }
    return false;
}

// The outputs around the backend; an output that could not be opened is a kExitOutput error, told already.
Result<MadeHost> with_outputs(std::unique_ptr<Host> backend, const Options& options, OutputWiring& wiring) {
    std::unique_ptr<Host> host = build_outputs(std::move(backend), options.run.outputs, wiring);
    if (!host->outputs_ok()) return StartError{"", kExitOutput};
    return MadeHost{std::move(host), wiring.rounds, nullptr};
}

}  // namespace

Result<std::unique_ptr<RealtimeHost>> open_realtime_host(const RunConfig& run,
                                                         const RealtimeHost::BackendMaker& make,
                                                         std::string_view otherwise) {
    std::string error;
    std::unique_ptr<RealtimeHost> host = RealtimeHost::open(run.realtime, make, error);
    if (!host) return usage_error(error + std::string(otherwise));
    return host;
}

BackendKind automatic_backend(const char* display, const char* wayland_display, bool stdin_tty,
                              bool stdout_tty) {
    if (!set(display) && !set(wayland_display) && stdin_tty && stdout_tty) return BackendKind::Terminal;
    return BackendKind::Window;
}

BackendKind chosen_backend(const Options& options) {
    if (options.backend != BackendKind::Auto) return options.backend;
#ifdef WARPTRAIL_HAVE_TERMINAL
    return automatic_backend(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
                             isatty(STDIN_FILENO) != 0, isatty(STDOUT_FILENO) != 0);
#else
    return BackendKind::Window;
#endif
}

Result<Done> claim_outputs(const Options& options, BackendKind kind, std::vector<OutputClaim>& claims) {
    const auto refuse = [&](const std::string& path) -> std::string {
        if (kind == BackendKind::Terminal && is_playing_terminal(path, options.terminal))
            return "it is the terminal the game is played in";
        return "";
    };
    if (!claim_outputs(options.run.outputs, claims, refuse)) return StartError{"", kExitOutput};
    return Done{};
}

Result<MadeHost> make_host(const Options& options, BackendKind kind, const std::optional<KeptGames>& kept) {
    OutputWiring wiring;
    if (kind == BackendKind::Headless) {
        // Not an error (its outputs show the first screen that waits for a key), but easily a mistake.
        if (options.run.script_path.empty())
            std::cerr
                << "warptrail: --headless without --script types no keys: the run ends at the first wait "
                   "for a key\n";
        Result<std::unique_ptr<Host>> headless = make_headless_backend(options.run, options.headless);
        if (!headless) return headless.error();
        return with_outputs(std::move(*headless), options, wiring);
    }

    // The recording to replay was read while the screen was still the shell's, where a message can be read.
    Result<std::unique_ptr<RealtimeHost>> realtime =
        kind == BackendKind::Terminal ? make_terminal(options) : make_window(options);
    if (!realtime) return realtime.error();

    // From here on a file that cannot be written is told the player's way (the terminal shows it once it is
    // given back) and ends the program with kExitOutput.
    RealtimeHost& host = **realtime;
    wiring.report = [&host](const std::string& message) { host.output_failed(message); };
    wiring.live = true;
    // The kept game: told the player's way, and never the program's failure.
    std::shared_ptr<KeptSink> kept_sink;
    if (kept)
        kept_sink = std::make_shared<KeptSink>(
            *kept, [&host](const std::string& message) { host.backend().tell(message); });
    const std::optional<float> best = show_kept_best(host);
    replay_and_record(host, options.run, wiring, kept_sink);
    Result<MadeHost> made = with_outputs(std::move(*realtime), options, wiring);
    if (!made || kept_sink == nullptr) return made;
    return keep_game(std::move(*made), kept_sink, host, best);
}

}  // namespace warptrail
