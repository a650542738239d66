// SPDX-License-Identifier: MIT
#include "pc/private/number_format.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <limits>
#include <string>

#include "tests/param_name.h"

namespace warptrail {
namespace {

// Checks the conversions between numbers and text in both directions, and the reading of one text
// item, each with a table of cases. A row supplies the input and the exact result, and one test
// body per table compares them. The parsers report a status beside their result, so the result is
// compared only for accepted lines. The PrintTo overloads make a failing row readable in
// GoogleTest's messages.
struct FormatCase {
    float value;
    const char* text;
};

// Nine significant digits are enough to tell any two floats apart, and the quotes make the leading
// blank visible.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << std::setprecision(9) << c.value << " as " << quoted(c.text);
}

class NumberFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(NumberFormat, WritesSignPlaceAndSevenDigits) {
    EXPECT_EQ(format_number(GetParam().value), GetParam().text) << "value " << GetParam().value;
}

// The first place is a minus sign or a blank, and negative zero gets the blank. At most seven
// significant digits are kept, so 12345678 needs an exponent and its last two digits round to 8:
// 1.234568E+07. Small values stay in fixed form only if seven decimal places hold all their
// digits: 1.5e-6 becomes .0000015, while 1.5e-7 would need eight. 99999997952 rounds up through
// all its nines to 1E+11.
INSTANTIATE_TEST_SUITE_P(
    Table, NumberFormat,
    ::testing::Values(
        FormatCase{0.0f, " 0"}, FormatCase{-0.0f, " 0"}, FormatCase{77.0f, " 77"}, FormatCase{-5.0f, "-5"},
        FormatCase{0.5f, " .5"}, FormatCase{-0.5f, "-.5"}, FormatCase{0.05f, " .05"},
        FormatCase{123.0f, " 123"}, FormatCase{100000.0f, " 100000"}, FormatCase{1234567.0f, " 1234567"},
        FormatCase{9999999.0f, " 9999999"}, FormatCase{10000000.0f, " 1E+07"},
        FormatCase{12345678.0f, " 1.234568E+07"}, FormatCase{-12345678.0f, "-1.234568E+07"},
        FormatCase{1.5f, " 1.5"}, FormatCase{2.75f, " 2.75"},
        // Single-precision values that are not what was typed still print as typed.
        FormatCase{0.1f, " .1"}, FormatCase{0.3f, " .3"}, FormatCase{1.1f, " 1.1"},
        FormatCase{3.14159265f, " 3.141593"}, FormatCase{2.0f / 3.0f, " .6666667"},
        FormatCase{100.0f / 3.0f, " 33.33333"},
        // The eighth digit rounds half up (round-half-even would give 1234566); a carry moves the point
        // (0.01f and 1e-6f hold 0.0099999997..., 9.9999999e-7).
        FormatCase{1234566.5f, " 1234567"}, FormatCase{0.01f, " .01"}, FormatCase{1e-6f, " .000001"},
        FormatCase{99999997952.0f, " 1E+11"},
        // Fixed form down to the seventh decimal place, exponent form below it.
        FormatCase{1e-7f, " .0000001"}, FormatCase{1.5e-6f, " .0000015"}, FormatCase{1.5e-7f, " 1.5E-07"},
        FormatCase{1e-8f, " 1E-08"}, FormatCase{-2.5e-10f, "-2.5E-10"},
        FormatCase{1.234567e-5f, " 1.234567E-05"}, FormatCase{3.4e38f, " 3.4E+38"},
        FormatCase{std::numeric_limits<float>::max(), " 3.402823E+38"},
        FormatCase{std::numeric_limits<float>::denorm_min(), " 1.401298E-45"}, FormatCase{1e20f, " 1E+20"}));

struct ParseCase {
    const char* line;
    ParseStatus status;
    // Compared only when the status is Ok; refused rows put 0 here as a filler.
    float value;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << quoted(c.line); }

class ParseNumber : public ::testing::TestWithParam<ParseCase> {};

// Values are compared exactly, without a tolerance, so the parser must arrive at the same float as
// the compiler does for the literal.
TEST_P(ParseNumber, ReadsOneNumberOrRefuses) {
    const ParsedNumber got = parse_number(GetParam().line);
    EXPECT_EQ(got.status, GetParam().status) << '"' << GetParam().line << '"';
    if (GetParam().status == ParseStatus::Ok) {
        EXPECT_EQ(got.value, GetParam().value) << '"' << GetParam().line << '"';
    }
}

constexpr auto kOk = ParseStatus::Ok;
constexpr auto kRedo = ParseStatus::Redo;
constexpr auto kOverflow = ParseStatus::Overflow;

// Blanks, tabs and newlines are dropped wherever they stand, so "1 2" is 12. D works like E, and
// an exponent without digits counts as 0. 16777217 is 2^24 + 1, which a float cannot hold, so it
// becomes 16777216; 1e-50 falls to 0 without an error. &H is hexadecimal, & or &O octal, both read
// as 16-bit signed values: &HFFFF is 65535 - 65536 = -1, and &177777 is the same number in octal.
INSTANTIATE_TEST_SUITE_P(
    Accepted, ParseNumber,
    ::testing::Values(
        ParseCase{"", kOk, 0.0f}, ParseCase{"   ", kOk, 0.0f}, ParseCase{" 3 ", kOk, 3.0f},
        ParseCase{"2.5", kOk, 2.5f}, ParseCase{"1 2", kOk, 12.0f}, ParseCase{"\t1\n2 . 5", kOk, 12.5f},
        ParseCase{"-.5e1", kOk, -5.0f}, ParseCase{"+7", kOk, 7.0f}, ParseCase{"1d2", kOk, 100.0f},
        ParseCase{"1D-2", kOk, 0.01f}, ParseCase{"2e+3", kOk, 2000.0f}, ParseCase{"5.", kOk, 5.0f},
        ParseCase{"1E", kOk, 1.0f}, ParseCase{"5%", kOk, 5.0f}, ParseCase{"2.5!", kOk, 2.5f},
        ParseCase{"7#", kOk, 7.0f}, ParseCase{"0.1", kOk, 0.1f}, ParseCase{"16777217", kOk, 16777216.0f},
        ParseCase{"3.4028235e38", kOk, std::numeric_limits<float>::max()}, ParseCase{"1e-50", kOk, 0.0f},
        ParseCase{"&H1F", kOk, 31.0f}, ParseCase{"&h1f", kOk, 31.0f}, ParseCase{"&O17", kOk, 15.0f},
        ParseCase{"&17", kOk, 15.0f}, ParseCase{"&H7FFF", kOk, 32767.0f}, ParseCase{"&HFFFF", kOk, -1.0f},
        ParseCase{"&H8000", kOk, -32768.0f}, ParseCase{"&177777", kOk, -1.0f},
        ParseCase{"&H1F%", kOk, 31.0f}));

// Form is judged before size: "1E40x" asks again although 1E40 alone overflows. A sign before & is
// refused, as are a second type suffix and the digit 8 in octal. &H10000 and &200000 are both
// 65536, one more than 16 bits can hold.
INSTANTIATE_TEST_SUITE_P(
    Refused, ParseNumber,
    ::testing::Values(ParseCase{"abc", kRedo, 0.0f}, ParseCase{"3x", kRedo, 0.0f},
                      ParseCase{"1,2", kRedo, 0.0f}, ParseCase{"-", kRedo, 0.0f}, ParseCase{".", kRedo, 0.0f},
                      ParseCase{"1.2.3", kRedo, 0.0f}, ParseCase{"5%%", kRedo, 0.0f},
                      ParseCase{"&H", kRedo, 0.0f}, ParseCase{"&18", kRedo, 0.0f},
                      ParseCase{"&HG", kRedo, 0.0f}, ParseCase{"-&H10", kRedo, 0.0f},
                      ParseCase{"E5", kRedo, 0.0f}, ParseCase{"1E40x", kRedo, 0.0f},
                      ParseCase{"1E40", kOverflow, 0.0f}, ParseCase{"-1e39", kOverflow, 0.0f},
                      ParseCase{"3.5e38", kOverflow, 0.0f}, ParseCase{"&H10000", kOverflow, 0.0f},
                      ParseCase{"&200000", kOverflow, 0.0f}));

struct TextCase {
    const char* line;
    bool ok;
    // Compared only when ok is true, so refused rows leave it empty.
    const char* text;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << quoted(c.line); }

class ParseText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ParseText, ReadsOneTextItem) {
    const ParsedText got = parse_text(GetParam().line);
    EXPECT_EQ(got.ok, GetParam().ok) << '"' << GetParam().line << '"';
    if (GetParam().ok) {
        EXPECT_EQ(got.text, GetParam().text) << '"' << GetParam().line << '"';
    }
}

// Outer blanks are dropped unless quotes enclose them, so a quoted " a " keeps both. A quote opens
// a quoted item only at the start; later in the line it is an ordinary character. A missing
// closing quote is accepted, but after a closing quote only blanks may follow. An unquoted comma
// is refused even at the end of the line.
INSTANTIATE_TEST_SUITE_P(Table, ParseText,
                         ::testing::Values(TextCase{"", true, ""}, TextCase{"   ", true, ""},
                                           TextCase{" ab ", true, "ab"}, TextCase{"\tVOR", true, "VOR"},
                                           TextCase{"a b  ", true, "a b"}, TextCase{"a,b", false, ""},
                                           TextCase{"ab,", false, ""}, TextCase{"\"a,b\"", true, "a,b"},
                                           TextCase{"  \" a \"  ", true, " a "},
                                           TextCase{"\"open", true, "open"}, TextCase{"\"\"", true, ""},
                                           TextCase{"\"a\"b", false, ""}, TextCase{"\"a\",b", false, ""},
                                           TextCase{"say \"hi\"", true, "say \"hi\""}));

}  // namespace
}  // namespace warptrail
