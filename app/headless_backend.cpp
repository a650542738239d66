// SPDX-License-Identifier: MIT
// The headless backend from the command line: the script file read and checked before anything runs.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/backends.h"
#include "platform/headless/headless_host.h"

namespace warptrail {

std::unique_ptr<Host> make_headless_backend(const Options& options, std::string& error) {
    // The program has read the script already (its first line may set options); a caller that has not gets
    // it read here.
    std::shared_ptr<const ScriptFile> script = options.script;
    if (!script && !options.script_path.empty()) {
        std::optional<ScriptFile> read = load_script(options.script_path, "script", error);
        if (!read) return nullptr;
        script = std::make_shared<const ScriptFile>(std::move(*read));
    }
    HeadlessConfig config = options.headless;
    std::vector<ScriptEvent> events;
    if (script) {
        // The game's rules and where a recording ends come with the script.
        config.format = script->rules_format();
        config.script_end = script->end;
        events = script->events;
    }
    return std::make_unique<HeadlessHost>(std::move(config), std::move(events));
}

}  // namespace warptrail
