// SPDX-License-Identifier: MIT
#include "text/text_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace warptrail {
namespace {

TEST(CodePage, KnownCodes) {
    const struct {
        int code;
        char32_t unicode;
        const char* utf8;
    } cases[] = {
        {0, U' ', " "},          {32, U' ', " "},         {65, U'A', "A"},         {126, U'~', "~"},
        {1, 0x263A, "\u263A"},   {3, 0x2665, "\u2665"},   {16, 0x25BA, "\u25BA"},  {27, 0x2190, "\u2190"},
        {127, 0x2302, "\u2302"}, {128, 0x00C7, "\u00C7"}, {158, 0x20A7, "\u20A7"}, {159, 0x0192, "\u0192"},
        {176, 0x2591, "\u2591"}, {179, 0x2502, "\u2502"}, {196, 0x2500, "\u2500"}, {201, 0x2554, "\u2554"},
        {219, 0x2588, "\u2588"}, {224, 0x03B1, "\u03B1"}, {225, 0x00DF, "\u00DF"}, {230, 0x00B5, "\u00B5"},
        {254, 0x25A0, "\u25A0"}, {255, 0x00A0, "\u00A0"},
    };
    for (const auto& c : cases) {
        const auto code = static_cast<std::uint8_t>(c.code);
        EXPECT_EQ(unicode_of_pc_char(code), c.unicode) << c.code;
        EXPECT_EQ(cp437_to_utf8(code), c.utf8) << c.code;
    }
}

TEST(CodePage, EveryCodeIsOneCharacterAndOnlyZeroRepeatsAnother) {
    std::set<char32_t> seen;
    for (int code = 1; code <= 255; ++code) {
        const char32_t c = unicode_of_pc_char(static_cast<std::uint8_t>(code));
        ASSERT_GE(c, U' ') << code;
        EXPECT_TRUE(seen.insert(c).second)
            << "code " << code << " repeats U+" << std::hex << std::uint32_t{c};
    }
    EXPECT_EQ(unicode_of_pc_char(0), U' ');
}

TEST(CodePage, TypedCharactersFindTheirCodesBack) {
    // Printable ASCII and the upper half come back as their codes; the glyphs of the control codes and of
    // 127 are drawn, never typed.
    for (int code = 1; code <= 255; ++code) {
        const auto pc = static_cast<std::uint8_t>(code);
        const bool typed = (code >= 32 && code <= 126) || code >= 128;
        EXPECT_EQ(pc_char_of_unicode(unicode_of_pc_char(pc)), typed ? std::optional(pc) : std::nullopt)
            << code;
    }
    // Code 0 shows as a blank: typed, that blank is the space.
    EXPECT_EQ(pc_char_of_unicode(unicode_of_pc_char(0)), std::optional<std::uint8_t>(' '));
    EXPECT_EQ(pc_char_of_unicode(U'\n'), std::nullopt);
    EXPECT_EQ(pc_char_of_unicode(0x7F), std::nullopt);
    EXPECT_EQ(pc_char_of_unicode(0x20AC), std::nullopt);  // the euro sign is not in the set
    EXPECT_EQ(pc_char_of_unicode(0x1F600), std::nullopt);
}

TEST(Utf8, EncodesInTheShortestForm) {
    const struct {
        char32_t c;
        const char* bytes;
    } cases[] = {
        {U'A', "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x2591, "\xE2\x96\x91"},
        {0xFFFD, "\xEF\xBF\xBD"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_of(c.c), c.bytes) << std::hex << std::uint32_t{c.c};
        std::string appended = "x";
        append_utf8(appended, c.c);
        EXPECT_EQ(appended, std::string("x") + c.bytes);
    }
}

TEST(Utf8, DecodesOneCharacterOrSaysHowManyBytesToDrop) {
    using S = Utf8Char::Status;
    const struct {
        std::string bytes;
        Utf8Char expected;
    } cases[] = {
        {"a", {S::Complete, U'a', 1}},
        {"ab", {S::Complete, U'a', 1}},
        {"\xC3\xA9!", {S::Complete, 0xE9, 2}},
        {"\xE2\x96\x91", {S::Complete, 0x2591, 3}},
        {"\xF0\x9F\x98\x80", {S::Complete, 0x1F600, 4}},
        {"\xC3", {S::Truncated, 0, 1}},
        {"\xE2\x96", {S::Truncated, 0, 2}},
        {"\xF0\x9F\x98", {S::Truncated, 0, 3}},
        {"\x80", {S::Invalid, 0, 1}},  // a continuation byte cannot lead
        {"\xFF", {S::Invalid, 0, 1}},  // nor can a byte UTF-8 never uses
        {"\xC3"
         "a",
         {S::Invalid, 0, 1}},  // the 'a' is left to start the next character
        {"\xE2\x96"
         "a",
         {S::Invalid, 0, 2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_utf8(c.bytes), c.expected) << testing::PrintToString(c.bytes);
}

// Decoded, but not well formed: the forms a filter would let slip through.
TEST(Utf8, WellFormedIsTheShortestFormOfACharacter) {
    const struct {
        std::string bytes;
        bool well_formed;
    } cases[] = {
        {"<", true},
        {"\xC3\xA9", true},
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF, the last character
        {"\xC0\xBC", false},          // '<' in two bytes
        {"\xE0\x80\xBC", false},      // and in three
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"\xC3", false},              // cut
        {"\xFF", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_well_formed(decode_utf8(c.bytes)), c.well_formed) << testing::PrintToString(c.bytes);
}

TEST(Utf8, ASingleCharacterIsExactlyOneSequence) {
    EXPECT_EQ(single_char_of_utf8("a"), U'a');
    EXPECT_EQ(single_char_of_utf8("\xC3\xA9"), char32_t{0xE9});
    EXPECT_EQ(single_char_of_utf8(""), std::nullopt);
    EXPECT_EQ(single_char_of_utf8("ab"), std::nullopt);
    EXPECT_EQ(single_char_of_utf8("Enter"), std::nullopt);
    EXPECT_EQ(single_char_of_utf8("\xC3"), std::nullopt);
}

TEST(Utf8, LengthCountsCharactersNotBytes) {
    EXPECT_EQ(utf8_length(""), 0u);
    EXPECT_EQ(utf8_length("80\u00D725"), 5u);
    EXPECT_EQ(utf8_length("\u2591\u2592\u2593"), 3u);
}

TEST(TypedText, BecomesPcCharacters) {
    struct TextCase {
        const char* utf8;
        std::vector<std::uint8_t> expected;
    };
    const TextCase cases[] = {
        {"a", {'a'}},
        {"Zq!", {'Z', 'q', '!'}},
        {"\xC3\xA9", {130}},   // e acute
        {"\xC3\x9F", {225}},   // sharp s
        {"\xC2\xA3", {156}},   // pound sign
        {"\xE2\x82\xAC", {}},  // the euro sign is not in the PC's set
        {"\x01\x7F", {}},      // control characters never pass as text
        {"\xC3", {}},          // a broken sequence is dropped
        {"\xC3"
         "a",
         {'a'}},  // and what follows it still counts
        {"a\xC3\xB1"
         "b",
         {'a', 164, 'b'}},  // n tilde between letters
    };
    for (const TextCase& c : cases) EXPECT_EQ(pc_chars_from_utf8(c.utf8), c.expected) << c.utf8;
}

}  // namespace
}  // namespace warptrail
