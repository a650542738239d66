// The headless backend from the command line: the script file read and checked before anything runs.
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "app/backends.h"
#include "platform/headless/headless_host.h"
#include "platform/headless/printable.h"

namespace warptrail {

std::unique_ptr<Host> make_headless_backend(const Options& options, std::string& error) {
    std::vector<ScriptEvent> script;
    if (!options.script_path.empty()) {
        std::string why;
        const std::optional<std::string> text = read_script_file(options.script_path, why);
        if (!text) {
            error = "cannot read the script '" + printable(options.script_path) + "': " + why;
            return nullptr;
        }
        auto parsed = parse_script(*text);
        if (const auto* bad = std::get_if<ScriptError>(&parsed)) {
            error = printable(options.script_path) + ":" + std::to_string(bad->line) + ":" +
                    std::to_string(bad->column) + ": " + bad->message;
            return nullptr;
        }
        script = std::get<std::vector<ScriptEvent>>(std::move(parsed));
    }

    HeadlessConfig config;
    config.count_ns = options.count_us * 1000;
    config.clock = options.clock;
    config.stop_at_ns = options.stop_at_ns;
    config.screenshot_path = options.screenshot_path;
    config.pixels_path = options.pixels_path;
    config.text_path = options.text_path;
    config.trace_path = options.trace_path;
    config.keep_trace = false;  // the trace file gets the lines as they come
    return std::make_unique<HeadlessHost>(std::move(config), std::move(script));
}

}  // namespace warptrail
