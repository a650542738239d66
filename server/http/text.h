// SPDX-License-Identifier: MIT
// Text that came from a client or a player, made safe to show: HTML escaping, control bytes and broken UTF-8
// replaced, and the rule for the name sent with a submission. Numbers and moments as the answers write them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "names/player_name.h"

namespace warptrail::server {

// The text's first line made printable (printable's kFirstLine: control characters dropped, broken UTF-8 as
// U+FFFD) and escaped for HTML text and attribute values: & < > " ' as character references.
std::string escape_html(std::string_view text);

// The name's rule and its compared form (names/player_name.h), shared with the program that submits.
using warptrail::checked_name;
using warptrail::kMaxMarksPerChar;
using warptrail::kMaxNameChars;
using warptrail::name_key;

// A game's float as the shortest text that reads back to the same float ("140", "2.5").
std::string float_text(float value);

// A moment as ISO 8601 UTC to the second: "2026-12-17T10:00:00Z".
std::string iso_utc(std::int64_t unix_ms);
// The date alone, "2026-12-17".
std::string iso_date(std::int64_t unix_ms);
// The time of day alone, "10:00".
std::string utc_hh_mm(std::int64_t unix_ms);

}  // namespace warptrail::server
