// SPDX-License-Identifier: MIT
// The character glyphs of the graphics screen: the printable ASCII characters drawn for this program, every
// other PC code from font_pc_glyphs.inc (scripts/make-font).
#include "pc/font.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <string_view>
#include <utility>

namespace warptrail {
namespace {

// The printable characters 32..126, twelve to a block, in code order. '#' is ink, '.' is paper. Each glyph is
// five pixels wide and sits one pixel in from the left of its cell, so neighbours keep a gap of three;
// capitals use rows 0..6, and row 7 is left for descenders.
constexpr std::uint8_t kFirstDrawn = 32;
constexpr int kGlyphsPerBlock = 12;
constexpr int kArtWidth = 5;
constexpr int kArtLeft = 1;  // pixel column of the art's first column

// clang-format off
constexpr std::string_view kSheet[] = {
    //  sp     !     "     #     $     %     &     '     (     )     *     +
    "..... ..#.. .#.#. .#.#. ..#.. ##... .##.. ..#.. ...#. .#... ..... .....",
    "..... ..#.. .#.#. .#.#. .#### ##..# #..#. ..#.. ..#.. ..#.. ..#.. ..#..",
    "..... ..#.. ..... ##### #.#.. ...#. #.#.. .#... .#... ...#. #.#.# ..#..",
    "..... ..#.. ..... .#.#. .###. ..#.. .#... ..... .#... ...#. .###. #####",
    "..... ..#.. ..... ##### ..#.# .#... #.#.# ..... .#... ...#. #.#.# ..#..",
    "..... ..... ..... .#.#. ####. #..## #..#. ..... ..#.. ..#.. ..#.. ..#..",
    "..... ..#.. ..... .#.#. ..#.. ...## .##.# ..... ...#. .#... ..... .....",
    "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... .....",
    //   ,     -     .     /     0     1     2     3     4     5     6     7
    "..... ..... ..... ..... .###. ..#.. .###. ##### ...#. ##### ..##. #####",
    "..... ..... ..... ....# #...# .##.. #...# ...#. ..##. #.... .#... ....#",
    "..... ..... ..... ...#. #..## ..#.. ....# ..#.. .#.#. ####. #.... ...#.",
    "..... ##### ..... ..#.. #.#.# ..#.. ...#. ...#. #..#. ....# ####. ..#..",
    "..... ..... ..... .#... ##..# ..#.. ..#.. ....# ##### ....# #...# .#...",
    "..##. ..... ..##. #.... #...# ..#.. .#... #...# ...#. #...# #...# .#...",
    "..#.. ..... ..##. ..... .###. .###. ##### .###. ...#. .###. .###. .#...",
    ".#... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... .....",
    //   8     9     :     ;     <     =     >     ?     @     A     B     C
    ".###. .###. ..... ..... ...#. ..... .#... .###. .###. .###. ####. .###.",
    "#...# #...# ..##. ..##. ..#.. ..... ..#.. #...# #...# #...# #...# #...#",
    "#...# #...# ..##. ..##. .#... ##### ...#. ....# #.### #...# #...# #....",
    ".###. .#### ..... ..... #.... ..... ....# ...#. #.#.# ##### ####. #....",
    "#...# ....# ..##. ..##. .#... ##### ...#. ..#.. #.### #...# #...# #....",
    "#...# ...#. ..##. ..#.. ..#.. ..... ..#.. ..... #.... #...# #...# #...#",
    ".###. .##.. ..... .#... ...#. ..... .#... ..#.. .###. #...# ####. .###.",
    "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... .....",
    //   D     E     F     G     H     I     J     K     L     M     N     O
    "###.. ##### ##### .###. #...# .###. ..### #...# #.... #...# #...# .###.",
    "#..#. #.... #.... #...# #...# ..#.. ...#. #..#. #.... ##.## #...# #...#",
    "#...# #.... #.... #.... #...# ..#.. ...#. #.#.. #.... #.#.# ##..# #...#",
    "#...# ####. ####. #.### ##### ..#.. ...#. ##... #.... #.#.# #.#.# #...#",
    "#...# #.... #.... #...# #...# ..#.. ...#. #.#.. #.... #...# #..## #...#",
    "#..#. #.... #.... #...# #...# ..#.. #..#. #..#. #.... #...# #...# #...#",
    "###.. ##### #.... .#### #...# .###. .##.. #...# ##### #...# #...# .###.",
    "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... .....",
    //   P     Q     R     S     T     U     V     W     X     Y     Z     [
    "####. .###. ####. .#### ##### #...# #...# #...# #...# #...# ##### .###.",
    "#...# #...# #...# #.... ..#.. #...# #...# #...# #...# #...# ....# .#...",
    "#...# #...# #...# #.... ..#.. #...# #...# #...# .#.#. .#.#. ...#. .#...",
    "####. #...# ####. .###. ..#.. #...# #...# #.#.# ..#.. ..#.. ..#.. .#...",
    "#.... #.#.# #.#.. ....# ..#.. #...# #...# #.#.# .#.#. ..#.. .#... .#...",
    "#.... #..#. #..#. ....# ..#.. #...# .#.#. #.#.# #...# ..#.. #.... .#...",
    "#.... .##.# #...# ####. ..#.. .###. ..#.. .#.#. #...# ..#.. ##### .###.",
    "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... .....",
    //   \     ]     ^     _     `     a     b     c     d     e     f     g
    "..... .###. ..#.. ..... .#... ..... #.... ..... ....# ..... ..##. .....",
    "#.... ...#. .#.#. ..... ..#.. ..... #.... ..... ....# ..... .#..# .....",
    ".#... ...#. #...# ..... ...#. .###. #.##. .###. .##.# .###. .#... .####",
    "..#.. ...#. ..... ..... ..... ....# ##..# #.... #..## #...# ###.. #...#",
    "...#. ...#. ..... ..... ..... .#### #...# #.... #...# ##### .#... #...#",
    "....# ...#. ..... ..... ..... #...# #...# #...# #...# #.... .#... .####",
    "..... .###. ..... ..... ..... .#### ####. .###. .#### .###. .#... ....#",
    "..... ..... ..... ##### ..... ..... ..... ..... ..... ..... ..... .###.",
    //   h     i     j     k     l     m     n     o     p     q     r     s
    "#.... ..#.. ...#. #.... .##.. ..... ..... ..... ..... ..... ..... .....",
    "#.... ..... ..... #.... ..#.. ..... ..... ..... ..... ..... ..... .....",
    "#.##. .##.. ..##. #..#. ..#.. ##.#. #.##. .###. ####. .#### #.##. .####",
    "##..# ..#.. ...#. #.#.. ..#.. #.#.# ##..# #...# #...# #...# ##..# #....",
    "#...# ..#.. ...#. ##... ..#.. #.#.# #...# #...# #...# #...# #.... .###.",
    "#...# ..#.. ...#. #.#.. ..#.. #.#.# #...# #...# ####. .#### #.... ....#",
    "#...# .###. #..#. #..#. .###. #.#.# #...# .###. #.... ....# #.... ####.",
    "..... ..... .##.. ..... ..... ..... ..... ..... #.... ....# ..... .....",
    //   t     u     v     w     x     y     z     {     |     }     ~
    ".#... ..... ..... ..... ..... ..... ..... ...## ..#.. ##... .....",
    ".#... ..... ..... ..... ..... ..... ..... ..#.. ..#.. ..#.. .....",
    "###.. #...# #...# #...# #...# #...# ##### ..#.. ..#.. ..#.. .#...",
    ".#... #...# #...# #...# .#.#. #...# ...#. .#... ..#.. ...#. #.#.#",
    ".#... #...# #...# #.#.# ..#.. #...# ..#.. ..#.. ..#.. ..#.. ...#.",
    ".#..# #..## .#.#. #.#.# .#.#. .#### .#... ..#.. ..#.. ..#.. .....",
    "..##. .##.# ..#.. .#.#. #...# ....# ##### ...## ..#.. ##... .....",
    "..... ..... ..... ..... ..... .###. ..... ..... ..... ..... .....",
};
// clang-format on

constexpr int kDrawnCount = 95;
static_assert(std::size(kSheet) == 8 * ((kDrawnCount + kGlyphsPerBlock - 1) / kGlyphsPerBlock));

// The codes 1-31 and 127-254, each distinct from every other glyph.
struct CodedGlyph final {
    std::uint8_t code = 0;
    Glyph rows{};
};
constexpr CodedGlyph kPcGlyphs[] = {
#include "pc/private/font_pc_glyphs.inc"
};
static_assert(std::size(kPcGlyphs) == 31 + 128);

constexpr std::uint8_t art_row_bits(std::string_view row) {
    std::uint8_t bits = 0;
    for (int col = 0; col < kArtWidth; ++col) {
        if (row[static_cast<std::size_t>(col)] == '#')
            bits |= static_cast<std::uint8_t>(0x80u >> (kArtLeft + col));
    }
    return bits;
}

constexpr std::array<Glyph, 256> make_font() {
    // 0 and 255 stay blank, as on the PC.
    std::array<Glyph, 256> font{};
    for (const CodedGlyph& g : kPcGlyphs) font[g.code] = g.rows;
    for (int i = 0; i < kDrawnCount; ++i) {
        const int block = i / kGlyphsPerBlock;
        const auto offset = static_cast<std::size_t>((i % kGlyphsPerBlock) * (kArtWidth + 1));
        Glyph& g = font[static_cast<std::size_t>(kFirstDrawn + i)];
        for (int row = 0; row < 8; ++row) {
            g[static_cast<std::size_t>(row)] =
                art_row_bits(kSheet[static_cast<std::size_t>(block * 8 + row)].substr(offset, kArtWidth));
        }
    }
    return font;
}

constexpr std::array<Glyph, 256> kFont = make_font();

constexpr std::uint64_t packed(const Glyph& rows) {
    std::uint64_t bits = 0;
    for (std::uint8_t row : rows) bits = bits << 8 | row;
    return bits;
}

// Every glyph but the blank ones, by its packed rows, for a binary search.
constexpr int kInkedCount = 256 - 3;
constexpr std::array<std::pair<std::uint64_t, std::uint8_t>, kInkedCount> kByRows = [] {
    std::array<std::pair<std::uint64_t, std::uint8_t>, kInkedCount> table{};
    std::size_t n = 0;
    for (int code = 0; code < 256; ++code) {
        const Glyph& g = kFont[static_cast<std::size_t>(code)];
        if (g != Glyph{}) table[n++] = {packed(g), static_cast<std::uint8_t>(code)};
    }
    std::sort(table.begin(), table.end());
    return table;
}();

}  // namespace

const Glyph& glyph(std::uint8_t code) { return kFont[code]; }

std::optional<std::uint8_t> recognise_glyph(const Glyph& rows) {
    if (rows == Glyph{}) return std::uint8_t{' '};
    const std::uint64_t key = packed(rows);
    const auto* found = std::lower_bound(kByRows.begin(), kByRows.end(), std::pair{key, std::uint8_t{0}});
    if (found == kByRows.end() || found->first != key) return std::nullopt;
    return found->second;
}

std::optional<std::uint8_t> recognise_covered_glyph(const Glyph& ink, const Glyph& covered) {
    const std::uint64_t seen = packed(ink);
    const std::uint64_t hidden = packed(covered) & ~seen;
    if (hidden == 0) return recognise_glyph(ink);
    if (seen == 0) return std::nullopt;
    std::optional<std::uint8_t> best;
    int best_claimed = 0;
    for (const auto& [rows, code] : kByRows) {
        if ((rows & seen) != seen || (rows & ~(seen | hidden)) != 0) continue;
        const int claimed = std::popcount(rows & hidden);
        if (claimed > std::popcount(seen)) continue;  // less than half of it seen
        if (!best || claimed < best_claimed) {
            best = code;
            best_claimed = claimed;
        }
    }
    return best;
}

}  // namespace warptrail
