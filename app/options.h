// SPDX-License-Identifier: MIT
// The command line.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/exit_status.h"
#include "platform/headless/headless_host.h"
#include "platform/sdl/sdl_config.h"
#include "platform/terminal/terminal_config.h"

namespace warptrail {

// Auto: the terminal where there is no display and both ends are a terminal, else the window.
enum class BackendKind { Auto, Headless, Sdl, Terminal };

// What every host that plays in real time is given, the window's and the terminal's alike (each backend's
// config gets a copy); a headless run takes its clock and count too.
struct RealtimeConfig {
    RecordingConfig recording;          // --replay, --speed, --clock (--record is an output)
    std::int64_t count_ns = 1'000'000;  // --count-us
    bool mute = false;
    bool verbose = false;
};

// The files a run writes, the same for every backend.
struct OutputsConfig {
    std::string screenshot_path;  // at the end: the screen as shown
    std::string pixels_path;      // at the end: the colour numbers (headless)
    std::string text_path;        // at the end: the 25 text rows (headless)
    std::string trace_path;       // as the run goes
    std::string animation_path;   // at the end, each picture for its time
    std::string record_path;      // as the game goes (window, terminal)
    std::string results_path;     // at the end: the rounds as JSON (docs/results.md); "-": standard output
};

// What the command line asks for. Each option is written once, into `realtime`, `outputs` or its backend's
// own part; the parser then hands the shared parts on to each backend's config, which goes to the backend as
// it is.
struct Options {
    BackendKind backend = BackendKind::Auto;
    RealtimeConfig realtime;
    OutputsConfig outputs;

    // Headless backend: --stop-at, and the clock, count and outputs above. The trace goes to its file as the
    // run goes, so no lines are kept in memory.
    HeadlessConfig headless = [] {
        HeadlessConfig config;
        config.keep_trace = false;
        return config;
    }();
    std::string script_path;  // --script FILE
    // The --script file, read and checked once by load_script_options(); the headless backend plays it.
    std::shared_ptr<const ScriptFile> script;

    // Window backend: --scale, --fullscreen, --no-aspect (square_pixels), and the real-time part above.
    SdlConfig window;

    // Terminal backend: the real-time part above.
    TerminalConfig terminal;

    bool help = false;
    bool version = false;
    // Whether the command line gave --count-us: then a recording's first line does not (a --clock given is
    // realtime.recording.clock).
    bool count_given = false;
};

struct ParseResult {
    Options options;
    std::string error;  // empty when the command line was good; safe to print
};

ParseResult parse_options(const std::vector<std::string>& args);
std::string usage_text();

// Reads the script (--script) or recording (--replay) the options name, once and within the size limit,
// whatever the file is (a pipe and a FIFO too), and keeps it in the options for the backend: its keys, its
// format and end, and the --clock and --count-us of a recording's first line where the command line gave
// none. False, with a message naming the file (and line and column), when it cannot be read or has an error.
// Nothing to do (true) when neither is given.
bool load_script_options(Options& options, std::string& error);

// The format whose game rules the run plays by: that of the script or the recording replayed, once loaded
// (a plain script's is the current one), else the current one.
int rules_format(const Options& options);

}  // namespace warptrail
