// SPDX-License-Identifier: MIT
// The headless backend from the command line: the virtual clock and the keys of the script main read.
#include <memory>
#include <utility>
#include <vector>

#include "app/backends.h"
#include "backends/headless/headless_host.h"

namespace warptrail {

Result<std::unique_ptr<Host>> make_headless_backend(const RunConfig& run, const HeadlessOptions& own) {
    HeadlessConfig config;
    config.count_ns = run.realtime.count_ns;
    config.clock = run.realtime.clock.value_or(kDefaultClock);
    config.stop_at_ns = own.stop_at_ns;
    std::vector<ScriptEvent> events;
    if (run.keys) {
        // The game's rules and where a recording ends come with the script.
        config.format = run.keys->rules_format();
        config.script_end = run.keys->end;
        events = run.keys->events;
    }
    return std::unique_ptr<Host>(std::make_unique<HeadlessHost>(std::move(config), std::move(events)));
}

}  // namespace warptrail
