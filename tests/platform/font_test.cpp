// SPDX-License-Identifier: MIT
#include "pc/font.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace warptrail {
namespace {

// Checks the lookup from character code to glyph and its inverse against each other. glyph() gives
// eight row bytes for a code, and recognise_glyph() must lead from those bytes back to the code or
// report nothing. Codes 33 to 126 need drawings of their own, while the undrawn codes tried here
// share one placeholder that must not read as a character.
constexpr Glyph kBlank{};

TEST(Font, BlankCodesAreEmpty) {
    for (int code : {0, 32, 255}) EXPECT_EQ(glyph(static_cast<std::uint8_t>(code)), kBlank) << code;
}

TEST(Font, EveryOtherCodeHasADistinctVisibleGlyphThatIsRecognised) {
    std::set<Glyph> seen;
    for (int code = 1; code <= 254; ++code) {
        if (code == ' ') continue;
        const auto c = static_cast<std::uint8_t>(code);
        const Glyph& g = glyph(c);
        EXPECT_NE(g, kBlank) << code;
        EXPECT_TRUE(seen.insert(g).second) << "glyph of " << code << " repeats another";
        EXPECT_EQ(recognise_glyph(g), std::optional<std::uint8_t>(c)) << code;
    }
}

TEST(Font, LettersKeepTheGapToTheNextCell) {
    // The printable characters, accented letters and symbols: the last column stays paper.
    for (int code = 1; code <= 254; ++code) {
        if (code >= 0xB0 && code <= 0xDF) continue;  // box drawing and blocks join their neighbours
        for (std::uint8_t row : glyph(static_cast<std::uint8_t>(code))) EXPECT_EQ(row & 0x01, 0) << code;
    }
}

// True when the glyph is nothing but whole 2x2 cells of the playfield's even grid, as the trail and the
// square (drawn in the text colour) make them.
bool playfield_could_draw(const Glyph& g) {
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const auto bit = [&](int px, int py) {
                return (g[static_cast<std::size_t>(py)] >> (7 - px)) & 1;
            };
            if (bit(x, y) != bit(x & ~1, y & ~1)) return false;
        }
    }
    return true;
}

TEST(Font, NoGlyphIsMadeOfThePlayfieldsCells) {
    // Else a patch of trail would read as a character on the terminal and in --text.
    for (int code = 1; code <= 254; ++code) {
        if (code == ' ') continue;
        EXPECT_FALSE(playfield_could_draw(glyph(static_cast<std::uint8_t>(code)))) << code;
    }
}

TEST(Font, BoxDrawingJoinsAtTheCellsEdges) {
    // Which edges a line reaches, at the single line's row and column (3) or the double's (2 and 4).
    struct Case {
        int code;
        const char* up;  // "-" none, "1" single, "2" double; then down, left, right
        const char* down;
        const char* left;
        const char* right;
    };
    const Case cases[] = {
        {0xC4, "-", "-", "1", "1"}, {0xB3, "1", "1", "-", "-"}, {0xC5, "1", "1", "1", "1"},
        {0xDA, "-", "1", "-", "1"}, {0xC9, "-", "2", "-", "2"}, {0xCE, "2", "2", "2", "2"},
        {0xD1, "-", "1", "2", "2"}, {0xC7, "2", "2", "-", "1"}, {0xBD, "2", "-", "1", "-"},
    };
    const auto ink = [](const Glyph& g, int x, int y) {
        return ((g[static_cast<std::size_t>(y)] >> (7 - x)) & 1) != 0;
    };
    const auto reaches = [&](const Glyph& g, bool vertical, int edge) -> std::string {
        const auto at = [&](int offset) { return vertical ? ink(g, offset, edge) : ink(g, edge, offset); };
        if (at(3) && !at(2) && !at(4)) return "1";
        if (!at(3) && at(2) && at(4)) return "2";
        if (!at(2) && !at(3) && !at(4)) return "-";
        return "?";
    };
    for (const Case& c : cases) {
        const Glyph& g = glyph(static_cast<std::uint8_t>(c.code));
        EXPECT_EQ(reaches(g, true, 0), c.up) << c.code;
        EXPECT_EQ(reaches(g, true, 7), c.down) << c.code;
        EXPECT_EQ(reaches(g, false, 0), c.left) << c.code;
        EXPECT_EQ(reaches(g, false, 7), c.right) << c.code;
    }
}

TEST(Font, ARowOfFullBlocksJoins) {
    const Glyph& block = glyph(0xDB);
    for (int y = 0; y < 7; ++y) EXPECT_EQ(block[static_cast<std::size_t>(y)], 0xFF) << y;
}

TEST(Font, RecognisesBlankAsSpaceAndRejectsStrayPixels) {
    // Codes 0, 32 and 255 all look like this, so the reverse lookup has to settle on one: the
    // space.
    EXPECT_EQ(recognise_glyph(kBlank), std::optional<std::uint8_t>(' '));
    Glyph a_with_speck = glyph('A');
    // Bit 0x80 is the leftmost pixel, here in the bottom row; matching is exact, so one extra
    // pixel gives nullopt.
    a_with_speck[7] |= 0x80;
    EXPECT_EQ(recognise_glyph(a_with_speck), std::nullopt);
    EXPECT_EQ(recognise_glyph(Glyph{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), std::nullopt);
}

}  // namespace
}  // namespace warptrail
