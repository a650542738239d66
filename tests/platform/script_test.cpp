#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/core/pc_keys.h"
#include "platform/headless/headless_host.h"
#include "tests/param_name.h"

namespace warptrail {
namespace {

std::vector<ScriptEvent> events_of(std::string_view text) {
    auto parsed = parse_script(text);
    if (const auto* error = std::get_if<ScriptError>(&parsed)) {
        ADD_FAILURE() << error->line << ":" << error->column << ": " << error->message;
        return {};
    }
    return std::get<std::vector<ScriptEvent>>(parsed);
}

TEST(Script, ReadsTimesKeysStringsAndComments) {
    const std::vector<ScriptEvent> events = events_of(
        "# setup answers\n"
        "\n"
        "1500 \"3\" Enter   # skill\n"
        "+250.5 up PGDN\tf10\r\n"
        "  2000.000001 \"a \\\"#\\\\\"\n"
        "+0 CtrlBreak ctrlc CtrlEnd\n");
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

TEST(Script, EmptyTextAndOnlyCommentsGiveNoKeys) {
    EXPECT_TRUE(events_of("").empty());
    EXPECT_TRUE(events_of("# nothing\n   \n\t# still nothing").empty());
}

struct ErrorCase {
    const char* text;
    int line;
    int column;
    const char* message_part;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << quoted(c.text); }

class ScriptErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ScriptErrors, NameTheLineAndColumn) {
    const auto parsed = parse_script(GetParam().text);
    const auto* error = std::get_if<ScriptError>(&parsed);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->line, GetParam().line);
    EXPECT_EQ(error->column, GetParam().column);
    EXPECT_NE(error->message.find(GetParam().message_part), std::string::npos) << error->message;
    for (const char c : error->message) EXPECT_GE(static_cast<unsigned char>(c), 32) << error->message;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptErrors,
    ::testing::Values(ErrorCase{"100 Up\n200 Upp\n", 2, 5, "unknown key name 'Upp'"},
                      ErrorCase{"Up\n", 1, 1, "bad time 'Up'"}, ErrorCase{"12x Up\n", 1, 1, "bad time '12x'"},
                      ErrorCase{"1. Up\n", 1, 1, "bad time"}, ErrorCase{"1.0000001 Up\n", 1, 1, "bad time"},
                      ErrorCase{"+ Up\n", 1, 1, "bad time '+'"}, ErrorCase{"-5 Up\n", 1, 1, "bad time"},
                      ErrorCase{"99999999999999999999 Up\n", 1, 1, "bad time"},
                      ErrorCase{"500 Up\n400 Down\n", 2, 1, "time goes back: the line before is at 500 ms"},
                      ErrorCase{"500.25 Up\n500.2 Down\n", 2, 1, "at 500.25 ms"},
                      ErrorCase{"500\n", 1, 4, "expected a key"},
                      ErrorCase{"500   # no key\n", 1, 4, "expected a key"},
                      ErrorCase{"1 \"abc\n", 1, 3, "closing"}, ErrorCase{"1 \"a\\nb\"\n", 1, 5, "escape"},
                      ErrorCase{"1 \"a\tb\"\n", 1, 5, "printable ASCII"},
                      ErrorCase{"1 \"\xC3\xA9\"\n", 1, 4, "printable ASCII"},
                      ErrorCase{"1 \"a\"Enter\n", 1, 6, "blank after the string"},
                      ErrorCase{"1 Enter\"a\"\n", 1, 8, "blank before the string"},
                      ErrorCase{"1 Up\n\n# c\n2 \x1b[31m\n", 4, 3, "unknown key name '\\x1B[31m'"}));

// Files from other editors and systems: a byte-order mark before the first line, and lines that end in a
// lone CR (or CR LF, or LF, mixed). Lines and columns are counted as a person sees them.
TEST(Script, SkipsAByteOrderMarkAndEndsLinesAtCrCrLfAndLf) {
    const std::vector<ScriptEvent> expected{
        {100'000'000, {0, 72}, false}, {200'000'000, {0, 80}, false}, {300'000'000, {0, 75}, false}};
    EXPECT_EQ(events_of("\xEF\xBB\xBF"
                        "100 Up\r200 Down\r\n300 Left\n"),
              expected);
    EXPECT_EQ(events_of("100 Up\r200 Down\r300 Left\r"), expected);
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
        EXPECT_EQ(error->column, 3) << c.text;
    }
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

// A huge bad token must not flood the terminal: the message quotes its start, escaped, and says it is cut.
TEST(Script, MessagesQuoteAtMostTheStartOfAHugeToken) {
    const std::string token = "\x1b" + std::string(10'000'000, 'x');
    const auto parsed = parse_script("1 " + token + "\n");
    const auto* error = std::get_if<ScriptError>(&parsed);
    ASSERT_NE(error, nullptr);
    EXPECT_LT(error->message.size(), 250u);
    EXPECT_TRUE(error->message.starts_with("unknown key name '\\x1Bxxx")) << error->message;
    EXPECT_TRUE(error->message.ends_with("xxx...'")) << error->message;
}

TEST(PcKeys, EveryNameIsFoundWithoutRegardToCase) {
    for (const NamedKey& named : named_keys()) {
        std::string lower(named.name);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto found = find_named_key(lower);
        ASSERT_TRUE(found) << lower;
        EXPECT_EQ(found->key, named.key);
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
    for (const Case c :
         {Case{'a', 30}, Case{'A', 30},   Case{'q', 16},  Case{'m', 50}, Case{'Z', 44}, Case{'1', 2},
          Case{'!', 2},  Case{'0', 11},   Case{')', 11},  Case{' ', 57}, Case{'-', 12}, Case{'+', 13},
          Case{'.', 52}, Case{'?', 53},   Case{'~', 41},  Case{'|', 43}, Case{'"', 40}, Case{'{', 26},
          Case{'\t', 0}, Case{'\x7f', 0}, Case{'\xe9', 0}}) {
        EXPECT_EQ(scan_code_for_char(c.c), c.scan) << int{static_cast<unsigned char>(c.c)};
    }
}

}  // namespace
}  // namespace warptrail
