// SPDX-License-Identifier: MIT
// The verifier's own parts, apart from its entry so tests reach them: its command line, what makes a
// recording refused, the recording written anew in its canonical form, and one replay.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/outputs.h"
#include "formats/script/script.h"
#include "results/run_results.h"

namespace warptrail {

// Exit statuses: 0 the replay ran (its results on stdout); 2 refused, one line on stderr. Anything else (a
// signal, another status) is the verifier's fault, never the recording's verdict.
inline constexpr int kVerifyRefused = 2;

struct VerifyOptions final {
    int cpu_seconds = 10;   // RLIMIT_CPU: 1 to 3600
    int memory_mb = 512;    // RLIMIT_AS: 16 to 65536 (not set in a sanitizer build)
    int max_minutes = 180;  // the longest virtual recording replayed: 1 to 1440
    bool gif = false;       // the run's animated GIF on stdout instead of the JSON
    bool png = false;       // the still of its last round's end (still_moment_ns) on stdout instead
    bool help = false;
    std::string path = "-";  // the recording: a file, or "-" for standard input
};

// The command line; nothing, with the reason in `error`, for anything it does not take.
std::optional<VerifyOptions> parse_verify_options(const std::vector<std::string>& args, std::string& error);
std::string verify_usage();

inline constexpr const char* kNotARecording =
    "not a recording: its first line is not '# warptrail recording: --format N ...'";

// Why a recording read whole is not replayed (not a recording, too long), or empty when it is.
std::string refusal_of(const ScriptFile& recording, int max_minutes);

// The recording's facts and its canonical text: the header with every option given, one line per key as the
// recorder writes them, and (format 2) the end line; no comments, so the same game has the same text
// whatever comments or spacing it was submitted with. A format-1 recording stays format 1 (no end line).
// With `kept` (one flag per key of the recording, as replay_recording gives it), only the keys the game
// took are written: a key dropped by the full keyboard buffer, or never reached because the run ended
// first, changed nothing, so the canonical recording replays exactly as the one sent, and its size follows
// the game played, not the keys sent.
RecordingSummary summarize_recording(const ScriptFile& recording, const std::vector<bool>& kept = {});

// The part of a run an animated picture shows: the animation relay's own.
using PictureWindow = AnimationPart;
// A picture's part of a game of any length, so its cost is bounded: the best round's last kPictureSpanNs up
// to its crash and kPictureAfterCrashNs after it (the crash shown); without a crashed round, the run's last
// kPictureSpanNs.
inline constexpr std::int64_t kPictureSpanNs = 180'000'000'000;
inline constexpr std::int64_t kPictureAfterCrashNs = 3'000'000'000;
PictureWindow picture_window(const RunResults& results, std::int64_t end_ns);

// The moment a game's still shows: kPictureAfterCrashNs after its last crashed round's crash (the crash
// drawn, its trail and score still on the screen, as the animation's last picture shows its round), or the
// run's end when that comes first or no round crashed.
std::int64_t still_moment_ns(const RunResults& results, std::int64_t end_ns);

struct ReplayOptions final {
    std::string animation_path;  // non-empty: the run's animated GIF written there
    PictureWindow window;        // the part the animation shows
    // When set: one flag per key of the recording, true for a key that reached the game's keyboard buffer
    // (a Break: that reached the game).
    std::vector<bool>* kept = nullptr;
    // When set: the run stops at this moment (as --stop-at), and *still gets the screen then as still_png
    // gives it.
    std::optional<std::int64_t> stop_at_ns;
    std::string* still = nullptr;
};

// Replays the recording headless as `warptrail --headless --script` does. The results of the run, or
// nothing when an output failed.
std::optional<RunResults> replay_recording(const ScriptFile& recording, const ReplayOptions& options = {});

}  // namespace warptrail
