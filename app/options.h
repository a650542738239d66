// The command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/host.h"

namespace warptrail {

enum class BackendKind { Auto, Headless, Sdl };

// The program's exit statuses. A stop asked for by SIGINT or SIGTERM ends it as killed by that signal (a
// shell shows 130 or 143).
inline constexpr int kExitNormal = 0;  // a normal end, a used-up script, the stop time
inline constexpr int kExitFailed = 1;  // a fatal error or a break
inline constexpr int kExitUsage = 2;   // a bad command line or script
inline constexpr int kExitOutput = 3;  // an output file could not be written

struct Options {
    BackendKind backend = BackendKind::Auto;
    std::int64_t count_us = 1000;  // length of one count of the counted delay

    // Headless backend.
    std::string script_path;                 // --script FILE
    WallClock clock{12, 0, 0, 0};            // --clock HH:MM:SS.hh
    std::optional<std::int64_t> stop_at_ns;  // --stop-at MS
    std::string screenshot_path;             // --screenshot F.png
    std::string pixels_path;                 // --pixels F.pgm
    std::string text_path;                   // --text F.txt
    std::string trace_path;                  // --trace F.txt

    // Window backend.
    int scale = 0;  // 0: the largest whole multiple that fits the desktop
    bool fullscreen = false;
    bool no_aspect = false;
    bool mute = false;
    bool verbose = false;

    bool help = false;
    bool version = false;
};

struct ParseResult {
    Options options;
    std::string error;  // empty when the command line was good; safe to print
};

ParseResult parse_options(const std::vector<std::string>& args);
std::string usage_text();

// "HH:MM:SS.hh" (hundredths optional) as a time of day; nothing when it is not one.
std::optional<WallClock> parse_clock(const std::string& text);

}  // namespace warptrail
