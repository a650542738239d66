// SPDX-License-Identifier: MIT
// Text that came from a client or a player, made safe to show: HTML escaping, control bytes and broken UTF-8
// replaced, and the rule for the name sent with a submission. Numbers and moments as the answers write them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace warptrail::server {

// The text's first line made printable (printable's kFirstLine: control characters dropped, broken UTF-8 as
// U+FFFD) and escaped for HTML text and attribute values: & < > " ' as character references.
std::string escape_html(std::string_view text);

// The name sent with a submission: trimmed of spaces, tabs and line ends at both ends, well-formed UTF-8
// without control characters, normalised to NFC (so names that look alike compare alike), then at most
// kMaxNameChars code points; not only characters that show nothing (format and other default-ignorable
// characters, such as zero-width spaces), and at most kMaxMarksPerChar combining marks on a character (a
// stack draws over the rows around it). None (with the reason) when not.
inline constexpr std::size_t kMaxNameChars = 12;
inline constexpr std::size_t kMaxMarksPerChar = 2;
std::optional<std::string> checked_name(std::string_view raw, std::string& error);

// The name as names are compared and claimed: a checked name (above) case-folded, in NFC ("ZOË", "zoë" and
// "Zoe\u0308" are one name).
std::string name_key(std::string_view name);

// A game's float as the shortest text that reads back to the same float ("140", "2.5").
std::string float_text(float value);

// A moment as ISO 8601 UTC to the second: "2026-12-17T10:00:00Z".
std::string iso_utc(std::int64_t unix_ms);
// The date alone, "2026-12-17".
std::string iso_date(std::int64_t unix_ms);
// The time of day alone, "10:00".
std::string utc_hh_mm(std::int64_t unix_ms);

}  // namespace warptrail::server
