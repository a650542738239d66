// SPDX-License-Identifier: MIT
#include "verify/verify.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "app/outputs.h"
#include "backends/headless/headless_host.h"
#include "game/rules.h"
#include "pc/host_relay.h"
#include "pc/pc.h"
#include "pc/picture.h"
#include "runner/run_program.h"
#include "text/printable.h"

namespace warptrail {

namespace {

// Turns a command line into options, decides whether a parsed recording is refused, and replays it
// headless. From the results it derives the recording's canonical text and the stretch or moment a
// picture shows. The flags that replay_recording fills per key go to summarize_recording, whose
// end_ns then bounds picture_window and still_moment_ns. What those two return can go back into a
// second replay through ReplayOptions. Each replay builds its own host, so calls share no mutable
// state here.
constexpr std::int64_t kNsPerMinute = 60'000'000'000;

// Ties an option's spelling to the member it sets, so one branch of the parser serves all rows.
// Both bounds are inclusive.
struct NumberOption final {
    std::string_view name;
    int VerifyOptions::*field = nullptr;
    int low = 0;
    int high = 0;
};

constexpr NumberOption kNumberOptions[] = {
    {"--cpu-seconds", &VerifyOptions::cpu_seconds, 1, 3600},
    {"--memory-mb", &VerifyOptions::memory_mb, 16, 65536},
    {"--max-minutes", &VerifyOptions::max_minutes, 1, 1440},
};

// The virtual length a replay may reach: the end line's moment, else the last key's.
std::int64_t length_ns(const ScriptFile& recording) {
    // The end line wins whatever the keys say. Without one, the last key in list order counts, and
    // a recording with no keys lasts 0.
    if (recording.end) return recording.end->at_ns;
    return recording.events.empty() ? 0 : recording.events.back().at_ns;
}

}  // namespace

// Reads left to right and stops at the first error. A repeated number option keeps its last value,
// and --help does not end the loop, so a bad argument after it is still an error.
std::optional<VerifyOptions> parse_verify_options(const std::vector<std::string>& args, std::string& error) {
    VerifyOptions options;
    bool path_given = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        if (arg == "--gif" || arg == "--png") {
            (arg == "--gif" ? options.gif : options.png) = true;
            // Tested after the flag is set, so either order is caught, while the same flag given
            // twice passes.
            if (options.gif && options.png) {
                error = "--gif and --png cannot both be given";
                return std::nullopt;
            }
            continue;
        }
        const NumberOption* number = nullptr;
        for (const NumberOption& option : kNumberOptions) {
            if (arg == option.name) number = &option;
        }
        if (number != nullptr) {
            // A missing value and an unusable one share one message. For example, "--memory-mb 8"
            // fails because 8 is under the row's low of 16.
            const std::optional<std::int64_t> value =
                i + 1 < args.size() ? parse_decimal(args[i + 1], 0, number->high) : std::nullopt;
            if (!value || *value < number->low) {
                error = "option " + std::string(number->name) + " needs a whole number from " +
                        std::to_string(number->low) + " to " + std::to_string(number->high);
                return std::nullopt;
            }
            options.*number->field = static_cast<int>(*value);
            // Steps over the value, which would otherwise be read as the recording's path on the
            // next pass.
            ++i;
            continue;
        }
        // A lone "-" falls through to become the path. A file whose name starts with a dash has to
        // be given with a directory, as in "./-name".
        if (arg.starts_with("--") || (arg.starts_with("-") && arg != "-")) {
            error = "unknown option '" + printable(arg) + "'";
            return std::nullopt;
        }
        // Needs its own flag because the default path is already "-": an explicit "-" could not be
        // told from none.
        if (path_given) {
            error = "only one recording is verified at a time";
            return std::nullopt;
        }
        options.path = arg;
        path_given = true;
    }
    return options;
}

// The ranges and defaults are written out by hand here, so they must be changed together with
// kNumberOptions and the initial values in VerifyOptions.
std::string verify_usage() {
    return "Usage: warptrail-verify [--cpu-seconds N] [--memory-mb N] [--max-minutes N] [--gif | --png] "
           "[FILE | -]\n"
           "       warptrail-verify --serve   (for the server: a verification forked per job it sends)\n"
           "Replays a warptrail recording (from FILE, or standard input) headless, under limits, and prints\n"
           "its results as JSON: the rounds, how the run ended, and the recording written anew.\n"
           "\n"
           "  --cpu-seconds N  CPU time allowed, 1 to 3600 (default 10)\n"
           "  --memory-mb N    address space allowed in MB, 16 to 65536 (default 512)\n"
           "  --max-minutes N  refuse a recording longer than this in virtual time, 1 to 1440 (default 180)\n"
           "  --gif            write the run's animated GIF to standard output instead of the JSON\n"
           "  --png            write a still of its last round's end (3 s after the crash), a 640x400 PNG,\n"
           "                   to standard output instead of the JSON\n"
           "  --help           show this text\n"
           "\n"
           "Exit status: 0 the replay ran; 2 refused (not a recording, bad syntax, unknown format, too\n"
           "long, bad command line), the reason on one line of standard error. Nothing is written to "
           "files.\n";
}

std::string refusal_of(const ScriptFile& recording, int max_minutes) {
    if (recording.format == 0) return kNotARecording;
    const std::int64_t length = length_ns(recording);
    // Only a longer recording is refused: with 180 minutes the bound is 10,800,000,000,000 ns, and
    // exactly that much passes. The product is 64-bit because kNsPerMinute is.
    if (length > max_minutes * kNsPerMinute) {
        return "the recording lasts " + script_ms(length) + " ms, more than the " +
               std::to_string(max_minutes) + " minutes replayed";
    }
    return "";
}

RecordingSummary summarize_recording(const ScriptFile& recording, const std::vector<bool>& kept) {
    ScriptFile taken = recording;
    // An empty list means no filtering, not that every key was dropped. In a list shorter than the
    // events, the keys without a flag are left out.
    if (!kept.empty()) {
        taken.events.clear();
        for (std::size_t i = 0; i < recording.events.size(); ++i)
            if (i < kept.size() && kept[i]) taken.events.push_back(recording.events[i]);
    }
    RecordingSummary summary;
    summary.format = taken.format;
    summary.clock = taken.clock.value_or(kDefaultClock);
    summary.count_ns = taken.count_ns.value_or(kDefaultCountNs);
    // Measured after filtering. With no end line and keys at 1000, 2000 and 9000 ms, the last one
    // not kept, the result is 2000 ms.
    summary.end_ns = length_ns(taken);
    std::string& text = summary.canonical;
    text = recording_header(summary.clock, summary.count_ns, taken.format) + "\n";
    for (const ScriptEvent& event : taken.events) text += recording_key_line(event) + "\n";
    if (taken.end) text += recording_end_line(taken.end->at_ns, taken.end->reason) + "\n";
    return summary;
}

PictureWindow picture_window(const RunResults& results, std::int64_t end_ns) {
    constexpr std::int64_t kNsPerMs = 1'000'000;
    const RoundResult* best = nullptr;
    // The strict comparison leaves a tie with the earlier round: crashed rounds scoring 40, 70 and
    // 70 give the second.
    for (const RoundResult& round : results.rounds)
        if (round.crash_ms && (best == nullptr || round.score > best->score)) best = &round;
    PictureWindow window;
    if (best == nullptr) {
        // A run of 60 s would start the window at -120 s, so it is held at 0. The window's end
        // keeps its default.
        window.from_ns = std::max<std::int64_t>(0, end_ns - kPictureSpanNs);
        return window;
    }
    const std::int64_t crash_ns = *best->crash_ms * kNsPerMs;
    // Keeps the window inside the best round. A crash at 400 s gives 220 s to 403 s if the round
    // began at 100 s, but 300 s to 403 s if it began at 300 s.
    window.from_ns = std::max(best->start_ms * kNsPerMs, crash_ns - kPictureSpanNs);
    window.until_ns = crash_ns + kPictureAfterCrashNs;
    return window;
}

std::int64_t still_moment_ns(const RunResults& results, std::int64_t end_ns) {
    constexpr std::int64_t kNsPerMs = 1'000'000;
    // Walks backwards, so the first crash met is the latest, whatever its score. A crash at 58 s
    // in a run ending at 60 s gives 60 s, not 61 s.
    for (auto round = results.rounds.rbegin(); round != results.rounds.rend(); ++round)
        if (round->crash_ms) return std::min(end_ns, *round->crash_ms * kNsPerMs + kPictureAfterCrashNs);
    return end_ns;
}

namespace {

// Passes the keys on to the game and notes, for each key of the recording in order, whether it reached the
// game: the headless host delivers each key once, in the recording's order.
class KeyWitness final : public HostRelay, private InputSink {
  public:
    // Both references are kept, so the host and the flags must outlive this object.
    KeyWitness(Host& inner, std::vector<bool>& kept) : HostRelay(inner), inner_(inner), kept_(kept) {}
    // Puts itself between the inner host and the game. It must run before any key arrives, since
    // game_ is null until then.
    void connect(InputSink& input, const Screen& screen) override {
        game_ = &input;
        HostRelay::connect(*this, screen);
    }
    // Only watches the keys the inner host delivers: its promise of a quiet clock holds through it.
    std::int64_t quiet_until_ns() override { return inner_.quiet_until_ns(); }

  private:
    // A refused key gets its flag too. Flags are matched to keys by position alone, so leaving one
    // out would shift all that follow.
    bool key_pressed(Key key) override {
        const bool taken = game_->key_pressed(key);
        kept_.push_back(taken);
        return taken;
    }
    // There is no answer to record, so a Break counts as taken. A taken key, a Break and a refused
    // key give true, true, false.
    void break_pressed() override {
        game_->break_pressed();
        kept_.push_back(true);
    }

    Host& inner_;
    std::vector<bool>& kept_;
    InputSink* game_ = nullptr;
};

}  // namespace

std::optional<RunResults> replay_recording(const ScriptFile& recording, const ReplayOptions& options) {
    // What a recording plays with when its first line leaves an option out: the headless program's defaults.
    HeadlessConfig config;
    // These are the fallbacks summarize_recording writes into the canonical header, so that header
    // states what was actually replayed.
    config.clock = recording.clock.value_or(kDefaultClock);
    config.count_ns = recording.count_ns.value_or(kDefaultCountNs);
    config.format = recording.rules_format();
    config.script_end = recording.end;
    config.stop_at_ns = options.stop_at_ns;
    // The animation, when asked for, by the relay the program uses for --animation, drawing the part asked.
    OutputPaths outputs;
    outputs[static_cast<std::size_t>(Output::Animation)] = options.animation_path;
    OutputWiring wiring;
    wiring.animation_part = options.window;
    std::unique_ptr<Host> host =
        build_outputs(std::make_unique<HeadlessHost>(std::move(config), recording.events), outputs, wiring);
    std::vector<bool> kept;
    // Wraps the finished chain of outputs, so the run reaches the host only through the witness.
    KeyWitness witness(*host, kept);
    RoundLog log([&host] { return host->now_ns(); });
    ProgramEnd end;
    RunHooks hooks;
    hooks.rounds = &log;
    hooks.report_end = false;
    // Runs while the machine is still at hand: the still is encoded from its screen here, and the
    // ending is copied out for the log's results below.
    hooks.ended = [&end, &options](const Pc& pc, const ProgramEnd& ended) {
        end = ended;
        if (options.still != nullptr) *options.still = still_png(pc.screen());
    };
    const GameRules rules = rules_of_format(recording.rules_format()).value_or(kCurrentRules);
    run_program(witness, hooks, rules);
    // Comes before the flags are handed over, so a failed output leaves the caller's list
    // untouched, though a still may already have been stored.
    if (!host->outputs_ok()) return std::nullopt;
    if (options.kept != nullptr) {
        kept.resize(recording.events.size(), false);  // the keys after the run's end never reached it
        *options.kept = std::move(kept);
    }
    return log.results(end);
}

}  // namespace warptrail
