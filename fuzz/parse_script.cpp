// SPDX-License-Identifier: MIT
// The script reader on any text: no crash, no undefined behaviour, no overflow of the clock. A script it
// accepts has its keys in time order, none before time 0, and a format-2 end not before its last key; a
// refused one names a line and column that exist.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "formats/script/script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace warptrail;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = read_script(text);
    if (const auto* script = std::get_if<ScriptFile>(&parsed)) {
        std::int64_t previous = 0;
        for (const ScriptEvent& event : script->events) {
            if (event.at_ns < previous) std::abort();
            previous = event.at_ns;
        }
        if ((script->format == 2) != script->end.has_value()) std::abort();
        if (script->end && script->end->at_ns < previous) std::abort();
    } else {
        const ScriptError& error = std::get<ScriptError>(parsed);
        if (error.line < 1 || error.column < 1 || error.message.empty()) std::abort();
        if (static_cast<std::size_t>(error.line) > size + 1) std::abort();
    }
    if (const auto ns = parse_milliseconds(text); ns && *ns < 0) std::abort();
    return 0;
}
