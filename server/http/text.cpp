// SPDX-License-Identifier: MIT
#include "server/http/text.h"

#include <array>
#include <charconv>
#include <ctime>
#include <limits>

#include "platform/core/printable.h"
#include "platform/core/text_codec.h"
#include "server/core/game_record.h"

namespace warptrail::server {
namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string escape_html(std::string_view text) {
    std::string out;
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

std::optional<std::string> checked_name(std::string_view raw, std::string& error) {
    constexpr std::string_view kSpace = " \t\r\n";
    const std::size_t first = raw.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return std::string();
    const std::string_view name = raw.substr(first, raw.find_last_not_of(kSpace) - first + 1);
    std::size_t count = 0;
    for (std::string_view rest = name; !rest.empty(); ++count) {
        const Utf8Char read = decode_utf8(rest);
        if (!is_well_formed(read)) {
            error = "the name is not valid UTF-8";
            return std::nullopt;
        }
        if (is_control(read.ch)) {
            error = "the name holds a control character";
            return std::nullopt;
        }
        rest.remove_prefix(read.used);
    }
    if (count > kMaxNameChars) {
        error = "the name is longer than " + std::to_string(kMaxNameChars) + " characters";
        return std::nullopt;
    }
    return std::string(name);
}

std::string float_text(float value) {
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

namespace {

std::string utc_text(std::int64_t unix_ms, const char* format) {
    const std::time_t seconds =
        static_cast<std::time_t>(unix_ms >= 0 ? unix_ms / 1000 : (unix_ms - 999) / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    std::array<char, 32> buffer{};
    return std::string(buffer.data(), std::strftime(buffer.data(), buffer.size(), format, &parts));
}

}  // namespace

std::string iso_utc(std::int64_t unix_ms) { return utc_text(unix_ms, "%Y-%m-%dT%H:%M:%SZ"); }

std::string iso_date(std::int64_t unix_ms) { return utc_text(unix_ms, "%Y-%m-%d"); }

}  // namespace warptrail::server
