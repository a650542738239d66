#include "server/http/text.h"

#include <array>
#include <charconv>
#include <ctime>
#include <limits>

#include "server/core/game_record.h"

namespace warptrail::server {
namespace {

// One code point decoded from the front of `bytes`: its value and length, or none for malformed UTF-8
// (overlong forms, surrogates, beyond U+10FFFF, a cut sequence); `length` is then the bytes to skip (1).
struct Decoded final {
    std::optional<char32_t> code_point;
    std::size_t length = 1;
};

Decoded decode_front(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t value = 0;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return {};
    }
    if (bytes.size() < length) return {};
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[i]);
        if ((next & 0xC0) != 0x80) return {};
        value = (value << 6) | (next & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
    return {value, length};
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string escape_html(std::string_view text) {
    std::string out;
    for (const char c : plain_line(text, std::numeric_limits<std::size_t>::max())) {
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
        const Decoded decoded = decode_front(rest);
        if (!decoded.code_point) {
            error = "the name is not valid UTF-8";
            return std::nullopt;
        }
        if (is_control(*decoded.code_point)) {
            error = "the name holds a control character";
            return std::nullopt;
        }
        rest.remove_prefix(decoded.length);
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
