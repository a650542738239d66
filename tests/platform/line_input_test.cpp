// SPDX-License-Identifier: MIT
#include "pc/line_input.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "pc/errors.h"
#include "pc/font.h"
#include "pc/picture.h"
#include "pc/screen.h"
#include "tests/param_name.h"
#include "tests/platform/screen_probe.h"
#include "tests/platform/scripted_pc.h"

namespace warptrail {
namespace {

// Drives the line editor and the number and text prompts with scripted keys, then checks the
// returned line, the warnings, and the cells and cursor left on the screen. A test positions a
// Screen, joins key vectors with typed() and operator+, and hands both to read_line through a key
// source. The key source and the editor share that one Screen, so the source can note what is
// displayed at each wait. A FakeKeys script has to end with Enter or a break, because asking it
// for one key too many throws.
Key ch(char c) { return Key{static_cast<std::uint8_t>(c), 0}; }
// Extended keys carry 0 as their character and are told apart by the second field; ch() does the
// reverse and leaves the second field 0.
Key ext(std::uint8_t scan) { return Key{0, scan}; }

const Key kLeft = ext(75), kRight = ext(77), kEnd = ext(79), kIns = ext(82), kDel = ext(83),
          kCtrlEnd = ext(117);
// A control letter's code is its place in the alphabet, so Ctrl-C is 3 and Ctrl-E is 5. Backspace,
// Tab and Enter are 8, 9 and 13 in the same range.
const Key kEnter = ch(13), kBackspace = ch(8), kEsc = ch(27), kTabKey = ch(9), kCtrlE = ch(5), kCtrlC = ch(3);

std::vector<Key> typed(const std::string& text) {
    std::vector<Key> keys;
    for (char c : text) keys.push_back(ch(c));
    return keys;
}

// Takes the left side by value, so a chain appends in order to a working copy and leaves operands
// such as GetParam().keys unchanged.
std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Hands out scripted keys and notes what the screen showed while each key was awaited.
class FakeKeys final : public KeySource {
  public:
    struct Wait {
        EditMark mark = EditMark::None;
        int row = 0;
        int col = 0;
    };

    FakeKeys(const Screen& screen, std::vector<Key> keys)
        : screen_(screen), keys_(keys.begin(), keys.end()) {}

    // Notes the screen before handing out the key, so waits[i] shows the effect of the first i
    // keys and the mark as it stood during the wait. The note is made even when the script has run
    // out. Throwing then ends an editor that missed its Enter, which would otherwise wait forever.
    Key wait_key() override {
        waits.push_back(Wait{screen_.edit_mark(), screen_.cursor_row(), screen_.cursor_col()});
        if (keys_.empty()) {
            if (break_when_empty) throw BreakError{};
            throw std::runtime_error("the editor asked for more keys than the script has");
        }
        const Key key = keys_.front();
        keys_.pop_front();
        return key;
    }
    // The editor warns after it has received a key, so the number of waits so far is that key's
    // 1-based place in the script.
    void warn() override { warned_at.push_back(waits.size()); }

    // Set to have an exhausted script act as a Ctrl-Break pressed during the wait; left false,
    // running out is a test failure.
    bool break_when_empty = false;
    std::vector<Wait> waits;
    std::vector<std::size_t> warned_at;  // which key (1-based) each warning answered

  private:
    // Held by reference, so the Screen must outlive the fake; the tests declare it first.
    const Screen& screen_;
    std::deque<Key> keys_;
};

// ---- Editing keys ----

struct EditCase {
    const char* name;
    std::vector<Key> keys;  // Enter is added
    std::string line;
    std::size_t warnings;
};

// Found by GoogleTest when it prints a parameter, which gives the case name in place of a dump of
// the struct's bytes.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class EditKeys : public ::testing::TestWithParam<EditCase> {};

// Runs each table row once per screen mode on a fresh Screen, since the same keys must give the
// same line in both. The prompt's two characters move the line's start to column 3, which the tab
// rows depend on.
TEST_P(EditKeys, GiveTheLineShownAtEnter) {
    for (Mode mode : {Mode::Text, Mode::Graphics}) {
        Screen screen;
        if (mode == Mode::Graphics) screen.set_graphics_mode();
        screen.locate(3, 1);
        screen.print_item("? ");
        FakeKeys keys(screen, GetParam().keys + std::vector<Key>{kEnter});
        EXPECT_EQ(read_line(screen, keys), GetParam().line) << GetParam().name;
        EXPECT_EQ(keys.warned_at.size(), GetParam().warnings) << GetParam().name;
        EXPECT_EQ(screen.edit_mark(), EditMark::None);
    }
}

// Typing overwrites until Ins is pressed. In "arrow ends insert", Left steps onto c and switches
// insert off, so X replaces c: abX. In "backspace keeps insert", b goes, the cursor stays on c and
// X is put before it: aXc, where overwriting would give aX. In "tab", a stands in column 3 and the
// cursor in 4, so five blanks reach column 9; "tab inserts" needs six from column 3 and pushes abc
// along even in overwrite mode. Moving or deleting past either end is silent, while each of the
// ten extended and seven control keys refused warns once.
INSTANTIATE_TEST_SUITE_P(
    Table, EditKeys,
    ::testing::Values(
        EditCase{"plain", typed("abc"), "abc", 0},
        EditCase{"overwrite", typed("abc") + std::vector{kLeft, kLeft} + typed("X"), "aXc", 0},
        EditCase{"insert", typed("abc") + std::vector{kLeft, kLeft, kIns} + typed("XY"), "aXYbc", 0},
        EditCase{"arrow ends insert", typed("abc") + std::vector{kIns, kLeft} + typed("X"), "abX", 0},
        EditCase{"End ends insert", typed("ab") + std::vector{kLeft, kIns, kEnd, kLeft} + typed("X"), "aX",
                 0},
        EditCase{"Ins toggles back", typed("ab") + std::vector{kLeft, kIns, kIns} + typed("X"), "aX", 0},
        EditCase{"backspace at end", typed("abc") + std::vector{kBackspace}, "ab", 0},
        EditCase{"backspace inside", typed("abc") + std::vector{kLeft, kBackspace}, "ac", 0},
        EditCase{"backspace keeps insert", typed("abc") + std::vector{kLeft, kIns, kBackspace} + typed("X"),
                 "aXc", 0},
        EditCase{"backspace at start", typed("ab") + std::vector{kLeft, kLeft, kBackspace}, "ab", 0},
        EditCase{"del", typed("abc") + std::vector{kLeft, kLeft, kDel}, "ac", 0},
        EditCase{"del at end", typed("abc") + std::vector{kDel}, "abc", 0},
        EditCase{"left stops at start", typed("ab") + std::vector{kLeft, kLeft, kLeft} + typed("X"), "Xb", 0},
        EditCase{"right stops at end", typed("ab") + std::vector{kLeft, kRight, kRight} + typed("X"), "abX",
                 0},
        EditCase{"end", typed("abc") + std::vector{kLeft, kLeft, kEnd} + typed("d"), "abcd", 0},
        EditCase{"esc", typed("abc") + std::vector{kEsc} + typed("d"), "d", 0},
        EditCase{"esc ends insert",
                 typed("ab") + std::vector{kIns, kEsc} + typed("cd") + std::vector{kLeft, kLeft} + typed("X"),
                 "Xd", 0},
        EditCase{"ctrl-end", typed("abcdef") + std::vector{kLeft, kLeft, kLeft, kCtrlEnd}, "abc", 0},
        EditCase{"ctrl-e", typed("abcdef") + std::vector{kLeft, kLeft, kCtrlE} + typed("x"), "abcdx", 0},
        EditCase{"enter mid-line", typed("abc") + std::vector{kLeft, kLeft}, "abc", 0},
        // The prompt "? " puts the line's start in column 3; tab stops are columns 9, 17, ...
        EditCase{"tab", typed("a") + std::vector{kTabKey} + typed("b"), "a     b", 0},
        EditCase{"tab inserts", typed("abc") + std::vector{kLeft, kLeft, kLeft, kTabKey}, "      abc", 0},
        EditCase{"other controls are typed", std::vector{ch(1), ch(7), ch(127)}, "\x01\x07\x7f", 0},
        EditCase{"refused extended",
                 typed("ab") + std::vector{ext(72), ext(80), ext(71), ext(119), ext(115), ext(116), ext(59),
                                           ext(73), ext(81), ext(45)},
                 "ab", 10},
        EditCase{"refused controls",
                 typed("ab") + std::vector{ch(2), ch(6), ch(10), ch(11), ch(12), ch(30), ch(31)}, "ab", 7}),
    ParamName{});

TEST(LineLimit, TwoHundredFiftyFiveCharactersAndNoMore) {
    Screen screen;
    const std::string full(255, 'a');
    struct Case {
        const char* name;
        std::vector<Key> after_full;
        std::string line;
        std::size_t warnings;
    };
    // Only growth beyond 255 is refused. Overwriting the last character keeps the length, so it
    // draws no warning. In the delete case Backspace leaves 254, b takes place 255 and c is
    // refused: one warning.
    const Case cases[] = {
        {"append", typed("b"), full, 1},
        {"insert", std::vector{kLeft, kIns} + typed("b"), full, 1},
        {"tab", std::vector{kTabKey}, full, 1},
        {"overwrite inside", std::vector{kLeft} + typed("b"), full.substr(0, 254) + "b", 0},
        {"room again after a delete", std::vector{kBackspace} + typed("bc"), full.substr(0, 254) + "b", 1},
    };
    for (const Case& c : cases) {
        screen.set_text_mode();
        FakeKeys keys(screen, typed(full) + c.after_full + std::vector{kEnter});
        EXPECT_EQ(read_line(screen, keys), c.line) << c.name;
        EXPECT_EQ(keys.warned_at.size(), c.warnings) << c.name;
    }
}

// After 250 characters from column 1 of an 80-column screen the cursor is in column 11, and the
// next tab stop is 17. The six blanks would make 256, so none is added, not even the five that
// would fit. The Tab is key 251, the only one answered by a warning.
TEST(LineLimit, TabNearTheLimitIsRefusedWhole) {
    Screen screen;
    FakeKeys keys(screen, typed(std::string(250, 'a')) + std::vector{kTabKey, kEnter});
    EXPECT_EQ(read_line(screen, keys), std::string(250, 'a'));
    EXPECT_EQ(keys.warned_at, (std::vector<std::size_t>{251}));
}

// ---- Break ----

TEST(Break, CtrlCOrCtrlBreakEndsEditingWithTheMarkGoneAndCursorAfterTheLine) {
    for (bool ctrl_break : {false, true}) {
        Screen screen;
        screen.set_graphics_mode();
        // The line starts in column 1, so after abc and two Lefts the cursor is on b in column 2,
        // with the insert mark covering the cell. A break has to uncover b and move the cursor to
        // column 4, just after c.
        screen.locate(4, 1);
        // Without Ctrl-C the script runs out and the key source reports a Ctrl-Break instead.
        FakeKeys keys(screen, typed("abc") + std::vector{kLeft, kLeft, kIns} +
                                  (ctrl_break ? std::vector<Key>{} : std::vector{kCtrlC}));
        keys.break_when_empty = true;
        EXPECT_THROW(read_line(screen, keys), BreakError);
        EXPECT_EQ(screen.edit_mark(), EditMark::None);
        EXPECT_TRUE(cell_shows(screen, 4, 2, 'b'));
        EXPECT_TRUE(cell_shows(screen, 4, 4, ' '));
        EXPECT_EQ(screen.cursor_row(), 4);
        EXPECT_EQ(screen.cursor_col(), 4);
    }
}

// ---- What the screen shows ----

TEST(LineDisplay, TextModeShowsEditsAndBlanksWhatWasRemoved) {
    Screen screen;
    screen.locate(5, 10);
    screen.print_item("name:");
    // The prompt fills columns 10 to 14, so hello starts in column 15. Three Lefts reach the first
    // l, Del leaves helo, and XY goes in before the remaining l: heXYlo. End and Backspace then
    // drop the o, whose cell in column 20 must become blank.
    FakeKeys keys(screen, typed("hello") + std::vector{kLeft, kLeft, kLeft, kDel, kIns} + typed("XY") +
                              std::vector{kEnd, kBackspace, kEnter});
    EXPECT_EQ(read_line(screen, keys), "heXYl");
    EXPECT_EQ(text_row(screen, 5, 10, 12), "name:heXYl  ");
    EXPECT_EQ(screen.cursor_row(), 5);
    EXPECT_EQ(screen.cursor_col(), 20);
    // The display's cursor followed the editing position, in the insert shape while insert mode was on.
    ASSERT_EQ(keys.waits.size(), 15u);
    // The script's indexes are 0-4 hello, 5-7 Left, 8 Del, 9 Ins, 10-11 XY, 12 End, 13 Backspace
    // and 14 Enter. An entry shows the state before its own key takes effect.
    EXPECT_EQ(keys.waits[0].col, 15);
    EXPECT_EQ(keys.waits[8].mark, EditMark::LowerHalf);  // awaiting Del
    EXPECT_EQ(keys.waits[10].col, 17);                   // awaiting X, after Del and Ins
    EXPECT_EQ(keys.waits[10].mark, EditMark::FullCell);
    EXPECT_EQ(keys.waits[13].mark, EditMark::LowerHalf);  // End switched insert off
}

TEST(LineDisplay, LongLineWrapsAndScrollsFromRowTwentyFourAndStaysSoundWhenEdited) {
    Screen screen;
    screen.locate(1, 1);
    // A marker in the top row, which disappears if the screen scrolls.
    screen.put_char('T');
    screen.locate(24, 76);
    screen.print_item("? ");  // the line starts at column 78
    const std::string first(10, 'a');
    // Three of the ten letters fit in columns 78 to 80 and seven go on the next row. Eight Lefts
    // lead back across the row boundary to the third letter, so the editor must have moved its
    // idea of the line's start up with the scroll. After the insertion 13 characters are split 3
    // and 10, which puts the cursor in column 11.
    FakeKeys keys(screen, typed(first) + std::vector<Key>(8, kLeft) + std::vector{kIns} + typed("XYZ") +
                              std::vector{kEnter});
    EXPECT_EQ(read_line(screen, keys), "aaXYZaaaaaaaa");
    // Writing into column 80 of row 24 scrolled once: the line's first row is now row 23.
    EXPECT_EQ(screen.text_cell(1, 1), ' ');
    EXPECT_EQ(text_row(screen, 23, 76, 5), "? aaX");
    EXPECT_EQ(text_row(screen, 24, 1, 12), "YZaaaaaaaa  ");
    EXPECT_EQ(screen.cursor_row(), 24);
    EXPECT_EQ(screen.cursor_col(), 11);
}

TEST(LineDisplay, LineStartingOnTheBottomRowContinuesAboveIt) {
    Screen screen;
    screen.set_graphics_mode();
    screen.locate(25, 35);
    screen.print_item("go:");  // the line starts at column 38 of row 25
    // Digits 1 to 3 fill columns 38 to 40 of row 25, and 4 to 8 land in columns 1 to 5 of row 24,
    // above the line's start. Esc must blank both pieces and return to column 38, where ab is then
    // typed.
    FakeKeys keys(screen, typed("12345678") + std::vector{kEsc} + typed("ab") + std::vector{kEnter});
    EXPECT_EQ(read_line(screen, keys), "ab");
    // The three characters that reached column 40 ended the row; rows 1-24 scrolled, row 25 stayed.
    EXPECT_TRUE(cell_shows(screen, 25, 35, 'g'));
    EXPECT_TRUE(cell_shows(screen, 25, 38, 'a'));
    EXPECT_TRUE(cell_shows(screen, 25, 39, 'b'));
    EXPECT_TRUE(cell_shows(screen, 25, 40, ' '));
    // Column 6 is included because the cursor waited there after the 8, so its mark has to be gone
    // as well.
    for (int col = 1; col <= 6; ++col) EXPECT_TRUE(cell_shows(screen, 24, col, ' ')) << col;
    EXPECT_EQ(screen.cursor_row(), 25);
    EXPECT_EQ(screen.cursor_col(), 40);
}

TEST(LineDisplay, ALineFillingItsLastRowLeavesTheCursorOnTheNextRow) {
    Screen screen;
    screen.set_graphics_mode();
    screen.locate(10, 1);
    // Graphics rows hold 40 characters, so the place after the last z is column 1 of row 11. Enter
    // must leave the cursor there without moving down one more row.
    FakeKeys keys(screen, typed(std::string(40, 'z')) + std::vector{kEnter});
    read_line(screen, keys);
    EXPECT_EQ(screen.cursor_row(), 11);
    EXPECT_EQ(screen.cursor_col(), 1);
    EXPECT_TRUE(cell_shows(screen, 10, 40, 'z'));
}

TEST(EditMark, GraphicsMarkIsLowerHalfOrWholeCellWhileWaitingAndGoneAfterEnter) {
    Screen screen;
    screen.set_graphics_mode();
    screen.locate(2, 1);

    // Records the pixels of the cursor's cell at each wait.
    struct PeekingKeys final : KeySource {
        explicit PeekingKeys(Screen& s) : screen(s) {}
        Key wait_key() override {
            std::vector<int> cell;
            // Cells are 8 by 8 pixels; rows and columns count from 1 but pixels from 0, so column
            // 2 starts at x = 8.
            const int x0 = (screen.cursor_col() - 1) * 8, y0 = (screen.cursor_row() - 1) * 8;
            for (int dy = 0; dy < 8; ++dy) {
                for (int dx = 0; dx < 8; ++dx) cell.push_back(screen.pixel(x0 + dx, y0 + dy));
            }
            cells.push_back(cell);
            // The snapshot is stored first, so the first call finds a size of 1 and returns entry
            // 0. With four entries, the editor must stop reading at Enter.
            const Key script[] = {ch('a'), kIns, kLeft, kEnter};
            return script[cells.size() - 1];
        }
        void warn() override {}
        Screen& screen;
        std::vector<std::vector<int>> cells;
    } keys(screen);

    EXPECT_EQ(read_line(screen, keys), "a");
    ASSERT_EQ(keys.cells.size(), 4u);
    // Pixels are stored row by row, so index 32 begins the fifth row, where the lower half starts.
    // Snapshot 0 precedes any typing, and snapshot 2 follows Ins in the blank cell after the
    // letter.
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(keys.cells[0][static_cast<std::size_t>(i)], i >= 32 ? 3 : 0) << "blank cell, lower half";
        EXPECT_EQ(keys.cells[2][static_cast<std::size_t>(i)], 3) << "insert mode: whole cell";
    }
    // After Left the mark lies over the 'a', inverting its lower half.
    const Glyph& a = glyph('a');
    for (int dy = 0; dy < 8; ++dy) {
        for (int dx = 0; dx < 8; ++dx) {
            // The high bit of a glyph row is its leftmost pixel. Ink is 3 and background 0, so XOR
            // with 3 swaps them in rows 4 to 7. Left has ended insert mode, which is why the upper
            // half is untouched.
            const int ink = (a[static_cast<std::size_t>(dy)] & (0x80u >> dx)) ? 3 : 0;
            EXPECT_EQ(keys.cells[3][static_cast<std::size_t>(dy * 8 + dx)], dy >= 4 ? (ink ^ 3) : ink);
        }
    }
    EXPECT_TRUE(cell_shows(screen, 2, 1, 'a'));
    EXPECT_TRUE(cell_shows(screen, 2, 2, ' '));
    EXPECT_EQ(screen.edit_mark(), EditMark::None);
}

// ---- input_number / input_text ----

TEST(InputNumber, RefusedLinesAskAgainWithTheirMessages) {
    Screen screen;
    screen.locate(1, 1);
    // The first line has a stray letter and the second exceeds the range of a float, so both are
    // asked again. Blanks around 2.5 are ignored.
    FakeKeys keys(screen, typed("3x") + std::vector{kEnter} + typed("1E40") + std::vector{kEnter} +
                              typed(" 2.5 ") + std::vector{kEnter});
    EXPECT_EQ(input_number(screen, keys, "level:"), 2.5f);
    const char* rows[] = {
        "level:3x", "?Redo from start", "level:1E40", "Overflow", "?Redo from start", "level: 2.5", ""};
    for (int row = 1; row <= 7; ++row) {
        const std::string want = rows[row - 1];
        // Padding to 20 characters makes the comparison cover the cells after the text too, so
        // leftovers there would be noticed.
        EXPECT_EQ(text_row(screen, row, 1, 20), want + std::string(20 - want.size(), ' ')) << "row " << row;
    }
    EXPECT_EQ(screen.cursor_row(), 7);
    EXPECT_EQ(screen.cursor_col(), 1);
}

TEST(InputNumber, EmptyLineIsZero) {
    Screen screen;
    screen.set_graphics_mode();
    FakeKeys keys(screen, {kEnter});
    // The 23-character prompt fits in a 40-column row, so Enter alone takes the cursor from row 1
    // to row 2.
    EXPECT_EQ(input_number(screen, keys, "enter BACKground color:"), 0.0f);
    EXPECT_EQ(screen.cursor_row(), 2);
}

TEST(InputText, QuotesAndCommas) {
    Screen screen;
    // A bare comma makes the line more than one item and is refused; within quotes it is part of
    // the text, and the quotes are dropped. The two answers and the message between them use rows
    // 1 to 3.
    FakeKeys keys(screen, typed("a,b") + std::vector{kEnter} + typed("\"a,b\"") + std::vector{kEnter});
    EXPECT_EQ(input_text(screen, keys, "initials?"), "a,b");
    EXPECT_EQ(text_row(screen, 2, 1, 16), "?Redo from start");
    EXPECT_EQ(screen.cursor_row(), 4);
}

// ---- Through the PC: warnings on the speaker, Ctrl-C ending the run ----

TEST(PcLineInput, RefusedKeyWarnsWithTwoTonesAndCtrlCEndsWithBreak) {
    // Up is a key the editor refuses, so it supplies the single warning; Ctrl-C then ends the wait
    // and leaves ab on the screen.
    testing::ScriptedPc run("0 \"ab\" Up CtrlC\n");
    const ProgramEnd end = testing::end_of([&] { run.pc.input_text("? "); });
    EXPECT_EQ(end.reason, EndReason::Break);
    std::vector<std::string> tones;
    for (const std::string& line : run.host.trace()) {
        // Drops whatever precedes the tone entry, so the checks depend on the frequency and not on
        // the time. Below, rfind with position 0 tests for a prefix.
        if (line.find(" tone ") != std::string::npos) tones.push_back(line.substr(line.find(" tone ")));
    }
    ASSERT_EQ(tones.size(), 2u);
    EXPECT_EQ(tones[0].rfind(" tone 1000 ", 0), 0u) << tones[0];
    EXPECT_EQ(tones[1].rfind(" tone 500 ", 0), 0u) << tones[1];
    const auto rows = text_rows(run.pc.screen());
    EXPECT_EQ(rows[0], "? ab");
    EXPECT_EQ(rows[1], "*Break*");
    EXPECT_EQ(rows[2], "");
}

}  // namespace
}  // namespace warptrail
