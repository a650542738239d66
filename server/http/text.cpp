// SPDX-License-Identifier: MIT
#include "server/http/text.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>

#include "server/core/game_record.h"
#include "text/printable.h"
#include "text/text_codec.h"

namespace warptrail::server {

std::string escape_html(std::string_view text) {
    std::string out;
    // The text is made printable before it is escaped, so the references added below are not
    // themselves altered. Raising the limit to the largest size lifts kFirstLine's own bound on
    // length.
    for (const char c : printable(text, kFirstLine.at_most(std::numeric_limits<std::size_t>::max()))) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// 32 characters are more than the shortest form of a float can need, so the conversion's error
// code is not tested.
std::string float_text(float value) {
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

namespace {

std::string utc_text(std::int64_t unix_ms, const char* format) {
    // Rounds down to the second before 1970 too, where plain division would round towards zero: -1
    // ms gives -1000 / 1000 = -1, the last second of 1969.
    const std::time_t seconds =
        static_cast<std::time_t>(unix_ms >= 0 ? unix_ms / 1000 : (unix_ms - 999) / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    std::array<char, 32> buffer{};
    // strftime returns the length it wrote, which sizes the string. The longest format here needs
    // 20 characters.
    return std::string(buffer.data(), std::strftime(buffer.data(), buffer.size(), format, &parts));
}

}  // namespace

std::string iso_utc(std::int64_t unix_ms) { return utc_text(unix_ms, "%Y-%m-%dT%H:%M:%SZ"); }

std::string iso_date(std::int64_t unix_ms) { return utc_text(unix_ms, "%Y-%m-%d"); }

std::string utc_hh_mm(std::int64_t unix_ms) { return utc_text(unix_ms, "%H:%M"); }

}  // namespace warptrail::server
