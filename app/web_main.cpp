// Program entry in the browser: the page's backend, then the same program as everywhere else.
#include <emscripten.h>

#include "app/run_program.h"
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
// clang-format on

}  // namespace

int main() {
    warptrail::WebConfig config;
    config.trace_tones = wt_page_wants_trace() != 0;
    if (const int hundredths = wt_page_clock_hundredths(); hundredths >= 0)
        config.clock_hundredths = hundredths;
    warptrail::WebHost host(config);
    return warptrail::run_program(host);
}
