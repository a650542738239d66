// SPDX-License-Identifier: MIT
// A player's name as the board takes it (checked_name) and as names are compared and claimed (name_key): one
// rule for the server and for the program that submits to it, so both agree on what a name is.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace warptrail {

// The name sent with a submission: trimmed of spaces, tabs and line ends at both ends, well-formed UTF-8
// without control characters, normalised to NFC (so names that look alike compare alike), then at most
// kMaxNameChars code points; not only characters that show nothing (format and other default-ignorable
// characters, such as zero-width spaces), and at most kMaxMarksPerChar combining marks on a character (a
// stack draws over the rows around it). None (with the reason) when not; "" for a name of blanks only.
inline constexpr std::size_t kMaxNameChars = 12;
inline constexpr std::size_t kMaxMarksPerChar = 2;
std::optional<std::string> checked_name(std::string_view raw, std::string& error);

// The name as names are compared and claimed: a checked name (above) case-folded, in NFC ("ZOË", "zoë" and
// "Zoe\u0308" are one name).
std::string name_key(std::string_view name);

}  // namespace warptrail
