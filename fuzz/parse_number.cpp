// SPDX-License-Identifier: MIT
// The number reader on any typed line: no crash, no undefined behaviour, and what it accepts is a finite
// number. Every number it accepts, printed in the number format, reads back as the same number to the
// seven digits the format keeps.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pc/private/number_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace warptrail;
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const ParsedNumber parsed = parse_number(line);
    if (parsed.status != ParseStatus::Ok) return 0;
    if (!std::isfinite(parsed.value)) std::abort();

    const ParsedNumber again = parse_number(format_number(parsed.value));
    if (again.status != ParseStatus::Ok) std::abort();
    if (std::fabs(parsed.value) >= 1e-30f) {
        const float relative = std::fabs(again.value - parsed.value) / std::fabs(parsed.value);
        if (relative > 1e-6f) std::abort();
    }
    return 0;
}
