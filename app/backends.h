// Choosing and making the backend that the PC model runs on.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/options.h"
#include "platform/core/host.h"
#include "platform/realtime/realtime_host.h"

namespace warptrail {

// The backend the options ask for; nullptr with a message for the player when it cannot be had.
std::unique_ptr<Host> make_host(const Options& options, std::string& error);

// Each backend's maker lives beside its option handling (headless_backend.cpp, window_backend.cpp,
// terminal_backend.cpp). The window's is built only with SDL (WARPTRAIL_SDL), the terminal's only with
// curses (WARPTRAIL_TERMINAL); make_host knows whether they are there.
std::unique_ptr<Host> make_headless_backend(const Options& options, std::string& error);
std::unique_ptr<Host> make_window_backend(const Options& options, std::string& error);
std::unique_ptr<Host> make_terminal_backend(const Options& options, std::string& error);

// What plain `warptrail` plays in: the terminal when there is no display (neither DISPLAY nor
// WAYLAND_DISPLAY) and standard input and output are a terminal, else the window.
BackendKind automatic_backend(const char* display, const char* wayland_display, bool stdin_tty,
                              bool stdout_tty);

// What --replay and --record ask of a real-time backend, made ready before its window or terminal opens, so
// a bad recording or an unwritable file is reported on a plain screen.
struct RecordingPlan {
    std::shared_ptr<const ScriptFile> replay;  // --replay's recording, when asked for
    int format = kScriptFormat;                // the game rules the run plays by: the replayed recording's
    std::unique_ptr<RecordingSink> sink;       // --record's file, when asked for
};
// Takes the recording to replay (read now unless load_script_options() did) and opens the one to write;
// false and the reason when either fails.
bool prepare_recording(const RecordingConfig& config, RecordingPlan& plan, std::string& error);
// Hands the plan to the opened host: the keys to replay, the recorder with the host's clock and count.
void apply_recording(RealtimeHost& host, RecordingPlan plan);

}  // namespace warptrail
