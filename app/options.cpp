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

#include "app/kept_run.h"
#include "backends/realtime/recorder.h"
#include "names/player_name.h"
#include "text/printable.h"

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

// The options that are not outputs (those are the outputs table's, app/outputs.h).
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

constexpr std::array<OptionEntry, 21> kOptions{{
    {"window", "", Scope::Any, "play in a window (the default where there is a display)",
     [](Options& o, std::string_view) {
         o.backend = BackendKind::Window;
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
         o.run.script_path = v;
         return std::string();
     }},
    {"clock", "HH:MM:SS.hh", Scope::Any, "time of day when the run starts (headless default 12:00:00.00)",
     [](Options& o, std::string_view v) {
         const std::optional<WallClock> clock = parse_clock(v);
         if (!clock) return "bad time of day " + quoted(v) + " for --clock: expected HH:MM:SS.hh";
         o.run.realtime.clock = *clock;
         return std::string();
     }},
    {"replay", "FILE|N", Scope::RealTime,
     "play a recording, or game N of --games, in real time (Esc ends it)",
     [](Options& o, std::string_view v) {
         o.run.replay_path = v;
         return std::string();
     }},
    {"speed", "X", Scope::RealTime, "pace of --replay, 0.25 to 16 (default 1)",
     [](Options& o, std::string_view v) {
         const std::optional<int> permille = parse_speed(v);
         if (!permille) return "bad speed " + quoted(v) + " for --speed: expected 0.25 to 16";
         o.run.realtime.speed_permille = *permille;
         return std::string();
     }},
    {"count-us", "N", Scope::Any, "microseconds of one count of the game's delay (default 1000)",
     [](Options& o, std::string_view v) {
         const auto count = parse_whole(v, 0, kMaxCountUs);
         if (!count)
             return "bad number " + quoted(v) + " for --count-us: expected 0 to " +
                    std::to_string(kMaxCountUs);
         o.run.realtime.count_ns = *count * 1000;
         o.run.count_given = true;
         return std::string();
     }},
    {"stop-at", "MS", Scope::Headless, "end the run at this virtual time in milliseconds",
     [](Options& o, std::string_view v) {
         const auto at_ns = parse_milliseconds(v);
         if (!at_ns) return "bad time " + quoted(v) + " for --stop-at: expected milliseconds such as 1500.25";
         o.headless.stop_at_ns = *at_ns;
         return std::string();
     }},
    {"scale", "N", Scope::Window, "window pixels per screen pixel (default: the largest that fits)",
     [](Options& o, std::string_view v) {
         const auto scale = parse_whole(v, 1, kMaxScale);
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
         o.run.realtime.mute = true;
         return std::string();
     }},
    {"verbose", "", Scope::RealTime, "report the window or terminal and the sound device on stderr",
     [](Options& o, std::string_view) {
         o.run.realtime.verbose = true;
         return std::string();
     }},
    {"submit", "URL", Scope::Any,
     "send the game to the board at URL as it ends (or the file of --replay, --script)",
     [](Options& o, std::string_view v) {
         std::string error;
         o.submit.board = board_address(v, error);
         return o.submit.board ? std::string() : "--submit: " + error;
     }},
    {"name", "NAME", Scope::Any, "the name the game is sent under (--submit; at most 12 characters)",
     [](Options& o, std::string_view v) {
         std::string error;
         const std::optional<std::string> name = checked_name(v, error);
         if (!name) return "bad name " + quoted(v) + " for --name: " + error;
         if (name->empty()) return std::string("--name needs a name that is not blank");
         o.submit.name = *name;
         return std::string();
     }},
    // The kept games, grouped here (app/kept_run.h).
    {"no-keep", "", Scope::RealTime, "do not keep this game (below)",
     [](Options& o, std::string_view) {
         o.no_keep = true;
         return std::string();
     }},
    {"games", "", Scope::Any, "list the kept games, numbered 1 (the newest) on, and exit",
     [](Options& o, std::string_view) {
         o.games = true;
         return std::string();
     }},
    {"sort", "ORDER", Scope::Any, "the order of --games: newest (the default) or best",
     [](Options& o, std::string_view v) {
         if (v == "newest") {
             o.games_order = GamesOrder::Newest;
         } else if (v == "best") {
             o.games_order = GamesOrder::Best;
         } else {
             return "bad order " + quoted(v) + " for --sort: expected newest or best";
         }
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

// An option of either table, as the parser sees it.
struct Found {
    std::string_view name;
    std::string_view argument;
    Scope scope = Scope::Any;
    std::size_t index = 0;  // among all options, for "given twice"
    const OptionEntry* option = nullptr;
    const OutputEntry* output = nullptr;
};

std::optional<Found> find_option(std::string_view name) {
    for (const OptionEntry& option : kOptions) {
        if (option.name == name)
            return Found{option.name,  option.argument,
                         option.scope, static_cast<std::size_t>(&option - kOptions.data()),
                         &option,      nullptr};
    }
    for (const OutputEntry& output : kOutputs) {
        if (output.option == name)
            return Found{output.option, output.argument,
                         output.scope,  kOptions.size() + static_cast<std::size_t>(&output - kOutputs.data()),
                         nullptr,       &output};
    }
    return std::nullopt;
}

// The file a name not there yet would make: the absolute path with "." and ".." gone and every symbolic link
// followed, a dangling one too (opening it makes the file it names). Empty when it cannot be told.
std::filesystem::path file_to_be(const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path path = fs::absolute(name, error);
    // As many links as the kernel follows (ELOOP beyond).
    for (int hops = 0; hops < 40 && !error; ++hops) {
        // The existing part resolved; a dangling link at the end is left as its own name.
        path = fs::weakly_canonical(path, error);
        std::error_code missing;  // a name not there at all is no link
        if (error || !fs::is_symlink(fs::symlink_status(path, missing))) break;
        const fs::path target = fs::read_symlink(path, error);
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return error ? fs::path() : path;
}

// Whether two names reach the same regular file (or would, once made): through "./", "..", symbolic links
// (a link to a file not made yet too) or hard links. Devices and FIFOs are written through and may well be
// shared (/dev/null, /dev/stdout).
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    const bool a_exists = ::stat(a.c_str(), &sa) == 0;
    const bool b_exists = ::stat(b.c_str(), &sb) == 0;
    if (a_exists && b_exists) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino && S_ISREG(sa.st_mode);
    if (a_exists || b_exists) return false;
    const std::filesystem::path pa = file_to_be(a);
    return !pa.empty() && pa == file_to_be(b);
}

// Outputs that would overwrite each other, or the script or recording they were made from.
std::string check_files(const Options& o) {
    struct Named {
        std::string_view option;
        const std::string* path;
        bool input;
    };
    std::vector<Named> files{{"script", &o.run.script_path, true}, {"replay", &o.run.replay_path, true}};
    for (const OutputEntry& output : kOutputs)
        files.push_back({output.option, &o.run.output(output.output), false});
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (std::size_t j = i + 1; j < files.size(); ++j) {
            const Named& first = files[i];
            const Named& second = files[j];
            if (first.path->empty() || second.path->empty()) continue;
            if (*first.path == kStandardOutput && *second.path == kStandardOutput && !first.input)
                return "--" + std::string(first.option) + " and --" + std::string(second.option) +
                       " both ask for standard output: one output at most may go there";
            if (*first.path == kStandardOutput || !same_file(*first.path, *second.path)) continue;
            if (first.input)
                return "--" + std::string(second.option) + " would overwrite the " +
                       (first.option == "script" ? "script " : "recording ") + warptrail::quoted(*first.path);
            return "--" + std::string(first.option) + " and --" + std::string(second.option) +
                   " name the same file " + warptrail::quoted(*second.path);
        }
    }
    return "";
}

// The first output given "-" that cannot go to standard output in this backend, said why; else empty.
std::string check_standard_output(const Options& o) {
    const bool headless = o.backend == BackendKind::Headless;
    for (const OutputEntry& output : kOutputs) {
        if (o.run.output(output.output) != kStandardOutput) continue;
        const std::string option = "--" + std::string(output.option);
        if (!output.standard_output)
            return option + " - : the " + std::string(output.what) + " must be a file, not standard output";
        // The window leaves standard output to nobody in particular, the terminal draws the game on it.
        if (!headless) return option + " - (standard output) works only with --headless";
    }
    return "";
}

// --games stands alone (with --sort), and --replay N becomes the kept game's recording.
template <std::size_t kGiven>
std::string check_kept_games(Options& o, const std::array<bool, kGiven>& given) {
    const auto index_of = [](std::string_view name) { return find_option(name)->index; };
    if (o.games) {
        for (std::size_t n = 0; n < kGiven; ++n) {
            if (given[n] && n != index_of("games") && n != index_of("sort") && n != index_of("help") &&
                n != index_of("version"))
                return "option --games lists the kept games: only --sort goes with it";
        }
    } else if (given[index_of("sort")]) {
        return "option --sort works only with --games";
    }
    if (!is_game_number(o.run.replay_path)) return "";
    const std::optional<int> number = game_number(o.run.replay_path);
    std::string why = "there is no kept game " + o.run.replay_path;
    const std::optional<std::filesystem::path> path =
        number ? user_kept_games().resolve(*number, why) : std::nullopt;
    if (!path)
        return "--replay " + o.run.replay_path + ": " + why +
               " (warptrail --games lists them; a file named so is " + "given as ./" + o.run.replay_path +
               ")";
    o.run.replay_path = path->string();
    return "";
}

// What is wrong with one option and its value, or empty.
std::string apply(Options& options, const Found& found, std::string_view value) {
    if (found.option != nullptr) return found.option->apply(options, value);
    options.run.outputs[static_cast<std::size_t>(found.output->output)] = value;
    return "";
}

// What is wrong with --submit and --name among the options given, or empty. Sending a file plays nothing, so
// any option of a game played would be silently ignored.
template <typename Given>
std::string check_submit(const Options& options, const Given& given) {
    if (!options.submit.board)
        return options.submit.name.empty() ? "" : "option --name works only with --submit";
    if (options.submit.sends_file_only(options.run)) {
        for (std::size_t n = 0; n < given.size(); ++n) {
            if (!given[n]) continue;
            const std::string_view name =
                n < kOptions.size() ? kOptions[n].name : kOutputs[n - kOptions.size()].option;
            if (name == "submit" || name == "name" || name == "script" || name == "replay") continue;
            return "option --" + std::string(name) +
                   " does not go with --submit and a recording: the file is sent as it is, and nothing is "
                   "played";
        }
        if (!options.run.script_path.empty() && !options.run.replay_path.empty())
            return "options --script and --replay both name a recording to send: choose one";
        return "";
    }
    if (options.backend == BackendKind::Headless)
        return "option --submit sends a game played in the window or the terminal, not with --headless (a "
               "recording is sent with --submit URL --replay FILE)";
    return "";
}

}  // namespace

Result<Options> parse_options(const std::vector<std::string>& args) {
    Options options;
    std::optional<Found> headless_option;  // the first one given, for the message
    std::optional<Found> window_option;
    std::optional<Found> real_time_option;
    std::optional<Found> backend_option;  // the first of --window, --terminal, --headless
    std::array<bool, kOptions.size() + kOutputs.size()> given{};
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "-h") {
            options.help = true;
            continue;
        }
        if (!arg.starts_with("--"))
            return usage_error("unexpected argument " + quoted(arg) + " (options start with --)");
        const std::size_t equals = arg.find('=');
        const std::string_view name = arg.substr(2, equals == std::string_view::npos ? arg.npos : equals - 2);
        const std::optional<Found> option = find_option(name);
        if (!option) return usage_error("unknown option " + quoted(arg.substr(0, equals)));
        const std::string dashed = "--" + std::string(option->name);
        // The last of two would win silently, and the other would be a mistake nobody sees.
        if (given[option->index]) return usage_error("option " + dashed + " is given twice");
        given[option->index] = true;
        std::string_view value;
        if (option->argument.empty()) {
            if (equals != std::string_view::npos) return usage_error("option " + dashed + " takes no value");
        } else if (equals != std::string_view::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size() && (!std::string_view(args[i + 1]).starts_with("--"))) {
            value = args[++i];
        }
        if (!option->argument.empty() && value.empty())
            return usage_error("option " + dashed + " needs a value: " + std::string(option->argument));
        if (std::string error = apply(options, *option, value); !error.empty())
            return usage_error(std::move(error));
        if (option->scope == Scope::Headless && !headless_option) headless_option = option;
        if (option->scope == Scope::Window && !window_option) window_option = option;
        if (option->scope == Scope::RealTime && !real_time_option) real_time_option = option;
        if (option->name == "window" || option->name == "terminal" || option->name == "headless") {
            if (backend_option)
                return usage_error("options --" + std::string(backend_option->name) + " and " + dashed +
                                   " ask for different backends: choose one");
            backend_option = option;
        }
    }
    if (std::string error = check_submit(options, given); !error.empty())
        return usage_error(std::move(error));
    // A kept game's number is its file from here on, for a replay and for one sent alike.
    if (std::string error = check_kept_games(options, given); !error.empty())
        return usage_error(std::move(error));
    if (options.submit.sends_file_only(options.run)) return options;
    // A script or an output file without --headless would be silently ignored by the window, and a window
    // option by the headless run.
    const bool headless = options.backend == BackendKind::Headless;
    const bool terminal = options.backend == BackendKind::Terminal;
    std::string error;
    if (headless_option && !headless) {
        error = "option --" + std::string(headless_option->name) + " works only with --headless";
    } else if (window_option && (headless || terminal)) {
        error = "option --" + std::string(window_option->name) + " works only in the window, not with --" +
                (headless ? "headless" : "terminal");
    } else if (real_time_option && headless) {
        error = "option --" + std::string(real_time_option->name) +
                " works only in the window or the terminal, not with --headless";
        if (real_time_option->name == "replay") error += " (a headless run replays with --script)";
    } else if (options.run.realtime.speed_permille != 1000 && options.run.replay_path.empty()) {
        error = "option --speed works only with --replay";
    } else if (error = check_standard_output(options); error.empty()) {
        error = check_files(options);
    }
    if (!error.empty()) return usage_error(std::move(error));
    return options;
}

Result<Done> load_script_options(Options& options) {
    RunConfig& run = options.run;
    const bool script = !run.script_path.empty();
    const std::string& path = script ? run.script_path : run.replay_path;
    if (path.empty()) return Done{};
    std::string error;
    // A file to send is sent as it is: its bytes are kept beside its keys.
    std::string* bytes = options.submit.board ? &options.submit.recording : nullptr;
    std::optional<ScriptFile> read = load_script(path, script ? "script" : "recording", error, bytes);
    if (!read) return usage_error(std::move(error));
    if (options.submit.sends_file_only(run) && read->format == 0)
        return usage_error(
            "'" + printable(path) +
            "' is a plain script, not a recording: a board takes recordings (--record FILE writes "
            "one)");
    // The command line's own values win. A script whose first line gives no clock (a plain script) starts
    // at the headless default in every backend, so its replay in real time is its headless run.
    if (!run.realtime.clock) run.realtime.clock = read->clock.value_or(kDefaultClock);
    if (read->count_ns && !run.count_given) run.realtime.count_ns = *read->count_ns;
    run.keys = std::make_shared<const ScriptFile>(std::move(*read));
    return Done{};
}

int rules_format(const Options& options) {
    return options.run.keys ? options.run.keys->rules_format() : kScriptFormat;
}

namespace {

// "  --name ARG    help", the help in a column.
std::string usage_line(std::string_view name, std::string_view argument, std::string_view help) {
    std::string left = "  --" + std::string(name);
    if (!argument.empty()) left += " " + std::string(argument);
    if (left.size() < 26) left.resize(26, ' ');
    return left + " " + std::string(help) + "\n";
}

}  // namespace

std::string usage_text() {
    std::string text = "usage: warptrail [options]\n\noptions:\n";
    for (const OptionEntry& option : kOptions) text += usage_line(option.name, option.argument, option.help);
    text += "\noutputs (FILE, or - for standard output: one of them, headless, not the recording):\n";
    for (const OutputEntry& output : kOutputs)
        text += usage_line(output.option, output.argument, output.help);
    text +=
        "\nValues may also be given as --option=value. Each option may be given once.\n"
        "\nExit status: 0 after a normal end (or a used-up script, or the stop time); 1 after a fatal error\n"
        "or Ctrl-Break; 2 for a bad command line or script; 3 when an output file could not be written\n"
        "(the message says why); 4 when --submit could not send the game (the message says where it is "
        "kept).\n"
        "Stopped by SIGINT or SIGTERM, the program first writes its outputs and then ends by that signal\n"
        "(status 130 or 143 in a shell); in a terminal SIGHUP too (129).\n"
        "\nThe window and the terminal keep every game played, its recording and results, in\n"
        "${XDG_DATA_HOME:-~/.local/share}/warptrail/games (the last 500 games; a run quit at the title is\n"
        "not kept). A line 'keep-games = no' in ${XDG_CONFIG_HOME:-~/.config}/warptrail/settings stops it.\n"
        "\nIn a terminal Ctrl+Q quits at once, as closing the window does (status 0; the PC's Ctrl+Q, a\n"
        "hyperspace jump in play, is given up for it). A terminal has no Break or Pause key: there Ctrl+\\\n"
        "is the PC's Break, Ctrl+S is Pause, Ctrl+Z suspends.\n";
    return text;
}

}  // namespace warptrail
