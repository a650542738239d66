// Program entry in the browser: the page's backend, then the same program as everywhere else.
#include <emscripten.h>

#include "app/run_program.h"
#include "platform/web/web_host.h"

namespace {

// Options from the page's address: "?trace" hands every tone to the page (figures and tests).
EM_JS(int, wt_page_wants_trace, (), { return /[?&]trace\b/.test(location.search) ? 1 : 0; });

}  // namespace

int main() {
    warptrail::WebConfig config;
    config.trace_tones = wt_page_wants_trace() != 0;
    warptrail::WebHost host(config);
    return warptrail::run_program(host);
}
