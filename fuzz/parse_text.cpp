// SPDX-License-Identifier: MIT
// The text reader on any typed line: no crash, no undefined behaviour; a refused line leaves no text, and an
// accepted text is never longer than the line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pc/private/number_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace warptrail;
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const ParsedText parsed = parse_text(line);
    if (!parsed.ok && !parsed.text.empty()) std::abort();
    if (parsed.text.size() > line.size()) std::abort();
    return 0;
}
