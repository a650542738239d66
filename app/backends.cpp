// SPDX-License-Identifier: MIT
#include "app/backends.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <utility>

#include "app/animation_relay.h"
#include "app/outputs_relay.h"
#include "platform/headless/headless_host.h"
#include "results/results_relay.h"

namespace warptrail {

namespace {

bool set(const char* value) { return value != nullptr && *value != '\0'; }

std::unique_ptr<RealtimeHost> make_window(const Options& options, std::string& error) {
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

std::unique_ptr<RealtimeHost> make_terminal(const Options& options, std::string& error) {
#ifdef WARPTRAIL_HAVE_TERMINAL
    return make_terminal_backend(options, error);
#else
    (void)options;
    error = "this build has no terminal backend (it needs ncursesw)";
    return nullptr;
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

}  // namespace

BackendKind automatic_backend(const char* display, const char* wayland_display, bool stdin_tty,
                              bool stdout_tty) {
    if (!set(display) && !set(wayland_display) && stdin_tty && stdout_tty) return BackendKind::Terminal;
    return BackendKind::Sdl;
}

BackendKind chosen_backend(const Options& options) {
    if (options.backend != BackendKind::Auto) return options.backend;
#ifdef WARPTRAIL_HAVE_TERMINAL
    return automatic_backend(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
                             isatty(STDIN_FILENO) != 0, isatty(STDOUT_FILENO) != 0);
#else
    return BackendKind::Sdl;
#endif
}

bool claim_outputs(const Options& options, BackendKind kind, std::vector<OutputClaim>& claims) {
    struct Named {
        const char* what;
        const std::string& path;
        OutputFile::Kind kind;
        bool regular_only;
    };
    const OutputsConfig& o = options.outputs;
    static const std::string kNoPath;  // standard output: nothing to look at beforehand
    const Named outputs[] = {
        {"recording", o.record_path, OutputFile::Kind::Lines, true},
        {"trace", o.trace_path, OutputFile::Kind::Stream, false},
        {"animation", o.animation_path, OutputFile::Kind::Replace, false},
        {"screenshot", o.screenshot_path, OutputFile::Kind::Replace, false},
        {"pixels", o.pixels_path, OutputFile::Kind::Replace, false},
        {"screen text", o.text_path, OutputFile::Kind::Replace, false},
        {"results", o.results_path == "-" ? kNoPath : o.results_path, OutputFile::Kind::Replace, false},
    };
    bool ok = true;
    for (const Named& output : outputs) {
        if (output.path.empty()) continue;
        std::string why;
        if (kind == BackendKind::Terminal && is_playing_terminal(output.path, options.terminal)) {
            why = "it is the terminal the game is played in";
        } else {
            why = claims.emplace_back().claim(output.path, output.kind, output.regular_only);
        }
        if (!why.empty()) {
            std::cerr << output_failure(output.what, output.path, why) << "\n";
            ok = false;
        }
    }
    return ok;
}

std::unique_ptr<Host> make_host(const Options& options, BackendKind kind, StartError& error,
                                RoundWatcher*& rounds) {
    error = StartError{};
    rounds = nullptr;
    const std::string& results_path = options.outputs.results_path;
    if (kind == BackendKind::Headless) {
        // Not an error (its outputs show the first screen that waits for a key), but easily a mistake.
        if (options.script_path.empty())
            std::cerr
                << "warptrail: --headless without --script types no keys: the run ends at the first wait "
                   "for a key\n";
        std::unique_ptr<Host> headless = make_headless_backend(options, error.message);
        if (!headless || results_path.empty()) return headless;
        auto relay = std::make_unique<ResultsRelay>(std::move(headless), results_path);
        if (!relay->outputs_ok()) {
            error.status = kExitOutput;
            return nullptr;
        }
        rounds = &relay->rounds();
        return relay;
    }

    // The recording to replay is read while the screen is still the shell's, where a message can be read.
    RecordingPlan plan;
    if (!prepare_recording(options.realtime.recording, plan, error.message)) return nullptr;
    std::unique_ptr<RealtimeHost> realtime = kind == BackendKind::Terminal
                                                 ? make_terminal(options, error.message)
                                                 : make_window(options, error.message);
    if (!realtime) return nullptr;

    // From here on a file that cannot be written is told the player's way (the terminal shows it once it is
    // given back) and ends the program with kExitOutput.
    RealtimeHost& host = *realtime;
    const OutputReport tell = [&host](const std::string& message) { host.output_failed(message); };
    std::unique_ptr<Host> outer = std::move(realtime);
    // A trace or a screenshot of a game played in real time, written as a headless run writes them.
    const OutputsConfig& outputs = options.outputs;
    if (!outputs.trace_path.empty() || !outputs.screenshot_path.empty()) {
        outer = std::make_unique<OutputsRelay>(std::move(outer), outputs.trace_path, outputs.screenshot_path,
                                               tell);
    }
    // Its animated picture too, at the game's schedule: the animation a headless run of its recording makes.
    if (!outputs.animation_path.empty()) {
        outer = std::make_unique<AnimationRelay>(std::move(outer), outputs.animation_path, tell);
    }
    // The results are written first as the run ends, before the backend's end may wait for a key.
    ResultsRelay* results = nullptr;
    if (!results_path.empty()) {
        auto relay = std::make_unique<ResultsRelay>(std::move(outer), results_path, tell);
        results = relay.get();
        outer = std::move(relay);
    }
    // The recording is opened last: its first line empties the file, so only once everything else could
    // start.
    if (outer->outputs_ok() && !outputs.record_path.empty()) {
        const std::string path = outputs.record_path;
        std::string why;
        plan.sink = open_recording_file(path, why, [&host, path](const std::string& reason) {
            host.output_failed(output_failure("recording", path, reason));
        });
        if (!plan.sink) host.output_failed(output_failure("recording", path, why));
    }
    if (!outer->outputs_ok()) {
        error.status = kExitOutput;
        return nullptr;
    }
    apply_recording(host, std::move(plan));
    if (results != nullptr) rounds = &results->rounds();
    return outer;
}

}  // namespace warptrail
