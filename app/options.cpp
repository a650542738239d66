#include "app/options.h"

#include <array>
#include <charconv>
#include <fstream>
#include <string_view>

#include "platform/headless/headless_host.h"
#include "platform/headless/printable.h"

namespace warptrail {

namespace {

constexpr std::int64_t kMaxCountUs = 10'000'000;  // ten seconds a count is already absurd
constexpr int kMaxScale = 16;

// Applies an option's value; returns what is wrong with it, or nothing.
using Apply = std::string (*)(Options&, std::string_view value);

struct OptionEntry {
    std::string_view name;      // without the leading "--"
    std::string_view argument;  // empty for a switch
    bool headless_only = false;
    std::string_view help;
    Apply apply = nullptr;
};

std::optional<std::int64_t> parse_whole(std::string_view text, std::int64_t low, std::int64_t high) {
    std::int64_t value = 0;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (status != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

std::string quoted(std::string_view value) { return "'" + printable(value) + "'"; }

// "0.25" to "16" (at most three decimals) as thousandths.
std::optional<int> parse_speed(std::string_view text) {
    std::int64_t permille = 0;
    std::size_t pos = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos < 3; ++pos) {
        permille = permille * 10 + (text[pos] - '0');
    }
    if (pos == 0) return std::nullopt;
    permille *= 1000;
    if (pos < text.size() && text[pos] == '.') {
        int scale = 100;
        for (++pos; pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && scale > 0; ++pos) {
            permille += (text[pos] - '0') * scale;
            scale /= 10;
        }
    }
    if (pos != text.size() || permille < 250 || permille > 16000) return std::nullopt;
    return static_cast<int>(permille);
}

constexpr std::array<OptionEntry, 19> kOptions{{
    {"headless", "", false, "run without window or sound: virtual clock, keys from --script",
     [](Options& o, std::string_view) {
         o.backend = BackendKind::Headless;
         return std::string();
     }},
    {"script", "FILE", true, "keys to type, one 'TIME KEY...' line each (docs/time-model.md)",
     [](Options& o, std::string_view v) {
         o.script_path = v;
         return std::string();
     }},
    {"clock", "HH:MM:SS.hh", false, "time of day when the run starts (headless default 12:00:00.00)",
     [](Options& o, std::string_view v) {
         const std::optional<WallClock> clock = parse_clock(std::string(v));
         if (!clock) return "bad time of day " + quoted(v) + " for --clock: expected HH:MM:SS.hh";
         o.headless.clock = *clock;
         o.window.recording.clock = *clock;
         return std::string();
     }},
    {"record", "FILE", false, "write the keys of the game as a script that replays it exactly",
     [](Options& o, std::string_view v) {
         o.window.recording.record_path = v;
         return std::string();
     }},
    {"replay", "FILE", false, "play a recording in real time (Esc ends it, Pause pauses it)",
     [](Options& o, std::string_view v) {
         o.window.recording.replay_path = v;
         return std::string();
     }},
    {"speed", "X", false, "pace of --replay, 0.25 to 16 (default 1)",
     [](Options& o, std::string_view v) {
         const std::optional<int> permille = parse_speed(v);
         if (!permille) return "bad speed " + quoted(v) + " for --speed: expected 0.25 to 16";
         o.window.recording.speed_permille = *permille;
         return std::string();
     }},
    {"count-us", "N", false, "microseconds of one count of the game's delay (default 1000)",
     [](Options& o, std::string_view v) {
         const auto count = parse_whole(v, 0, kMaxCountUs);
         if (!count) return "bad number " + quoted(v) + " for --count-us: expected 0 to 10000000";
         o.headless.count_ns = *count * 1000;
         o.window.count_ns = *count * 1000;
         return std::string();
     }},
    {"stop-at", "MS", true, "end the run at this virtual time in milliseconds",
     [](Options& o, std::string_view v) {
         const auto at_ns = parse_milliseconds(v);
         if (!at_ns) return "bad time " + quoted(v) + " for --stop-at: expected milliseconds such as 1500.25";
         o.headless.stop_at_ns = *at_ns;
         return std::string();
     }},
    {"screenshot", "F.png", true, "at the end, save the screen as shown",
     [](Options& o, std::string_view v) {
         o.headless.screenshot_path = v;
         return std::string();
     }},
    {"pixels", "F.pgm", true, "at the end, save the colour numbers of the graphics screen",
     [](Options& o, std::string_view v) {
         o.headless.pixels_path = v;
         return std::string();
     }},
    {"text", "F.txt", true, "at the end, save the 25 text rows",
     [](Options& o, std::string_view v) {
         o.headless.text_path = v;
         return std::string();
     }},
    {"trace", "F.txt", true, "save the tones, keys taken and the end of the run, as the run goes",
     [](Options& o, std::string_view v) {
         o.headless.trace_path = v;
         return std::string();
     }},
    {"scale", "N", false, "window pixels per screen pixel (default: the largest that fits)",
     [](Options& o, std::string_view v) {
         const auto scale = parse_whole(v, 1, kMaxScale);
         if (!scale) return "bad number " + quoted(v) + " for --scale: expected 1 to 16";
         o.window.scale = static_cast<int>(*scale);
         return std::string();
     }},
    {"fullscreen", "", false, "fill the screen",
     [](Options& o, std::string_view) {
         o.window.fullscreen = true;
         return std::string();
     }},
    {"no-aspect", "", false, "square pixels instead of the monitor's 4:3 picture",
     [](Options& o, std::string_view) {
         o.window.square_pixels = true;
         return std::string();
     }},
    {"mute", "", false, "no sound (the game keeps its pace)",
     [](Options& o, std::string_view) {
         o.window.mute = true;
         return std::string();
     }},
    {"verbose", "", false, "report the window and sound devices on stderr",
     [](Options& o, std::string_view) {
         o.window.verbose = true;
         return std::string();
     }},
    {"help", "", false, "show this list and exit",
     [](Options& o, std::string_view) {
         o.help = true;
         return std::string();
     }},
    {"version", "", false, "show the version and exit",
     [](Options& o, std::string_view) {
         o.version = true;
         return std::string();
     }},
}};

const OptionEntry* find_option(std::string_view name) {
    for (const OptionEntry& option : kOptions) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

bool two_digits(std::string_view text, std::size_t at, int high, int& value) {
    if (at + 2 > text.size()) return false;
    const char a = text[at];
    const char b = text[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return false;
    value = (a - '0') * 10 + (b - '0');
    return value <= high;
}

}  // namespace

std::optional<WallClock> parse_clock(const std::string& text) {
    WallClock clock;
    const bool fits = (text.size() == 8 || (text.size() == 11 && text[8] == '.')) && text[2] == ':' &&
                      text[5] == ':' && two_digits(text, 0, 23, clock.hours) &&
                      two_digits(text, 3, 59, clock.minutes) && two_digits(text, 6, 59, clock.seconds) &&
                      (text.size() == 8 || two_digits(text, 9, 99, clock.hundredths));
    if (!fits) return std::nullopt;
    return clock;
}

ParseResult parse_options(const std::vector<std::string>& args) {
    ParseResult result;
    const OptionEntry* headless_option = nullptr;  // the first one given, for the message
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "-h") {
            result.options.help = true;
            continue;
        }
        if (!arg.starts_with("--")) {
            result.error = "unexpected argument " + quoted(arg) + " (options start with --)";
            return result;
        }
        const std::size_t equals = arg.find('=');
        const std::string_view name = arg.substr(2, equals == std::string_view::npos ? arg.npos : equals - 2);
        const OptionEntry* option = find_option(name);
        if (option == nullptr) {
            result.error = "unknown option " + quoted(arg.substr(0, equals));
            return result;
        }
        std::string_view value;
        if (option->argument.empty()) {
            if (equals != std::string_view::npos) {
                result.error = "option --" + std::string(option->name) + " takes no value";
                return result;
            }
        } else if (equals != std::string_view::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size() && !std::string_view(args[i + 1]).starts_with("--")) {
            value = args[++i];
        }
        if (!option->argument.empty() && value.empty()) {
            result.error =
                "option --" + std::string(option->name) + " needs a value: " + std::string(option->argument);
            return result;
        }
        if (std::string error = option->apply(result.options, value); !error.empty()) {
            result.error = std::move(error);
            return result;
        }
        if (option->headless_only && headless_option == nullptr) headless_option = option;
    }
    // A script or an output file without --headless would be silently ignored by the window.
    if (headless_option != nullptr && result.options.backend != BackendKind::Headless) {
        result.error = "option --" + std::string(headless_option->name) + " works only with --headless";
    }
    const RecordingConfig& recording = result.options.window.recording;
    if (result.options.backend == BackendKind::Headless &&
        (!recording.record_path.empty() || !recording.replay_path.empty())) {
        result.error =
            "--record and --replay are for play in real time; a headless run replays with --script";
    } else if (recording.speed_permille != 1000 && recording.replay_path.empty()) {
        result.error = "option --speed works only with --replay";
    }
    return result;
}

std::vector<std::string> recording_options(const Options& options) {
    const std::string& path =
        !options.script_path.empty() ? options.script_path : options.window.recording.replay_path;
    if (path.empty()) return {};
    std::ifstream in(path, std::ios::binary);
    std::string first_line;
    if (!in || !std::getline(in, first_line)) return {};
    return header_options(first_line);
}

std::string usage_text() {
    std::string text = "usage: warptrail [options]\n\noptions:\n";
    for (const OptionEntry& option : kOptions) {
        std::string left = "  --" + std::string(option.name);
        if (!option.argument.empty()) left += " " + std::string(option.argument);
        if (left.size() < 26) left.resize(26, ' ');
        text += left + " " + std::string(option.help) + "\n";
    }
    text +=
        "\nValues may also be given as --option=value.\n"
        "\nExit status: 0 after a normal end (or a used-up script, or the stop time); 1 after a fatal error\n"
        "or Ctrl-Break; 2 for a bad command line or script; 3 when an output file could not be written\n"
        "(the message says why). Stopped by SIGINT or SIGTERM, the program first writes its outputs and\n"
        "then ends by that signal (status 130 or 143 in a shell).\n";
    return text;
}

}  // namespace warptrail
