// SPDX-License-Identifier: MIT
// The one printable-text helper under each policy the program uses: what reaches a terminal, a log or a page
// never carries a control byte, whichever place made it.
#include "text/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace warptrail {
namespace {

struct PrintCase {
    const char* policy_name;
    PrintPolicy policy;
    std::string text;
    std::string shown;
};

TEST(Printable, EachPolicyShowsWhatItPromises) {
    const std::string long_name(200, 'a');
    const PrintCase cases[] = {
        // A file or key name in a message: printable ASCII only, cut with a mark.
        {"ascii", kAsciiText, "t\x1b[2J\x7f\xc3\xa9.txt", "t\\x1B[2J\\x7F\\xC3\\xA9.txt"},
        {"ascii", kAsciiText, long_name, std::string(160, 'a') + "..."},
        {"ascii", kAsciiText, "", ""},
        // A library's words: controls escaped, UTF-8 kept, nothing cut.
        {"controls", kControlsEscaped, "caf\xc3\xa9\n\x1b]0;x\x07\x7f",
         "caf\xc3\xa9\\x0A\\x1B]0;x\\x07\\x7F"},
        {"controls", kControlsEscaped, long_name, long_name},
        // Another program's message as one line to log: the first line, controls dropped, tabs as blanks.
        {"first line", kFirstLine, "refused:\tline 3\r\nsecond", "refused: line 3"},
        {"first line", kFirstLine, "c1 \xc2\x85 gone \xff", "c1  gone \xef\xbf\xbd"},
        {"first line", kFirstLine.at_most(3), "\xc3\xa9\xc3\xa9", "\xc3\xa9"},
        // A database's message of several lines made one: controls as blanks, none at the end.
        {"one line", kOneLine, "FATAL:  no such role\nDETAIL: x\n\n", "FATAL:  no such role DETAIL: x"},
        {"one line", kOneLine, "\x7f\xc3\xa9\t", "\x7f\xc3\xa9"},
    };
    for (const PrintCase& c : cases) EXPECT_EQ(printable(c.text, c.policy), c.shown) << c.policy_name;
}

}  // namespace
}  // namespace warptrail
