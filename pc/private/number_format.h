// SPDX-License-Identifier: MIT
// The number format of printed numbers and the readers of typed numbers and texts.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace warptrail {

// " 77", "-5", " .5", " 1E+07": sign place, at most 7 significant digits. The trailing blank is not included.
std::string format_number(float value);

// format_number's text of a whole number of at most seven digits (every score), written into `out` without
// a string: its length (at most 8, which leaves room for a printed item's blank), or 0 for any other value
// (which only format_number prints).
using WholeNumberText = std::array<char, 9>;
std::size_t format_whole_number(float value, WholeNumberText& out);

enum class ParseStatus { Ok, Redo, Overflow };

struct ParsedNumber {
    ParseStatus status = ParseStatus::Redo;
    float value = 0.0f;
};

// A typed line read as one number: blanks ignored anywhere, sign, point, E/D exponent, &H hex, &O / & octal,
// a type mark; an empty line is 0.
ParsedNumber parse_number(std::string_view line);

struct ParsedText {
    bool ok = false;
    std::string text;
};

// A typed line read as one text item: quoted, or up to a comma with trailing blanks dropped.
ParsedText parse_text(std::string_view line);

}  // namespace warptrail
