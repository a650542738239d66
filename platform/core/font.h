// The 8x8 character glyphs drawn into text cells of the graphics screen, and the PC character set's Unicode
// names for text dumps.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace warptrail {

using Glyph = std::array<std::uint8_t, 8>;  // rows top to bottom; bit 7 is the leftmost pixel

// Glyph of a PC character code. Codes without a drawing of their own get a visible placeholder.
const Glyph& glyph(std::uint8_t code);

// The character whose glyph is exactly these rows, if any (a blank cell is the space).
std::optional<std::uint8_t> recognise_glyph(const Glyph& rows);

// UTF-8 text of a PC character code (code page 437).
std::string cp437_to_utf8(std::uint8_t code);

}  // namespace warptrail
