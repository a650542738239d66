// SPDX-License-Identifier: MIT
// The command line.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/outputs.h"
#include "app/result.h"
#include "backends/realtime/realtime_config.h"
#include "backends/terminal/terminal_config.h"
#include "backends/window/sdl_config.h"
#include "client/board_client.h"
#include "formats/script/script.h"
#include "kept/kept_games.h"

namespace warptrail {

// Auto: the terminal where there is no display and both ends are a terminal, else the window.
enum class BackendKind { Auto, Headless, Window, Terminal };

// What every backend of a run shares, written once by the command line and handed to the backend beside its
// own settings: the clock and the count, the keys to play, and the outputs.
struct RunConfig {
    // --clock, --count-us; for the real-time backends also --speed, --mute, --verbose. A headless run starts
    // at kDefaultClock when no clock is given.
    RealtimeConfig realtime;
    bool count_given = false;  // --count-us was given: a recording's first line does not set it
    std::string script_path;   // --script FILE (headless)
    std::string replay_path;   // --replay FILE (the window, the terminal); a kept game's number made its path
    // The script or the recording, read and checked once by load_script_options().
    std::shared_ptr<const ScriptFile> keys;
    OutputPaths outputs;  // every output asked for, by the outputs table

    const std::string& output(Output which) const { return outputs[static_cast<std::size_t>(which)]; }
};

// What the headless backend takes beside the run's settings.
struct HeadlessOptions {
    std::optional<std::int64_t> stop_at_ns;  // --stop-at
};

// --submit URL and --name NAME: the game played (or the recording given) sent to a board.
struct SubmitOptions {
    std::optional<BoardAddress> board;  // --submit URL, checked
    std::string name;                   // --name, checked as the board checks it (names/player_name.h)
    std::string recording;     // the bytes of --replay or --script FILE, once read, to send as they are
    std::string made_to_send;  // the file a game played is recorded in only to be sent (prepare_submit)
    // --submit with --replay or --script: the file is sent and nothing is played (no backend started).
    bool sends_file_only(const RunConfig& run) const {
        return board && (!run.script_path.empty() || !run.replay_path.empty());
    }
};

// What the command line asks for. Each option is written once: into the run's shared settings or into its
// backend's own.
struct Options {
    BackendKind backend = BackendKind::Auto;
    RunConfig run;
    HeadlessOptions headless;
    SdlConfig window;         // --scale, --fullscreen, --no-aspect (square_pixels)
    TerminalConfig terminal;  // the terminal's ends
    SubmitOptions submit;
    bool help = false;
    bool version = false;
    // The kept games (app/kept_run.h): --no-keep for this run; --games lists them, in --sort's order.
    bool no_keep = false;
    bool games = false;
    GamesOrder games_order = GamesOrder::Newest;
};

// The options, or what is wrong with the command line (a usage error, safe to print).
Result<Options> parse_options(const std::vector<std::string>& args);
std::string usage_text();

// Reads the script (--script) or recording (--replay) the options name, once and within the size limit,
// whatever the file is (a pipe and a FIFO too), and keeps it in the options for the backend: its keys, its
// format and end, and the --clock and --count-us of a recording's first line where the command line gave
// none (a script without a clock starts at kDefaultClock, headless or replayed). A usage error naming the
// file (and line and column) when it cannot be read or has an error. Nothing to do when neither is given.
Result<Done> load_script_options(Options& options);

// The format whose game rules the run plays by: that of the script or the recording replayed, once loaded
// (a plain script's is the current one), else the current one.
int rules_format(const Options& options);

}  // namespace warptrail
