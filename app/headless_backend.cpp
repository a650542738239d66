// The headless backend from the command line: the script file read and checked before anything runs.
#include <string>
#include <utility>

#include "app/backends.h"
#include "platform/headless/headless_host.h"

namespace warptrail {

std::unique_ptr<Host> make_headless_backend(const Options& options, std::string& error) {
    // The program has read the script already (its first line may set options); a caller that has not gets
    // it read here the same way.
    if (!options.script && !options.script_path.empty()) {
        Options loaded = options;
        if (!load_script_options(loaded, error)) return nullptr;
        return make_headless_backend(loaded, error);
    }
    std::vector<ScriptEvent> script;
    if (options.script) script = options.script->events;
    return std::make_unique<HeadlessHost>(options.headless, std::move(script));
}

}  // namespace warptrail
