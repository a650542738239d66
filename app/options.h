// The command line.
#pragma once

#include <cstdint>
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

// What the command line asks for. Each backend's part is that backend's own config, filled in by the parser
// and handed over as it is; --count-us sets the count of each.
struct Options {
    BackendKind backend = BackendKind::Auto;

    // Headless backend: --clock, --stop-at, the output files. The trace goes to its file as the run goes, so
    // no lines are kept in memory.
    HeadlessConfig headless = [] {
        HeadlessConfig config;
        config.keep_trace = false;
        return config;
    }();
    std::string script_path;  // --script FILE, read and checked as the backend is made

    // Window backend: --scale, --fullscreen, --no-aspect (square_pixels), --mute, --verbose, and its
    // recording: --record, --replay, --speed, --clock.
    SdlConfig window;

    // Terminal backend: --mute, --verbose, and the same recording options.
    TerminalConfig terminal;

    bool help = false;
    bool version = false;
};

struct ParseResult {
    Options options;
    std::string error;  // empty when the command line was good; safe to print
};

ParseResult parse_options(const std::vector<std::string>& args);
std::string usage_text();

// The options carried by the first line of the script (--script) or recording (--replay) the options name,
// less those the command line `args` gives itself (they win); empty when there are none, or the file is not
// a regular file that can be read (the backend reports that).
std::vector<std::string> recording_options(const Options& options, const std::vector<std::string>& args);

// "HH:MM:SS.hh" (hundredths optional) as a time of day; nothing when it is not one.
std::optional<WallClock> parse_clock(const std::string& text);

}  // namespace warptrail
