// SPDX-License-Identifier: MIT
// The 8x8 character glyphs drawn into text cells of the graphics screen. What each code is in Unicode is the
// text codec's (text_codec.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace warptrail {

using Glyph = std::array<std::uint8_t, 8>;  // rows top to bottom; bit 7 is the leftmost pixel

// Glyph of a PC character code: every code has its own, distinct from all others, but 0, 32 and 255, which
// are blank as on the PC.
const Glyph& glyph(std::uint8_t code);

// The character whose glyph is exactly these rows, if any (a blank cell is the space). Cheap: a binary
// search.
std::optional<std::uint8_t> recognise_glyph(const Glyph& rows);

// The character whose glyph shows as `ink` where graphics drawn over it hide the pixels of `covered` (an arc
// across a letter): the glyph holds every ink pixel, and its other pixels are all covered. Of several, the
// one that claims the fewest covered pixels; none unless at least half of its pixels are seen, and none for
// no ink at all. Where nothing is covered, as recognise_glyph. Slower: a scan of every glyph.
std::optional<std::uint8_t> recognise_covered_glyph(const Glyph& ink, const Glyph& covered);

}  // namespace warptrail
