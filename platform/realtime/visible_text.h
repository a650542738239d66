// SPDX-License-Identifier: MIT
// Text from outside the program (SDL's messages, folder names from the environment) made safe to print: a
// control byte in it could steer the terminal.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace warptrail {

// The text with every control byte written as \xNN; other bytes (UTF-8 included) as they are.
inline std::string visible_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace warptrail
