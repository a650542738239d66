#include "platform/core/font.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace warptrail {
namespace {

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
    EXPECT_EQ(recognise_glyph(kBlank), std::optional<std::uint8_t>(' '));
    Glyph a_with_speck = glyph('A');
    a_with_speck[7] |= 0x80;
    EXPECT_EQ(recognise_glyph(a_with_speck), std::nullopt);
    EXPECT_EQ(recognise_glyph(Glyph{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), std::nullopt);
}

TEST(CodePage, KnownCodes) {
    const struct {
        int code;
        const char* utf8;
    } cases[] = {
        {0, " "},        {32, " "},       {65, "A"},       {126, "~"},      {1, "\u263A"},   {3, "\u2665"},
        {16, "\u25BA"},  {27, "\u2190"},  {127, "\u2302"}, {128, "\u00C7"}, {158, "\u20A7"}, {159, "\u0192"},
        {176, "\u2591"}, {179, "\u2502"}, {196, "\u2500"}, {201, "\u2554"}, {219, "\u2588"}, {224, "\u03B1"},
        {225, "\u00DF"}, {230, "\u00B5"}, {254, "\u25A0"}, {255, "\u00A0"},
    };
    for (const auto& c : cases) EXPECT_EQ(cp437_to_utf8(static_cast<std::uint8_t>(c.code)), c.utf8) << c.code;
}

// Decodes one UTF-8 sequence that must make up the whole text; -1 when it is not exactly one code point.
long decode_single(const std::string& s) {
    if (s.empty()) return -1;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    std::size_t len = b(0) < 0x80 ? 1 : (b(0) & 0xE0) == 0xC0 ? 2 : (b(0) & 0xF0) == 0xE0 ? 3 : 0;
    if (len == 0 || s.size() != len) return -1;
    long cp = len == 1 ? b(0) : len == 2 ? (b(0) & 0x1F) : (b(0) & 0x0F);
    for (std::size_t i = 1; i < len; ++i) {
        if ((b(i) & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (b(i) & 0x3F);
    }
    const long min_for_len = len == 1 ? 0 : len == 2 ? 0x80 : 0x800;
    return cp < min_for_len ? -1 : cp;
}

TEST(CodePage, EveryCodeIsOneCharacterAndOnlyZeroRepeatsAnother) {
    std::set<long> seen;
    for (int code = 1; code <= 255; ++code) {
        const long cp = decode_single(cp437_to_utf8(static_cast<std::uint8_t>(code)));
        ASSERT_GE(cp, 0x20) << code;
        EXPECT_TRUE(seen.insert(cp).second) << "code " << code << " repeats U+" << std::hex << cp;
    }
    EXPECT_EQ(decode_single(cp437_to_utf8(0)), 0x20);
}

}  // namespace
}  // namespace warptrail
