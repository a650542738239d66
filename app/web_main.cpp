// Program entry in the browser: the page's backend, then the same program as everywhere else.
#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/run_program.h"
#include "platform/headless/headless_host.h"
#include "platform/headless/printable.h"
#include "platform/web/web_host.h"

namespace {

// Options from the page's address, for figures and tests: "trace" hands every tone to the page;
// "clock=HH:MM:SS" (or HH:MM:SS.hh) starts the time of day there, so the game's seed and playfield are those
// of a headless run with the same --clock. (No backslashes in here: the text passes through C strings.)
// clang-format off
EM_JS(int, wt_page_wants_trace, (), { return new URLSearchParams(location.search).has('trace') ? 1 : 0; });
EM_JS(int, wt_page_clock_hundredths, (), {
    var text = new URLSearchParams(location.search).get('clock');
    if (!text) return -1;
    var parts = text.split(':');
    if (parts.length !== 3) return -1;
    var h = Number(parts[0]), m = Number(parts[1]), s = Number(parts[2]);
    if (!(h >= 0 && h < 24 && m >= 0 && m < 60 && s >= 0 && s < 60)) return -1;
    if (!Number.isInteger(h) || !Number.isInteger(m)) return -1;
    return Math.round(((h * 60 + m) * 60 + s) * 100);
});
// A recording the page was given to replay (a file picked or dropped, kept over the reload that starts the
// film); taken once. Null when there is none.
EM_JS(char*, wt_page_take_replay, (), {
    var text = null;
    try {
        text = sessionStorage.getItem('warptrail-replay');
        sessionStorage.removeItem('warptrail-replay');
    } catch (e) {
        return 0;
    }
    return text === null ? 0 : stringToNewUTF8(text);
});
// clang-format on

}  // namespace

int main() {
    using namespace warptrail;
    WebConfig config;
    config.trace_tones = wt_page_wants_trace() != 0;
    if (const int hundredths = wt_page_clock_hundredths(); hundredths >= 0)
        config.clock_hundredths = hundredths;

    // A film: its keys, and the time of day and count its first line carries.
    std::optional<std::vector<RecordedKey>> film;
    if (char* text = wt_page_take_replay()) {
        const std::string recording(text);
        std::free(text);
        auto parsed = parse_script(recording);
        if (const auto* bad = std::get_if<ScriptError>(&parsed)) {
            std::fprintf(stderr, "warptrail: not a recording: line %d, column %d: %s\n", bad->line,
                         bad->column, printable(bad->message).c_str());
        } else {
            film.emplace();
            for (const ScriptEvent& event : std::get<std::vector<ScriptEvent>>(parsed))
                film->push_back(RecordedKey{event.at_ns, event.key, event.is_break});
            const std::vector<std::string> options = header_options(recording);
            for (std::size_t i = 0; i + 1 < options.size(); i += 2) {
                int h = 0, m = 0, sec = 0, cs = 0;
                if (options[i] == "--clock" &&
                    std::sscanf(options[i + 1].c_str(), "%2d:%2d:%2d.%2d", &h, &m, &sec, &cs) == 4 &&
                    h >= 0 && h < 24 && m >= 0 && m < 60 && sec >= 0 && sec < 60 && cs >= 0 && cs < 100) {
                    config.clock_hundredths = ((h * 60 + m) * 60 + sec) * 100 + cs;
                } else if (options[i] == "--count-us") {
                    const long long count_us = std::atoll(options[i + 1].c_str());
                    if (count_us >= 0 && count_us <= 10'000'000) config.count_ns = count_us * 1000;
                }
            }
        }
    }
    WebHost host(config);
    if (film) host.replay(std::move(*film));
    return run_program(host);
}
