// SPDX-License-Identifier: MIT
#include "app/options.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/headless/headless_host.h"
#include "platform/headless/printable.h"
#include "platform/realtime/recorder.h"

namespace warptrail {

namespace {

// Turns the command line into an Options value, driven by one table that both the parser and the
// usage text walk. parse_options() applies the arguments one by one, then checks the combination
// and copies the shared values into the backend configs. load_script_options() must come after it,
// because it needs the parsed paths and must know which values the user gave; it copies the shared
// values again, since a script can change the clock and the count. Problems come back as text for
// the caller to print, and an empty text means success.
constexpr int kMaxScale = 16;

// Applies an option's value; returns what is wrong with it, or nothing.
using Apply = std::string (*)(Options&, std::string_view value);

// Which backend an option is for; given to another one, it would be silently ignored, so it is an error.
// RealTime: the window or the terminal.
enum class Scope { Any, Headless, Window, RealTime };

// An entry's scope is checked only after all arguments are read, because the backend option may
// come after the option that depends on it.
struct OptionEntry {
    std::string_view name;      // without the leading "--"
    std::string_view argument;  // empty for a switch
    Scope scope = Scope::Any;
    std::string_view help;
    Apply apply = nullptr;
};

// A whole number from low to high, in the one number syntax of options and recordings (parse_decimal).
std::optional<std::int64_t> parse_whole(std::string_view text, std::int64_t low, std::int64_t high) {
    // parse_decimal() is given only the upper limit, so the lower one is checked here. Text that
    // does not parse and a number out of range both come back as nullopt, and callers give one
    // message for both.
    const std::optional<std::int64_t> value = parse_decimal(text, 0, high);
    if (!value || *value < low) return std::nullopt;
    return value;
}

std::string quoted(std::string_view value) { return "'" + printable(value) + "'"; }

// "0.25" to "16" as thousandths.
std::optional<int> parse_speed(std::string_view text) {
    // Scaling by 1000 keeps the speed a whole number: "0.25" becomes 250 and "16" becomes 16000.
    // Normal pace is 1000, the value parse_options() compares with.
    const std::optional<std::int64_t> permille = parse_decimal(text, 3, kMaxSpeedPermille);
    if (!permille || *permille < kMinSpeedPermille) return std::nullopt;
    return static_cast<int>(*permille);
}

// The array size must equal the number of entries. With a larger size the rest would be blank
// entries with a null apply, and a bare "--", whose name is empty, would match one and call it.
// The order here is the order of the usage text.
constexpr std::array<OptionEntry, 23> kOptions{{
    {"window", "", Scope::Any, "play in a window (the default where there is a display)",
     [](Options& o, std::string_view) {
         o.backend = BackendKind::Sdl;
         return std::string();
     }},
    {"terminal", "", Scope::Any, "play in this terminal (the default with no display)",
     [](Options& o, std::string_view) {
         o.backend = BackendKind::Terminal;
         return std::string();
     }},
    {"headless", "", Scope::Any, "run without window or sound: virtual clock, keys from --script",
     [](Options& o, std::string_view) {
         o.backend = BackendKind::Headless;
         return std::string();
     }},
    {"script", "FILE", Scope::Headless, "keys to type, one 'TIME KEY...' line each (man warptrail: SCRIPTS)",
     [](Options& o, std::string_view v) {
         o.script_path = v;
         return std::string();
     }},
    {"clock", "HH:MM:SS.hh", Scope::Any, "time of day when the run starts (headless default 12:00:00.00)",
     [](Options& o, std::string_view v) {
         const std::optional<WallClock> clock = parse_clock(v);
         if (!clock) return "bad time of day " + quoted(v) + " for --clock: expected HH:MM:SS.hh";
         // The clock stays unset unless the option is given. That lets load_script_options() fill
         // it from the script, and lets the headless run keep its own default.
         o.realtime.recording.clock = *clock;
         return std::string();
     }},
    {"record", "FILE", Scope::RealTime, "write the keys of the game as a script that replays it exactly",
     [](Options& o, std::string_view v) {
         o.outputs.record_path = v;
         return std::string();
     }},
    {"replay", "FILE", Scope::RealTime, "play a recording in real time (Esc ends it, Pause pauses it)",
     [](Options& o, std::string_view v) {
         o.realtime.recording.replay_path = v;
         return std::string();
     }},
    {"speed", "X", Scope::RealTime, "pace of --replay, 0.25 to 16 (default 1)",
     [](Options& o, std::string_view v) {
         const std::optional<int> permille = parse_speed(v);
         if (!permille) return "bad speed " + quoted(v) + " for --speed: expected 0.25 to 16";
         o.realtime.recording.speed_permille = *permille;
         return std::string();
     }},
    {"count-us", "N", Scope::Any, "microseconds of one count of the game's delay (default 1000)",
     [](Options& o, std::string_view v) {
         const auto count = parse_whole(v, 0, kMaxCountUs);
         if (!count)
             return "bad number " + quoted(v) + " for --count-us: expected 0 to " +
                    std::to_string(kMaxCountUs);
         // Stored in nanoseconds: "1000" becomes 1000000.
         o.realtime.count_ns = *count * 1000;
         // count_ns holds a value whether or not the option is given, so it cannot show who set
         // it. This flag lets a typed --count-us win over the script's count, even when it equals
         // the default.
         o.count_given = true;
         return std::string();
     }},
    {"stop-at", "MS", Scope::Headless, "end the run at this virtual time in milliseconds",
     [](Options& o, std::string_view v) {
         const auto at_ns = parse_milliseconds(v);
         if (!at_ns) return "bad time " + quoted(v) + " for --stop-at: expected milliseconds such as 1500.25";
         o.headless.stop_at_ns = *at_ns;
         return std::string();
     }},
    {"screenshot", "F.png", Scope::Any, "at the end, save the screen as shown",
     [](Options& o, std::string_view v) {
         o.outputs.screenshot_path = v;
         return std::string();
     }},
    {"pixels", "F.pgm", Scope::Headless, "at the end, save the colour numbers of the graphics screen",
     [](Options& o, std::string_view v) {
         o.outputs.pixels_path = v;
         return std::string();
     }},
    {"text", "F.txt", Scope::Headless, "at the end, save the 25 text rows",
     [](Options& o, std::string_view v) {
         o.outputs.text_path = v;
         return std::string();
     }},
    {"trace", "F.txt", Scope::Any, "save the tones, keys taken and the end of the run, as the run goes",
     [](Options& o, std::string_view v) {
         o.outputs.trace_path = v;
         return std::string();
     }},
    {"animation", "F.gif", Scope::Any, "save the run as an animated GIF, each picture for its time",
     [](Options& o, std::string_view v) {
         o.outputs.animation_path = v;
         return std::string();
     }},
    {"results", "F.json", Scope::Any,
     "at the end, save each round's score and the run's end as JSON (- for stdout)",
     [](Options& o, std::string_view v) {
         // A lone "-" gets here as a separate argument too, because only a following argument that
         // starts with "--" is not taken as a value. Whether "-" is allowed depends on the
         // backend, so parse_options() checks that at the end.
         o.outputs.results_path = v;
         return std::string();
     }},
    {"scale", "N", Scope::Window, "window pixels per screen pixel (default: the largest that fits)",
     [](Options& o, std::string_view v) {
         const auto scale = parse_whole(v, 1, kMaxScale);
         // The limit is written out in this text, so a change of kMaxScale needs a change here and
         // in the message.
         if (!scale) return "bad number " + quoted(v) + " for --scale: expected 1 to 16";
         o.window.scale = static_cast<int>(*scale);
         return std::string();
     }},
    {"fullscreen", "", Scope::Window, "fill the screen",
     [](Options& o, std::string_view) {
         o.window.fullscreen = true;
         return std::string();
     }},
    {"no-aspect", "", Scope::Window, "square pixels instead of the monitor's 4:3 picture",
     [](Options& o, std::string_view) {
         o.window.square_pixels = true;
         return std::string();
     }},
    {"mute", "", Scope::RealTime, "no sound (the game keeps its pace)",
     [](Options& o, std::string_view) {
         o.realtime.mute = true;
         return std::string();
     }},
    {"verbose", "", Scope::RealTime, "report the window or terminal and the sound device on stderr",
     [](Options& o, std::string_view) {
         o.realtime.verbose = true;
         return std::string();
     }},
    {"help", "", Scope::Any, "show this list and exit",
     [](Options& o, std::string_view) {
         o.help = true;
         return std::string();
     }},
    {"version", "", Scope::Any, "show the version and exit",
     [](Options& o, std::string_view) {
         o.version = true;
         return std::string();
     }},
}};

// Names must match in full; abbreviations are not accepted. The result points into kOptions
// itself, which parse_options() relies on to work out the entry's index.
const OptionEntry* find_option(std::string_view name) {
    for (const OptionEntry& option : kOptions) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

// Whether two names reach the same regular file (or would, once made): through "./", "..", symbolic links or
// hard links. Devices and FIFOs are written through and may well be shared (/dev/null, /dev/stdout).
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    const bool a_exists = ::stat(a.c_str(), &sa) == 0;
    const bool b_exists = ::stat(b.c_str(), &sb) == 0;
    // stat() follows symbolic links, and an equal device and inode pair means one file whatever
    // its names. Checking the type of one side is enough, since both are then the same file.
    if (a_exists && b_exists) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino && S_ISREG(sa.st_mode);
    // A name that reaches a file and one that reaches nothing cannot be the same file.
    if (a_exists || b_exists) return false;
    // Neither file exists yet, so there are no inodes to compare and the resolved names are
    // compared instead. absolute() makes a relative and a full name comparable, and
    // weakly_canonical() resolves the part of the path that exists and tidies the rest, so
    // "./a.txt" and "a.txt" come out equal.
    std::error_code error;
    const std::filesystem::path pa =
        std::filesystem::weakly_canonical(std::filesystem::absolute(a, error), error);
    if (error) return false;
    const std::filesystem::path pb =
        std::filesystem::weakly_canonical(std::filesystem::absolute(b, error), error);
    return !error && pa == pb;
}

// Outputs that would overwrite each other, or the script they were made from.
std::string check_files(const Options& o) {
    // The order decides the message. The script must stay at index 0, and the outputs listed after
    // "replay" are reported as overwriting the recording. One listed before it, as in --trace F
    // --replay F, gets the general "name the same file" message.
    const std::pair<const char*, const std::string*> files[] = {
        {"script", &o.script_path},
        {"screenshot", &o.outputs.screenshot_path},
        {"pixels", &o.outputs.pixels_path},
        {"text", &o.outputs.text_path},
        {"trace", &o.outputs.trace_path},
        {"replay", &o.realtime.recording.replay_path},
        {"record", &o.outputs.record_path},
        {"animation", &o.outputs.animation_path},  // after the recording, which it must not overwrite
        {"results", &o.outputs.results_path},
    };
    for (std::size_t i = 0; i < std::size(files); ++i) {
        // Starting at i + 1 compares each pair once and never a file with itself; the nine entries
        // make 36 pairs.
        for (std::size_t j = i + 1; j < std::size(files); ++j) {
            const auto& [first, first_path] = files[i];
            const auto& [second, second_path] = files[j];
            // An empty path means the option was not given, so two absent files do not count as a
            // clash.
            if (first_path->empty() || second_path->empty() || !same_file(*first_path, *second_path))
                continue;
            // The first clash found ends the search. The files behind "script" and "replay" are
            // inputs, so a clash with them is worded as the loss of that input.
            if (i == 0 || std::string_view(first) == "replay")
                return "--" + std::string(second) + " would overwrite the " +
                       (i == 0 ? "script " : "recording ") + warptrail::quoted(*first_path);
            // quoted() is qualified because its argument is a std::string: argument-dependent
            // lookup could otherwise find std::quoted, a closer match than a function that takes a
            // string_view.
            return "--" + std::string(first) + " and --" + std::string(second) + " name the same file " +
                   warptrail::quoted(*second_path);
        }
    }
    return "";
}

// Each backend's config gets its copy of what the options share, so each backend is handed one config.
void hand_on_shared_parts(Options& o) {
    // This can run more than once on the same Options: it reads only the shared parts and
    // overwrites the backends' copies. A shared value changed later reaches the backends only if
    // this runs again.
    const RealtimeConfig& realtime = o.realtime;
    HeadlessConfig& headless = o.headless;
    headless.count_ns = realtime.count_ns;
    // Without a given clock the headless config keeps the one it already has.
    if (realtime.recording.clock) headless.clock = *realtime.recording.clock;
    headless.screenshot_path = o.outputs.screenshot_path;
    headless.pixels_path = o.outputs.pixels_path;
    headless.text_path = o.outputs.text_path;
    headless.trace_path = o.outputs.trace_path;
    headless.animation_path = o.outputs.animation_path;
    // The record path is added to a copy, so o.realtime.recording itself is left as it was; the
    // window and terminal configs get the completed one.
    RecordingConfig recording = realtime.recording;
    recording.record_path = o.outputs.record_path;
    o.window.count_ns = realtime.count_ns;
    o.window.mute = realtime.mute;
    o.window.verbose = realtime.verbose;
    o.window.recording = recording;
    o.terminal.count_ns = realtime.count_ns;
    o.terminal.mute = realtime.mute;
    o.terminal.verbose = realtime.verbose;
    o.terminal.recording = recording;
}

}  // namespace

// An error inside the loop returns at once, before the shared values are copied, so the options of
// a failed result must not be used. Rules about combinations wait until the loop is over, which
// lets options come in any order: "--script F --headless" is as good as the reverse.
ParseResult parse_options(const std::vector<std::string>& args) {
    ParseResult result;
    const OptionEntry* headless_option = nullptr;  // the first one given, for the message
    const OptionEntry* window_option = nullptr;
    const OptionEntry* real_time_option = nullptr;
    const OptionEntry* backend_option = nullptr;  // the first of --window, --terminal, --headless
    std::array<bool, kOptions.size()> given{};
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "-h") {
            // The short form bypasses the table, so it is not counted as given and may be
            // repeated. Parsing goes on after it, and a later bad argument still gives an error.
            result.options.help = true;
            continue;
        }
        if (!arg.starts_with("--")) {
            result.error = "unexpected argument " + quoted(arg) + " (options start with --)";
            return result;
        }
        const std::size_t equals = arg.find('=');
        // The name lies between the dashes and the "=": in "--scale=3" the "=" is at index 7, so 5
        // characters from index 2 give "scale". The argument starts with "--", so equals is at
        // least 2 and the subtraction cannot wrap.
        const std::string_view name = arg.substr(2, equals == std::string_view::npos ? arg.npos : equals - 2);
        const OptionEntry* option = find_option(name);
        if (option == nullptr) {
            // Only the part before "=" is shown; with no "=", substr() takes the whole argument.
            result.error = "unknown option " + quoted(arg.substr(0, equals));
            return result;
        }
        // The last of two would win silently, and the other would be a mistake nobody sees.
        bool& seen = given[static_cast<std::size_t>(option - kOptions.data())];
        if (seen) {
            result.error = "option --" + std::string(option->name) + " is given twice";
            return result;
        }
        seen = true;
        std::string_view value;
        // A switch refuses even an empty value, as in "--mute=", because the presence of "=" is
        // what is tested.
        if (option->argument.empty()) {
            if (equals != std::string_view::npos) {
                result.error = "option --" + std::string(option->name) + " takes no value";
                return result;
            }
        } else if (equals != std::string_view::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size() && !std::string_view(args[i + 1]).starts_with("--")) {
            // Advancing i uses up the next argument, so the loop does not read it as an option. A
            // value that itself starts with "--" has to be given in the "=" form.
            value = args[++i];
        }
        // This catches a missing value as well as an empty one, as in "--trace=". Later code can
        // therefore take an empty path to mean that the option was not given.
        if (!option->argument.empty() && value.empty()) {
            result.error =
                "option --" + std::string(option->name) + " needs a value: " + std::string(option->argument);
            return result;
        }
        // The value is stored right away, before it is known whether the option suits the backend.
        if (std::string error = option->apply(result.options, value); !error.empty()) {
            result.error = std::move(error);
            return result;
        }
        if (option->scope == Scope::Headless && headless_option == nullptr) headless_option = option;
        if (option->scope == Scope::Window && window_option == nullptr) window_option = option;
        if (option->scope == Scope::RealTime && real_time_option == nullptr) real_time_option = option;
        // The same option twice was refused above, so a second one here is a different backend.
        if (option->name == "window" || option->name == "terminal" || option->name == "headless") {
            if (backend_option != nullptr) {
                result.error = "options --" + std::string(backend_option->name) + " and --" +
                               std::string(option->name) + " ask for different backends: choose one";
                return result;
            }
            backend_option = option;
        }
    }
    // A script or an output file without --headless would be silently ignored by the window, and a window
    // option by the headless run.
    const bool headless = result.options.backend == BackendKind::Headless;
    const bool terminal = result.options.backend == BackendKind::Terminal;
    // With no backend option both flags are false: headless-only options are then refused, while
    // window and real-time ones pass.
    if (headless_option != nullptr && !headless) {
        result.error = "option --" + std::string(headless_option->name) + " works only with --headless";
    } else if (window_option != nullptr && (headless || terminal)) {
        result.error = "option --" + std::string(window_option->name) +
                       " works only in the window, not with --" + (headless ? "headless" : "terminal");
    } else if (real_time_option != nullptr && headless) {
        result.error = "option --" + std::string(real_time_option->name) +
                       " works only in the window or the terminal, not with --headless";
        if (real_time_option->name == "replay") result.error += " (a headless run replays with --script)";
    } else if (result.options.outputs.results_path == "-" && !headless) {
        // The window leaves standard output to nobody in particular, the terminal draws the game on it.
        result.error = "--results - (standard output) works only with --headless";
    } else if (result.options.realtime.recording.speed_permille != 1000 &&
               result.options.realtime.recording.replay_path.empty()) {
        // Only a speed other than 1000 leads here, so "--speed 1" without --replay is accepted.
        result.error = "option --speed works only with --replay";
    } else {
        // This check comes last because it looks at the file system; the others need only the
        // parsed values.
        result.error = check_files(result.options);
    }
    // This also runs when a check above has set an error; the caller has to look at error first.
    hand_on_shared_parts(result.options);
    return result;
}

bool load_script_options(Options& options, std::string& error) {
    // At most one of the two paths is set after a successful parse: --script needs --headless, and
    // --replay is refused with it.
    const bool script = !options.script_path.empty();
    RecordingConfig& recording = options.realtime.recording;
    const std::string& path = script ? options.script_path : recording.replay_path;
    if (path.empty()) return true;
    std::optional<ScriptFile> read = load_script(path, script ? "script" : "recording", error);
    if (!read) return false;
    // The command line's own values win.
    if (read->clock && !recording.clock) recording.clock = read->clock;
    // The file's clock and count must be taken before the next statement moves the contents out of
    // read.
    if (read->count_ns && !options.count_given) options.realtime.count_ns = *read->count_ns;
    auto shared = std::make_shared<const ScriptFile>(std::move(*read));
    if (script) {
        options.script = std::move(shared);
    } else {
        // recording refers into options.realtime, so the copying below passes this pointer on to
        // the window and terminal configs, which share one read-only file.
        recording.replay = std::move(shared);
    }
    // parse_options() made its copies before the file was read; without this second round the
    // backends would keep the old clock and count.
    hand_on_shared_parts(options);
    return true;
}

// The format is that of the file loaded by load_script_options(), so call this after it. With
// neither a script nor a recording, the run uses kScriptFormat.
int rules_format(const Options& options) {
    if (options.script) return options.script->rules_format();
    if (options.realtime.recording.replay) return options.realtime.recording.replay->rules_format();
    return kScriptFormat;
}

std::string usage_text() {
    std::string text = "usage: warptrail [options]\n\noptions:\n";
    for (const OptionEntry& option : kOptions) {
        std::string left = "  --" + std::string(option.name);
        if (!option.argument.empty()) left += " " + std::string(option.argument);
        // Pads the left column so that the help texts line up: "  --mute" has 8 characters and
        // gets 18 spaces. The size test matters because resize() would cut a longer entry short;
        // such an entry pushes its help text to the right instead.
        if (left.size() < 26) left.resize(26, ' ');
        text += left + " " + std::string(option.help) + "\n";
    }
    text +=
        "\nValues may also be given as --option=value. Each option may be given once.\n"
        "\nExit status: 0 after a normal end (or a used-up script, or the stop time); 1 after a fatal error\n"
        "or Ctrl-Break; 2 for a bad command line or script; 3 when an output file could not be written\n"
        "(the message says why). Stopped by SIGINT or SIGTERM, the program first writes its outputs and\n"
        "then ends by that signal (status 130 or 143 in a shell); in a terminal SIGHUP too (129).\n"
        "\nIn a terminal Ctrl+Q quits at once, as closing the window does (status 0; the PC's Ctrl+Q, a\n"
        "hyperspace jump in play, is given up for it). A terminal has no Break or Pause key: there Ctrl+\\\n"
        "is the PC's Break, Ctrl+S is Pause, Ctrl+Z suspends.\n";
    return text;
}

}  // namespace warptrail
