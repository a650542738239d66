// SPDX-License-Identifier: MIT
// Choosing and making the backend that the PC model runs on, with the output files it writes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/exit_status.h"
#include "app/options.h"
#include "platform/core/host.h"
#include "platform/core/output_file.h"
#include "platform/realtime/realtime_host.h"

namespace warptrail {

class RoundWatcher;

// The backend the options ask for, Auto resolved (automatic_backend, and what this build has).
BackendKind chosen_backend(const Options& options);

// Looks at every output file the options name before anything is made, emptied or replaced (OutputClaim):
// each that cannot be written is reported on stderr ("cannot write the trace to 'F': REASON"); false when
// any cannot. A regular file there stays locked as long as `claims` lives. In the terminal, an output that is
// the terminal the game is played in is refused: its lines would be drawn over the game or lost.
bool claim_outputs(const Options& options, BackendKind kind, std::vector<OutputClaim>& claims);

// Why the program could not start, and the exit status it ends with: kExitUsage for a backend that cannot be
// had or a script or recording that cannot be read, kExitOutput for an output file (already reported when the
// message is empty).
struct StartError {
    std::string message;
    int status = kExitUsage;
};

// The backend of `kind` with its outputs: nullptr and the reason when it cannot be had. The recording to
// replay is read before a window or terminal opens; the outputs are opened once it is open, and a recording
// starts (its file is emptied) only when all of them could be; an output file made for a start that failed
// is removed again. `rounds` is where the game tells its rounds when --results asks for them (the host
// writes them as the run ends), else nullptr.
std::unique_ptr<Host> make_host(const Options& options, BackendKind kind, StartError& error,
                                RoundWatcher*& rounds);

// Each backend's maker lives beside its option handling (headless_backend.cpp, window_backend.cpp,
// terminal_backend.cpp). The window's is built only with SDL (WARPTRAIL_SDL), the terminal's only with
// curses (WARPTRAIL_TERMINAL); make_host knows whether they are there. The real-time ones open the window or
// the terminal alone: make_host adds the recordings and the outputs.
std::unique_ptr<Host> make_headless_backend(const Options& options, std::string& error);
std::unique_ptr<RealtimeHost> make_window_backend(const Options& options, std::string& error);
std::unique_ptr<RealtimeHost> make_terminal_backend(const Options& options, std::string& error);

// What plain `warptrail` plays in: the terminal when there is no display (neither DISPLAY nor
// WAYLAND_DISPLAY) and standard input and output are a terminal, else the window.
BackendKind automatic_backend(const char* display, const char* wayland_display, bool stdin_tty,
                              bool stdout_tty);

// What --replay and --record ask of a real-time backend. The recording to replay is read before its window or
// terminal opens, so a bad recording is reported on a plain screen; the file to record is opened after.
struct RecordingPlan {
    std::shared_ptr<const ScriptFile> replay;  // --replay's recording, when asked for
    int format = kScriptFormat;                // the game rules the run plays by: the replayed recording's
    std::unique_ptr<RecordingSink> sink;       // --record's file, when asked for
};
// Takes the recording to replay (read now unless load_script_options() did); false and the reason when it
// cannot be read.
bool prepare_recording(const RecordingConfig& config, RecordingPlan& plan, std::string& error);
// Hands the plan to the opened host: the keys to replay, the recorder with the host's clock and count.
void apply_recording(RealtimeHost& host, RecordingPlan plan);

}  // namespace warptrail
