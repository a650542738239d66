// SPDX-License-Identifier: MIT
#include "platform/core/font.h"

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

TEST(Font, PrintableGlyphsAreDistinctVisibleAndRecognised) {
    std::set<Glyph> seen;
    for (int code = 33; code <= 126; ++code) {
        const auto c = static_cast<std::uint8_t>(code);
        const Glyph& g = glyph(c);
        EXPECT_NE(g, kBlank) << code;
        EXPECT_TRUE(seen.insert(g).second) << "glyph of " << code << " repeats another";
        EXPECT_EQ(recognise_glyph(g), std::optional<std::uint8_t>(c)) << code;
        // Letters must not touch the next cell: the last column stays paper.
        for (std::uint8_t row : g) EXPECT_EQ(row & 0x01, 0) << code;
    }
}

TEST(Font, UndrawnCodesShowOneVisiblePlaceholderThatIsNoCharacter) {
    const Glyph& placeholder = glyph(1);
    EXPECT_NE(placeholder, kBlank);
    for (int code : {1, 13, 31, 127, 128, 200, 254})
        EXPECT_EQ(glyph(static_cast<std::uint8_t>(code)), placeholder) << code;
    for (int code = 32; code <= 126; ++code)
        EXPECT_NE(glyph(static_cast<std::uint8_t>(code)), placeholder) << code;
    EXPECT_EQ(recognise_glyph(placeholder), std::nullopt);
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
