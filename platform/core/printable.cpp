// SPDX-License-Identifier: MIT
#include "platform/core/printable.h"

#include <cstdio>

namespace warptrail {

std::string printable(std::string_view text, std::size_t max_bytes) {
    const bool cut = text.size() > max_bytes;
    // The limit counts input bytes; escapes can make the result up to four times longer.
    if (cut) text = text.substr(0, max_bytes);
    std::string out;
    out.reserve(text.size() + 3);
    for (const char c : text) {
        // Without the cast, bytes above 127 could be negative and print as more than two digits.
        const auto code = static_cast<unsigned char>(c);
        if (code >= 32 && code < 127) {
            out += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(code));
            out += escaped;
        }
    }
    if (cut) out += "...";
    return out;
}

}  // namespace warptrail
