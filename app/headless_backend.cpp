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

    return std::make_unique<HeadlessHost>(options.headless, std::move(script));
}

}  // namespace warptrail
