// SPDX-License-Identifier: MIT
// Choosing and making the backend that the PC model runs on, with the output files it writes.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"
#include "app/result.h"
#include "backends/realtime/realtime_host.h"
#include "backends/realtime/recorder.h"
#include "kept/kept_games.h"
#include "pc/host.h"
#include "pc/output_file.h"

namespace warptrail {

class KeptSink;

class RoundWatcher;

// The backend the options ask for, Auto resolved (automatic_backend, and what this build has).
BackendKind chosen_backend(const Options& options);

// Looks at every output file the options name before anything is made, emptied or replaced (claim_outputs of
// the outputs table): each that cannot be written is told on stderr; a kExitOutput error (told already) when
// any cannot. A regular file there stays locked as long as `claims` lives. In the terminal, an output that
// is the terminal the game is played in is refused: its lines would be drawn over the game or lost.
Result<Done> claim_outputs(const Options& options, BackendKind kind, std::vector<OutputClaim>& claims);

// The host a run plays on: the backend wrapped in its outputs, and where the game tells its rounds when
// --results asks for them (the host writes them as the run ends), else nullptr.
struct MadeHost {
    std::unique_ptr<Host> host;
    RoundWatcher* rounds = nullptr;
    std::shared_ptr<const KeptSink> kept;  // where the game is kept, when it is
};

// The backend of `kind` with its outputs, built by build_outputs() alike for every backend, or why it cannot
// be had: kExitUsage for a backend that cannot be had, kExitOutput for an output file (already told when the
// message is empty). The script or recording is the one load_script_options() read. The outputs are opened
// once the window or the terminal is open, and a recording starts (its file is emptied) only when all of them
// could be; an output file made for a start that failed is removed again. A game played in the window or the
// terminal is kept in `kept` (games_to_keep's answer), and the best of the kept games shown beside it
// (app/kept_run.h).
Result<MadeHost> make_host(const Options& options, BackendKind kind, const std::optional<KeptGames>& kept);

// Each backend's maker lives beside its option handling (headless_backend.cpp, window_backend.cpp,
// terminal_backend.cpp): it is handed the run's shared settings beside the backend's own. The window's is
// built only with SDL (WARPTRAIL_SDL), the terminal's only with curses (WARPTRAIL_TERMINAL); make_host knows
// whether they are there. They make the backend alone: make_host adds the recording and the outputs.
Result<std::unique_ptr<Host>> make_headless_backend(const RunConfig& run, const HeadlessOptions& own);
Result<std::unique_ptr<RealtimeHost>> make_window_backend(const RunConfig& run, const SdlConfig& own);
Result<std::unique_ptr<RealtimeHost>> make_terminal_backend(const RunConfig& run, const TerminalConfig& own);
// What the window's and the terminal's makers share: the one real-time host (RealtimeHost::open) on the run's
// real-time settings over the backend `make` gives, or a usage error with the reason and then `otherwise`
// (how to play without this backend).
Result<std::unique_ptr<RealtimeHost>> open_realtime_host(const RunConfig& run,
                                                         const RealtimeHost::BackendMaker& make,
                                                         std::string_view otherwise);

// What plain `warptrail` plays in: the terminal when there is no display (neither DISPLAY nor
// WAYLAND_DISPLAY) and standard input and output are a terminal, else the window.
BackendKind automatic_backend(const char* display, const char* wayland_display, bool stdin_tty,
                              bool stdout_tty);

// Hands the recording to replay (if any) to the opened host, and makes `record` the way the outputs table's
// recording starts: the file opened last, its recorder on the host's clock and count. A `kept` sink (the kept
// game, app/kept_run.h) gets the same lines: recorded from now on when there is no --record.
void replay_and_record(RealtimeHost& host, const RunConfig& run, OutputWiring& wiring,
                       std::shared_ptr<RecordingSink> kept = nullptr);

}  // namespace warptrail
