// The script reader on any text: no crash, no undefined behaviour, no overflow of the clock. A script it
// accepts has its keys in time order, none before time 0; a refused one names a line and column that exist.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "platform/headless/headless_host.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace warptrail;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = parse_script(text);
    if (const auto* events = std::get_if<std::vector<ScriptEvent>>(&parsed)) {
        std::int64_t previous = 0;
        for (const ScriptEvent& event : *events) {
            if (event.at_ns < previous) std::abort();
            previous = event.at_ns;
        }
    } else {
        const ScriptError& error = std::get<ScriptError>(parsed);
        if (error.line < 1 || error.column < 1 || error.message.empty()) std::abort();
        if (static_cast<std::size_t>(error.line) > size + 1) std::abort();
    }
    if (const auto ns = parse_milliseconds(text); ns && *ns < 0) std::abort();
    return 0;
}
