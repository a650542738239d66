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
    std::string script_path;  // --script FILE
    // The --script file, read and checked once by load_script_options(); the headless backend plays it.
    std::shared_ptr<const ScriptFile> script;

    // Window backend: --scale, --fullscreen, --no-aspect (square_pixels), --mute, --verbose, and its
    // recording: --record, --replay, --speed, --clock.
    SdlConfig window;

    // Terminal backend: --mute, --verbose, and the same recording options.
    TerminalConfig terminal;

    bool help = false;
    bool version = false;
    // Whether the command line gave --clock or --count-us: then a recording's first line does not.
    bool clock_given = false;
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

}  // namespace warptrail
