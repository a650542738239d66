// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "backends/headless/headless_host.h"
#include "pc/pc_keys.h"
#include "tests/param_name.h"
#include "text/printable.h"

namespace warptrail {
namespace {

// Checks the script and recording readers by feeding them short texts and comparing what comes
// back: events with times in nanoseconds, or an error with its line, column and message. Texts
// meant to be good go through events_of, which turns a parse error into a test failure and an
// empty list. Tests of bad texts call parse_script themselves and look for the ScriptError in the
// variant. Recording headers and end lines go through read_script, and the writers of those lines
// are checked by reading their output back. Further tests cover the number and clock readers, the
// descriptor reader and the key tables.
std::vector<ScriptEvent> events_of(std::string_view text) {
    auto parsed = parse_script(text);
    if (const auto* error = std::get_if<ScriptError>(&parsed)) {
        ADD_FAILURE() << error->line << ":" << error->column << ": " << error->message;
        // ADD_FAILURE does not leave the function, so an empty list is returned and the caller's
        // comparison still runs.
        return {};
    }
    return std::get<std::vector<ScriptEvent>>(parsed);
}

TEST(Script, ReadsTimesKeysStringsAndComments) {
    // A leading + counts from the line before: 1500 ms and then +250.5 gives 1750.5 ms. Every key
    // on a line gets that line's time. The string holds an escaped quote, a # that starts no
    // comment, and an escaped backslash.
    const std::vector<ScriptEvent> events = events_of(
        "# setup answers\n"
        "\n"
        "1500 \"3\" Enter   # skill\n"
        "+250.5 up PGDN\tf10\r\n"
        "  2000.000001 \"a \\\"#\\\\\"\n"
        "+0 CtrlBreak ctrlc CtrlEnd\n");
    // Each event is a time in nanoseconds, a character with its scan code, and a flag that is true
    // here for CtrlBreak alone. Keys without a character have 0 there and are told apart by scan
    // code. CtrlBreak and CtrlC both give character 3, so the scan code and the flag must differ.
    const std::vector<ScriptEvent> expected{
        {1'500'000'000, {'3', 4}, false},  {1'500'000'000, {13, 28}, false},
        {1'750'500'000, {0, 72}, false},   {1'750'500'000, {0, 81}, false},
        {1'750'500'000, {0, 68}, false},   {2'000'000'001, {'a', 30}, false},
        {2'000'000'001, {' ', 57}, false}, {2'000'000'001, {'"', 40}, false},
        {2'000'000'001, {'#', 4}, false},  {2'000'000'001, {'\\', 43}, false},
        {2'000'000'001, {3, 0}, true},     {2'000'000'001, {3, 46}, false},
        {2'000'000'001, {0, 117}, false},
    };
    EXPECT_EQ(events, expected);
}

TEST(Script, CodeKeysAreReadInAnyCaseAsEveryKeyName) {
    // chr takes a character code and finds the scan code itself, so chr 65 gives 65 with 30. ext
    // takes a scan code and leaves the character 0, so ext 90 gives 0 with 90.
    const std::vector<ScriptEvent> expected{{100'000'000, {65, 30}, false}, {100'000'000, {0, 90}, false}};
    for (const char* text : {"100 chr 65 ext 90\n", "100 CHR 65 EXT 90\n", "100 Chr 65 eXt 90\n"})
        EXPECT_EQ(events_of(text), expected) << text;
}

TEST(Script, EmptyTextAndOnlyCommentsGiveNoKeys) {
    EXPECT_TRUE(events_of("").empty());
    // The last comment has no line end, so the end of the text must close a comment as well as a
    // newline does.
    EXPECT_TRUE(events_of("# nothing\n   \n\t# still nothing").empty());
}

// One bad text and where its error must be reported. Lines and columns count from 1.
struct ErrorCase {
    const char* text;
    int line;
    // The column of the offending token, or the one just past the text when something is missing:
    // "500" without a key gives column 4.
    int column;
    // Need only occur somewhere in the message, so a case can pin the telling words and leave the
    // rest free.
    const char* message_part;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter; without it
// a failure would print the struct's raw bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << quoted(c.text); }

class ScriptErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ScriptErrors, NameTheLineAndColumn) {
    const auto parsed = parse_script(GetParam().text);
    const auto* error = std::get_if<ScriptError>(&parsed);
    // Must be fatal, because the lines below dereference the pointer.
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->line, GetParam().line);
    EXPECT_EQ(error->column, GetParam().column);
    EXPECT_NE(error->message.find(GetParam().message_part), std::string::npos) << error->message;
    // No control character from the script may reach the message raw. The cast matters where char
    // is signed: a byte such as 0xC3 would be negative there and fail the comparison.
    for (const char c : error->message) EXPECT_GE(static_cast<unsigned char>(c), 32) << error->message;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptErrors,
    ::testing::Values(
        ErrorCase{"100 Up\n200 Upp\n", 2, 5, "unknown key name 'Upp'"},
        ErrorCase{"Up\n", 1, 1, "bad time 'Up'"}, ErrorCase{"12x Up\n", 1, 1, "bad time '12x'"},
        ErrorCase{"1. Up\n", 1, 1, "bad time"}, ErrorCase{"1.0000001 Up\n", 1, 1, "bad time"},
        ErrorCase{"+ Up\n", 1, 1, "bad time '+'"}, ErrorCase{"-5 Up\n", 1, 1, "bad time"},
        ErrorCase{"99999999999999999999 Up\n", 1, 1, "bad time"},
        ErrorCase{"500 Up\n400 Down\n", 2, 1, "time goes back: the line before is at 500 ms"},
        ErrorCase{"500.25 Up\n500.2 Down\n", 2, 1, "at 500.25 ms"},
        ErrorCase{"500\n", 1, 4, "expected a key"}, ErrorCase{"500   # no key\n", 1, 4, "expected a key"},
        ErrorCase{"1 \"abc\n", 1, 3, "closing"}, ErrorCase{"1 \"a\\nb\"\n", 1, 5, "escape"},
        ErrorCase{"1 \"a\tb\"\n", 1, 5, "printable ASCII"},
        ErrorCase{"1 \"\xC3\xA9\"\n", 1, 4, "printable ASCII"},
        ErrorCase{"1 \"a\"Enter\n", 1, 6, "blank after the string"},
        ErrorCase{"1 Enter\"a\"\n", 1, 8, "blank before the string"},
        ErrorCase{"1 Up\n\n# c\n2 \x1b[31m\n", 4, 3, "unknown key name '\\x1B[31m'"},
        // A recording's first line: what is wrong is named at its column of line 1.
        ErrorCase{"# warptrail recording: --format 3 --clock 10:00:00.00 --color 1\n", 1, 33,
                  "the recording is in format 3, which this program does not know (it reads "
                  "formats 1 and 2)"},
        ErrorCase{"# warptrail recording: --format two\n", 1, 33, "bad format 'two'"},
        ErrorCase{"# warptrail recording: --clock 10:00:00 --clock 11:00:00.00\n", 1, 41,
                  "option --clock is given twice"},
        ErrorCase{"# warptrail recording: --count-us junk\n", 1, 35,
                  "bad number 'junk' for --count-us: expected 0 to 10000000"},
        ErrorCase{"# warptrail recording: --count-us -5\n", 1, 35, "bad number '-5'"},
        ErrorCase{"# warptrail recording: --clock 9:30\n", 1, 32, "bad time of day '9:30'"},
        ErrorCase{"# warptrail recording: --trace /etc/passwd\n", 1, 24, "unknown option '--trace'"},
        ErrorCase{"# warptrail recording: --clock\n", 1, 31, "option --clock needs a value"},
        // A format-2 recording's end line, and what may follow it.
        ErrorCase{"# warptrail recording: --format 2\n100 Up\n# warptrail end: 200 quit\n300 Down\n", 4, 1,
                  "nothing may follow the end line (line 3)"},
        ErrorCase{"# warptrail recording: --format 2\n# warptrail end: 200 quit\n\n# note\n", 4, 1,
                  "nothing may follow"},
        ErrorCase{"# warptrail recording: --format 2\n100 Up\n# warptrail end: 50 quit\n", 3, 18,
                  "time goes back: the line before is at 100 ms"},
        ErrorCase{"# warptrail recording: --format 2\n# warptrail end: 50 bye\n", 2, 21, "unknown end 'bye'"},
        ErrorCase{"# warptrail recording: --format 2\n# warptrail end: 50\n", 2, 20,
                  "expected the end line as '# warptrail end: MS REASON'"},
        ErrorCase{"# warptrail recording: --format 2\n# warptrail end: 1e3 quit\n", 2, 18, "bad time '1e3'"},
        ErrorCase{"# warptrail recording: --format 2\n# warptrail end: 50 QUIT\n", 2, 21,
                  "unknown end 'QUIT'"},
        // Near misses of the one form are errors too, as a reason in another case is: never a comment that
        // silently drops the end.
        ErrorCase{"# warptrail recording: --format 2\n100 Up\n#warptrail end: 200 quit\n", 3, 1,
                  "expected the end line as '# warptrail end: MS REASON'"},
        ErrorCase{"# warptrail recording: --format 2\n#  warptrail  end: 200 quit\n", 2, 1,
                  "expected the end line"},
        ErrorCase{"# warptrail recording: --format 2\n  # warptrail end: 200 quit\n", 2, 1,
                  "expected the end line"},
        ErrorCase{"# warptrail recording: --format 2\n# Warptrail End : 200 quit\n", 2, 1,
                  "expected the end line"},
        ErrorCase{"#warptrail recording: --format 2\n100 Up\n", 1, 1,
                  "expected the first line as '# warptrail recording: OPTIONS'"}));

// Files from other editors and systems: a byte-order mark before the first line, and lines that end in a
// lone CR (or CR LF, or LF, mixed). Lines and columns are counted as a person sees them.
TEST(Script, SkipsAByteOrderMarkAndEndsLinesAtCrCrLfAndLf) {
    // The first three texts below differ in their line ends, blank lines and mark, and must all
    // give these same three events.
    const std::vector<ScriptEvent> expected{
        {100'000'000, {0, 72}, false}, {200'000'000, {0, 80}, false}, {300'000'000, {0, 75}, false}};
    // The literal is split after the mark because a \x escape takes in every hex digit that
    // follows: written as one, \xBF would swallow the 100.
    EXPECT_EQ(events_of("\xEF\xBB\xBF"
                        "100 Up\r200 Down\r\n300 Left\n"),
              expected);
    EXPECT_EQ(events_of("100 Up\r200 Down\r300 Left\r"), expected);
    // Extra line ends make blank lines, which give no events, and the last line counts without any
    // line end.
    EXPECT_EQ(events_of("100 Up\r\r\n\r200 Down\n\n300 Left"), expected);

    struct Case {
        const char* text;
        int line;
    };
    for (const Case c : {Case{"\xEF\xBB\xBF"
                              "1 Up\r2 Dwn\r",
                              2},
                         Case{"\xEF\xBB\xBF"
                              "1 Up\r\n\r2 Dwn\n",
                              3}}) {
        const auto parsed = parse_script(c.text);
        const auto* error = std::get_if<ScriptError>(&parsed);
        ASSERT_NE(error, nullptr) << c.text;
        EXPECT_EQ(error->line, c.line) << c.text;
        // Both bad lines start with "2 ", so the unknown key stands at column 3 whichever line end
        // came before.
        EXPECT_EQ(error->column, 3) << c.text;
    }
    // The mark takes up three bytes but no column: the bad time right after it is still at column
    // 1.
    const auto parsed = parse_script(
        "\xEF\xBB\xBF"
        "Up\n");
    ASSERT_TRUE(std::holds_alternative<ScriptError>(parsed));
    EXPECT_EQ(std::get<ScriptError>(parsed).column, 1);
    // A mark anywhere else is no mark but a bad character.
    EXPECT_TRUE(
        std::holds_alternative<ScriptError>(parse_script("1 Up\n\xEF\xBB\xBF"
                                                         "2 Up\n")));
}

// A recording's first and last lines, with every line end a file may have (a lone CR too): the header's
// values are read whole, not cut at a CR.
TEST(ScriptFile, AHeaderAndAnEndLineAreReadWithAnyLineEnd) {
    for (const std::string_view eol : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(printable(eol));
        // "# 150 ms: Pause" is an ordinary comment between the key and the end line. The second
        // line end at the close leaves a blank line after the end line, which is allowed, while a
        // comment there is an error. The count 0500 has a leading zero and must read as 500
        // microseconds.
        const std::string text =
            "\xEF\xBB\xBF# warptrail recording: --format 2 --clock 09:30:00.25 --count-us 0500" +
            std::string(eol) + "100 Up" + std::string(eol) + "# 150 ms: Pause" + std::string(eol) +
            "# warptrail end: 250.5 quit" + std::string(eol) + std::string(eol);
        auto read = read_script(text);
        // The streamed message is evaluated only when the assertion fails, so std::get is not
        // asked for an error while the variant holds a script.
        ASSERT_TRUE(std::holds_alternative<ScriptFile>(read)) << std::get<ScriptError>(read).message;
        const ScriptFile& script = std::get<ScriptFile>(read);
        EXPECT_EQ(script.format, 2);
        ASSERT_TRUE(script.clock);
        EXPECT_EQ(clock_text(*script.clock), "09:30:00.25");
        EXPECT_EQ(script.count_ns, 500'000);
        EXPECT_EQ(script.events, (std::vector<ScriptEvent>{{100'000'000, {0, 72}, false}}));
        // 250.5 ms on the end line is 250,500,000 ns, later than the last key at 100 ms: the end
        // is the recorded one, not the time of the last key.
        EXPECT_EQ(script.end, (ScriptEnd{250'500'000, EndReason::Quit}));
    }
}

// A text with the format it declares, the rules it is played by and its end. The name becomes part
// of the test's name, so it must be unique and hold only letters, digits and underscores.
struct FormatCase {
    const char* name;
    const char* text;
    // 0 for a script without a recording header, 1 for a header that names no format.
    int format;
    // Differs from format for a plain script, which has format 0 but plays by the rules of format
    // 2.
    int rules;
    std::optional<ScriptEnd> end;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class ScriptFormats : public ::testing::TestWithParam<FormatCase> {};

// Which rules a script plays by and where it ends: only format 2 has an end, and without its end line (the
// program was killed) it ends at its last key.
TEST_P(ScriptFormats, GiveTheRulesAndTheEnd) {
    auto read = read_script(GetParam().text);
    ASSERT_TRUE(std::holds_alternative<ScriptFile>(read)) << std::get<ScriptError>(read).message;
    const ScriptFile& script = std::get<ScriptFile>(read);
    EXPECT_EQ(script.format, GetParam().format);
    EXPECT_EQ(script.rules_format(), GetParam().rules);
    EXPECT_EQ(script.end, GetParam().end);
}

// In a plain script and in format 1 an end line is a mere comment, so the key at 200 ms may follow
// "end: 500" in format_1. In format 2 the end may fall at the same time as the last key, here 100
// ms. Without an end line the reason is Stop at the last key, 100 + 0.5 = 100.5 ms, or at 0 when
// there are no keys.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptFormats,
    ::testing::Values(FormatCase{"plain_script", "100 Up\n# warptrail end: 500 quit\n", 0, 2, std::nullopt},
                      FormatCase{"format_1",
                                 "# warptrail recording: --clock 10:00:00.00 --count-us 1000\n100 Up\n"
                                 "# warptrail end: 500 quit\n200 Down\n",
                                 1, 1, std::nullopt},
                      FormatCase{"format_1_named", "# warptrail recording: --format 01\n", 1, 1,
                                 std::nullopt},
                      FormatCase{"format_2_ended",
                                 "# warptrail recording: --format 2\n100 Up\n# warptrail end: 100 break\n", 2,
                                 2, ScriptEnd{100'000'000, EndReason::Break}},
                      FormatCase{"format_2_killed", "# warptrail recording: --format 2\n100 Up\n+0.5 Down\n",
                                 2, 2, ScriptEnd{100'500'000, EndReason::Stop}},
                      FormatCase{"format_2_no_keys", "# warptrail recording: --format 2\n", 2, 2,
                                 ScriptEnd{0, EndReason::Stop}}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(ScriptEnd, AReplayEndsWithAQuitOrSignalAsRecordedElseWithStop) {
    for (const EndReason reason : {EndReason::Normal, EndReason::Script, EndReason::Stop, EndReason::Fatal,
                                   EndReason::Break, EndReason::Signal, EndReason::Quit}) {
        // Only these two reasons survive a replay; the other five in the list become Stop.
        const bool kept = reason == EndReason::Quit || reason == EndReason::Signal;
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments, since the preprocessor does not treat braces as grouping.
        EXPECT_EQ((ScriptEnd{0, reason}.replay_reason()), kept ? reason : EndReason::Stop)
            << to_string(reason);
        // Every reason a recording's end line may carry reads back.
        const std::string text = recording_header(WallClock{1, 2, 3, 4}, 1000) + "\n" +
                                 recording_end_line(1'234'567, reason) + "\n";
        auto read = read_script(text);
        ASSERT_TRUE(std::holds_alternative<ScriptFile>(read)) << text;
        EXPECT_EQ(std::get<ScriptFile>(read).end, (ScriptEnd{1'234'567, reason})) << text;
    }
    // Hundredths are padded to two digits, so 7 becomes .07, and the count is written in
    // microseconds: 250,000 ns gives 250.
    EXPECT_EQ(recording_header(WallClock{23, 59, 58, 7}, 250'000),
              "# warptrail recording: --format 2 --clock 23:59:58.07 --count-us 250");
    // Milliseconds with up to six decimals keep every nanosecond: 5,120,500,001 ns is 5120.500001
    // ms.
    EXPECT_EQ(recording_end_line(5'120'500'001, EndReason::Quit), "# warptrail end: 5120.500001 quit");
}

// The value is the number scaled by ten to the power of decimals: "0.25" with 3 decimals is 250.
// nullopt means the text is refused.
struct NumberCase {
    const char* text;
    int decimals;
    std::optional<std::int64_t> value;
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << quoted(c.text) << " " << c.decimals; }

class Numbers : public ::testing::TestWithParam<NumberCase> {};

// The one number syntax of scripts, recordings and every numeric option: digits, then a point and digits.
TEST_P(Numbers, AreDigitsWithAnOptionalPointAndDigits) {
    // The last argument is the largest value accepted, itself included: 20000000 passes with 0
    // decimals and 20000001 does not.
    EXPECT_EQ(parse_decimal(GetParam().text, GetParam().decimals, 20'000'000), GetParam().value);
}

// Digits beyond the allowed decimals are accepted only when they are zeros: "0.2500" with 3
// decimals is 250, but "0.2501" is refused and not rounded. Signs, blanks, exponents and hex
// prefixes are refused, and so is a number too long for 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, Numbers,
    ::testing::Values(NumberCase{"16", 3, 16000}, NumberCase{"016", 3, 16000}, NumberCase{"1.0000", 3, 1000},
                      NumberCase{"0.2500", 3, 250}, NumberCase{"0.25", 3, 250},
                      NumberCase{"0.2501", 3, std::nullopt}, NumberCase{"1.", 3, std::nullopt},
                      NumberCase{".5", 3, std::nullopt}, NumberCase{"", 0, std::nullopt},
                      NumberCase{"+1", 0, std::nullopt}, NumberCase{"-0", 0, std::nullopt},
                      NumberCase{"1e3", 0, std::nullopt}, NumberCase{"0x10", 0, std::nullopt},
                      NumberCase{" 1", 0, std::nullopt}, NumberCase{"1 ", 0, std::nullopt},
                      NumberCase{"1000", 0, 1000}, NumberCase{"1000.0", 0, 1000},
                      NumberCase{"1000.5", 0, std::nullopt}, NumberCase{"20000000", 0, 20'000'000},
                      NumberCase{"20000001", 0, std::nullopt}, NumberCase{"20000.0001", 3, std::nullopt},
                      NumberCase{"19999.999", 3, 19'999'999},
                      NumberCase{"99999999999999999999999", 0, std::nullopt}));

struct ClockCase {
    const char* text;
    const char* read;  // nullptr: refused
};

void PrintTo(const ClockCase& c, std::ostream* os) { *os << quoted(c.text); }

class Clocks : public ::testing::TestWithParam<ClockCase> {};

// The one reader of a time of day: --clock, a recording's first line and the page's clock= value.
TEST_P(Clocks, AreTwoDigitsEachWithOptionalHundredths) {
    const std::optional<WallClock> clock = parse_clock(GetParam().text);
    if (GetParam().read == nullptr) {
        // The clock is dereferenced for the message only when the expectation fails, which is when
        // it holds a value.
        EXPECT_FALSE(clock) << clock_text(*clock);
    } else {
        ASSERT_TRUE(clock);
        EXPECT_EQ(clock_text(*clock), GetParam().read);
    }
}

// Hundredths are either missing, read as .00, or exactly two digits: ".5" is refused, and ".995"
// is refused and not rounded. Hours end at 23, minutes and seconds at 59.
INSTANTIATE_TEST_SUITE_P(
    Cases, Clocks,
    ::testing::Values(ClockCase{"09:30:00", "09:30:00.00"}, ClockCase{"09:30:00.05", "09:30:00.05"},
                      ClockCase{"23:59:59.99", "23:59:59.99"}, ClockCase{"00:00:00", "00:00:00.00"},
                      ClockCase{"23:59:59.995", nullptr}, ClockCase{"24:00:00.00", nullptr},
                      ClockCase{"::", nullptr}, ClockCase{"-0:00:00", nullptr}, ClockCase{"1e1:0:0", nullptr},
                      ClockCase{"0x0A:00:00", nullptr}, ClockCase{"9:30:00", nullptr},
                      ClockCase{"09:60:00", nullptr}, ClockCase{"09:30:60", nullptr},
                      ClockCase{"09:30:00.", nullptr}, ClockCase{"09:30:00.5", nullptr},
                      ClockCase{"09:30", nullptr}, ClockCase{"", nullptr}));

TEST(ScriptMs, WritesWhatTheReaderReadsBackExactly) {
    // The values sit around the unit's edges: nothing, one nanosecond, one short of a millisecond,
    // a whole millisecond, and times with short and full fractions.
    for (const std::int64_t ns : {0LL, 1LL, 999'999LL, 1'000'000LL, 1'500'250'000LL, 5'120'500'001LL}) {
        EXPECT_EQ(parse_milliseconds(script_ms(ns)), ns) << script_ms(ns);
    }
    // Trailing zeros of the fraction are dropped, so 1500.250000 is written as 1500.25.
    EXPECT_EQ(script_ms(1'500'250'000), "1500.25");
}

// A huge bad token must not flood the terminal: the message quotes its start, escaped, and says it is cut.
TEST(Script, MessagesQuoteAtMostTheStartOfAHugeToken) {
    // The token starts with an escape character, so the message has to escape and shorten it at
    // once.
    const std::string token = "\x1b" + std::string(10'000'000, 'x');
    const auto parsed = parse_script("1 " + token + "\n");
    const auto* error = std::get_if<ScriptError>(&parsed);
    ASSERT_NE(error, nullptr);
    EXPECT_LT(error->message.size(), 250u);
    EXPECT_TRUE(error->message.starts_with("unknown key name '\\x1Bxxx")) << error->message;
    // The dots stand inside the closing quote, after the last characters that were kept.
    EXPECT_TRUE(error->message.ends_with("xxx...'")) << error->message;
}

// A descriptor read whole from where it stands: a memory file told its size (the verifier's standard input),
// one read part way already, and a pipe longer than one block; more than 16 MiB is refused.
TEST(ScriptDescriptor, ReadsTheRestOfAFileOrAPipeWholeAndRefusesTooMuch) {
    // The first line is 34 bytes with its newline and the text 200,034 bytes in all.
    const std::string text = "# warptrail recording: --format 2\n" + std::string(200'000, 'k');
    // Writing leaves the file position at the end, so it is set to at before the descriptor is
    // handed over. The caller closes it.
    const auto memory_file = [](const std::string& bytes, off_t at) {
        const int fd = ::memfd_create("script-test", MFD_CLOEXEC);
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::lseek(fd, at, SEEK_SET);
        return fd;
    };
    std::string why;
    // Offset 34 is the start of the second line: only what lies behind the position is read, not
    // the whole file.
    for (const off_t at : {off_t{0}, off_t{34}}) {
        const int fd = memory_file(text, at);
        EXPECT_EQ(read_script_descriptor(fd, why), text.substr(static_cast<std::size_t>(at)));
        ::close(fd);
    }
    const int empty = memory_file("", 0);
    // An empty file gives an empty text, which is not the same as the refusal checked below.
    EXPECT_EQ(read_script_descriptor(empty, why), "");
    ::close(empty);
    int pipe_ends[2] = {-1, -1};
    ASSERT_EQ(::pipe(pipe_ends), 0);
    // The writer needs its own thread: the text is larger than a pipe's usual buffer, so writing
    // it all before reading would block for good. Pieces of at most 3000 bytes make the reader
    // gather many short reads. The thread closes the write end because the reader sees the end of
    // the text only once that is closed.
    std::thread writer([&] {
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n =
                ::write(pipe_ends[1], text.data() + done, std::min<std::size_t>(3000, text.size() - done));
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(pipe_ends[1]);
    });
    EXPECT_EQ(read_script_descriptor(pipe_ends[0], why), text);
    // The thread uses text and pipe_ends by reference, and destroying a thread that was not joined
    // ends the program.
    writer.join();
    ::close(pipe_ends[0]);
    // One byte over the limit, the smallest size that must be refused.
    const int huge = memory_file(std::string(kMaxScriptBytes + 1, 'k'), 0);
    EXPECT_FALSE(read_script_descriptor(huge, why));
    EXPECT_EQ(why, "too large: more than 16 MiB");
    ::close(huge);
}

TEST(PcKeys, EveryNameIsFoundWithoutRegardToCase) {
    for (const NamedKey& named : named_keys()) {
        std::string lower(named.name);
        // std::tolower is defined only for EOF and values that fit an unsigned char, hence the
        // inner cast.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto found = find_named_key(lower);
        ASSERT_TRUE(found) << lower;
        EXPECT_EQ(found->key, named.key);
        // The way back must give the same name in its own spelling, so two different names for one
        // key would fail here.
        EXPECT_EQ(name_of_key(named.key), named.name);
    }
    EXPECT_FALSE(find_named_key("F11"));
    EXPECT_FALSE(find_named_key(""));
}

TEST(PcKeys, PrintableCharactersGetTheirUsKeysScanCode) {
    struct Case {
        char c;
        std::uint8_t scan;
    };
    // Both characters of a key share its scan code: '1' and '!' give 2, '0' and ')' give 11. Tab,
    // DEL and bytes above 127 give 0, for no key.
    for (const Case c :
         {Case{'a', 30}, Case{'A', 30},   Case{'q', 16},  Case{'m', 50}, Case{'Z', 44}, Case{'1', 2},
          Case{'!', 2},  Case{'0', 11},   Case{')', 11},  Case{' ', 57}, Case{'-', 12}, Case{'+', 13},
          Case{'.', 52}, Case{'?', 53},   Case{'~', 41},  Case{'|', 43}, Case{'"', 40}, Case{'{', 26},
          Case{'\t', 0}, Case{'\x7f', 0}, Case{'\xe9', 0}}) {
        // Shown as a number because some cases are unprintable; going through unsigned char makes
        // the last one 233 and not a negative value.
        EXPECT_EQ(scan_code_for_char(c.c), c.scan) << int{static_cast<unsigned char>(c.c)};
    }
}

}  // namespace
}  // namespace warptrail
