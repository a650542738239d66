// SPDX-License-Identifier: MIT
// The PC's text as Unicode: the character set (code page 437) both ways, and UTF-8 both ways. The one place
// that knows either; fonts, pictures, terminals, windows and the browser page all go through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace warptrail {

// The Unicode character a PC character code shows as (code page 437, with the glyphs of the control codes).
// Code 0 shows as a blank on the PC, so it is U+0020 here; every other code has a character of its own.
char32_t unicode_of_pc_char(std::uint8_t code);

// The PC character code that types a Unicode character: the printable ASCII characters (U+0020..U+007E) as
// themselves, and the characters of codes 128..255. Nothing for control characters, for the glyphs of the
// control codes and of code 127 (they are drawn, not typed), and for characters the set lacks.
std::optional<std::uint8_t> pc_char_of_unicode(char32_t c);

// UTF-8 of a character up to U+1FFFFF appended to `out` (1 to 4 bytes). Surrogates are not refused: the
// callers hand on characters they decoded or took from the code page.
void append_utf8(std::string& out, char32_t c);
std::string utf8_of(char32_t c);

// UTF-8 text of a PC character code.
std::string cp437_to_utf8(std::uint8_t code);

// One UTF-8 sequence read from the front of some bytes.
struct Utf8Char {
    enum class Status : std::uint8_t {
        Complete,   // `ch` is the character, `used` its length (1..4)
        Truncated,  // the bytes end inside a sequence: `used` is all of them; more bytes may complete it
        Invalid,    // not UTF-8: `used` bytes (at least 1) are to be dropped, the rest may start a character
    };
    Status status = Status::Invalid;
    char32_t ch = 0;
    std::size_t used = 0;
    friend bool operator==(const Utf8Char&, const Utf8Char&) = default;
};
// `bytes` must not be empty. A lead byte that starts no sequence is Invalid with used 1; a lead byte followed
// by a byte that does not continue it is Invalid with used up to that byte. Overlong forms are not refused:
// what they decode to is a character like any other (a control character, which callers drop).
Utf8Char decode_utf8(std::string_view bytes);
// Whether a read is a whole, well-formed character: Complete, in its shortest form, not a surrogate, not past
// U+10FFFF. Text from outside that is kept or shown as given (a server's names) asks this too, since a longer
// form ("\xc0\xbc" for '<') is how a character is slipped past a filter.
bool is_well_formed(const Utf8Char& read);

// The one character `text` holds, when it is exactly one whole UTF-8 sequence; nothing otherwise.
std::optional<char32_t> single_char_of_utf8(std::string_view text);

// UTF-8 text as PC character codes: each character that pc_char_of_unicode knows; control characters,
// characters the set lacks and broken sequences are left out.
std::vector<std::uint8_t> pc_chars_from_utf8(std::string_view text);

// The number of characters in UTF-8 text (a broken sequence counts as one character per dropped run).
std::size_t utf8_length(std::string_view text);

}  // namespace warptrail
