// SPDX-License-Identifier: MIT
#include "pc/screen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "pc/errors.h"
#include "pc/font.h"
#include "tests/param_name.h"
#include "tests/platform/screen_probe.h"

namespace warptrail {
namespace {

// Drives a Screen through its modes, colours, cursor moves, printing and scrolling, and checks
// what it shows afterwards. Text mode is read back as character cells; in graphics mode the pixels
// of whole cells are compared with glyph shapes. The fixtures hand each test a fresh Screen
// already in one mode, while the parameterised tests build their own and run it through a table of
// cases. Refused calls are expected to throw a FatalError, and the tests then check that the
// cursor or colours are as they were before.
bool cells_show(const Screen& screen, int row, int col, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!cell_shows(screen, row, col + static_cast<int>(i), static_cast<std::uint8_t>(text[i])))
            return false;
    }
    return true;
}

// Runs the call and returns the kind of the FatalError it throws. When nothing is thrown, the
// failure is recorded first and Overflow is returned just to have a value; the callers here expect
// IllegalFunctionCall, so their comparison fails too. Other exceptions pass through to GoogleTest.
FatalKind fatal_kind_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const FatalError& error) {
        return error.kind;
    }
    ADD_FAILURE() << "no fatal error";
    return FatalKind::Overflow;
}

class TextScreen : public ::testing::Test {
  protected:
    TextScreen() { screen.set_text_mode(); }
    // Puts a distinct letter in column 1 of every row, so scrolling shows which row went where.
    void label_rows() {
        // Row 1 gets 'A', row 24 'X' and row 25 'Y'. draw_char takes the cell directly, so
        // labelling the bottom row scrolls nothing.
        for (int row = 1; row <= Screen::kRows; ++row)
            screen.draw_char(row, 1, static_cast<std::uint8_t>('A' + row - 1));
    }
    Screen screen;
};

class GraphicsScreen : public ::testing::Test {
  protected:
    GraphicsScreen() { screen.set_graphics_mode(); }
    Screen screen;
};

// ---- Colours, modes, clearing, locate ----

struct ColorCase {
    int background;
    int palette;
    int shown_background;
    // Decided by the requested background before it is reduced modulo 16: 16 shows as colour 0 and
    // is still bright, while 7 is not.
    bool bright;
    // The lowest bit of the requested palette: 254 gives 0, while 3 and 255 give 1.
    int shown_palette;
};

void PrintTo(const ColorCase& c, std::ostream* os) {
    *os << "background " << c.background << " palette " << c.palette;
}

class SetColors : public ::testing::TestWithParam<ColorCase> {};

TEST_P(SetColors, ShowsBackgroundModSixteenBrightFromEightAndPaletteBit) {
    Screen screen;
    screen.set_graphics_mode();
    const ColorCase& c = GetParam();
    screen.set_colors(c.background, c.palette);
    EXPECT_EQ(screen.background(), c.shown_background);
    EXPECT_EQ(screen.bright(), c.bright);
    EXPECT_EQ(screen.palette(), c.shown_palette);
}

INSTANTIATE_TEST_SUITE_P(Table, SetColors,
                         ::testing::Values(ColorCase{0, 0, 0, false, 0}, ColorCase{7, 1, 7, false, 1},
                                           ColorCase{8, 0, 8, true, 0}, ColorCase{15, 3, 15, true, 1},
                                           ColorCase{20, 0, 4, true, 0}, ColorCase{255, 0, 15, true, 0},
                                           ColorCase{16, 254, 0, true, 0}, ColorCase{1, 255, 1, false, 1}),
                         ParamName{});

TEST(SetColorsRefused, OutOfRangeOrTextModeIsIllegalAndChangesNothing) {
    Screen screen;
    screen.set_graphics_mode();
    screen.set_colors(1, 0);
    // Each pair steps just outside 0 to 255 in one argument and keeps the other valid, so both
    // limits of both arguments are tested separately.
    for (auto [background, palette] : {std::pair{256, 0}, {-1, 0}, {0, 256}, {0, -1}}) {
        EXPECT_EQ(fatal_kind_of([&] { screen.set_colors(background, palette); }),
                  FatalKind::IllegalFunctionCall)
            << background << "," << palette;
    }
    EXPECT_EQ(screen.background(), 1);
    EXPECT_EQ(screen.palette(), 0);
    screen.set_text_mode();
    EXPECT_EQ(fatal_kind_of([&] { screen.set_colors(0, 0); }), FatalKind::IllegalFunctionCall);
}

TEST_F(GraphicsScreen, EnteringGraphicsAgainKeepsPictureCursorColoursAndReference) {
    // Cursor and reference are moved away from where clear() puts them, and a pixel is set, so an
    // accidental reset would show.
    screen.set_colors(9, 1);
    screen.set_px(10, 10, 2);
    screen.locate(12, 7);
    screen.reference = Point{5, 6};
    const auto version = screen.version();
    screen.set_graphics_mode();
    EXPECT_EQ(screen.pixel(10, 10), 2);
    EXPECT_EQ(screen.cursor_row(), 12);
    EXPECT_EQ(screen.cursor_col(), 7);
    EXPECT_EQ(screen.background(), 9);
    EXPECT_EQ(screen.palette(), 1);
    EXPECT_EQ(screen.reference, (Point{5, 6}));
    // Entering the mode the screen is already in counts as no change, so code watching the version
    // has nothing to redraw.
    EXPECT_EQ(screen.version(), version);
}

TEST_F(GraphicsScreen, ClearBlanksPixelsHomesCursorAndCentresReferenceButKeepsColours) {
    screen.set_colors(12, 1);
    screen.set_px(0, 199, 3);
    screen.locate(20, 20);
    screen.reference = Point{1, 1};
    screen.clear();
    EXPECT_EQ(screen.pixel(0, 199), 0);
    EXPECT_EQ(screen.cursor_row(), 1);
    EXPECT_EQ(screen.cursor_col(), 1);
    EXPECT_EQ(screen.reference, Screen::kCentre);
    EXPECT_EQ(screen.background(), 12);
    // Forty columns show that clearing stays in graphics mode.
    EXPECT_EQ(screen.width_cols(), 40);
}

TEST(ModeSwitch, TextModeFromGraphicsClearsToBlanksWithEightyColumns) {
    Screen screen;
    screen.set_graphics_mode();
    screen.print_item("XY");
    screen.set_text_mode();
    EXPECT_EQ(screen.width_cols(), 80);
    // Pixel (8, 3) lies in the second cell, where the Y was printed.
    EXPECT_EQ(screen.pixel(8, 3), 0);
    EXPECT_EQ(text_row(screen, 1), std::string(80, ' '));
    EXPECT_EQ(screen.cursor_row(), 1);
    EXPECT_EQ(screen.cursor_col(), 1);
}

struct LocateCase {
    Mode mode;
    int row;
    int col;
    bool ok;
};

void PrintTo(const LocateCase& c, std::ostream* os) {
    *os << (c.mode == Mode::Text ? "text" : "graphics") << " row " << c.row << " column " << c.col;
}

class Locate : public ::testing::TestWithParam<LocateCase> {};

TEST_P(Locate, AcceptsTheScreenAndRefusesTheRest) {
    Screen screen;
    // Text cases use the Screen as constructed, so they rely on it starting in text mode with 80
    // columns.
    if (GetParam().mode == Mode::Graphics) screen.set_graphics_mode();
    // A position valid in both modes, which a refused locate must leave in place.
    screen.locate(3, 4);
    const LocateCase& c = GetParam();
    if (c.ok) {
        screen.locate(c.row, c.col);
        EXPECT_EQ(screen.cursor_row(), c.row);
        EXPECT_EQ(screen.cursor_col(), c.col);
    } else {
        EXPECT_EQ(fatal_kind_of([&] { screen.locate(c.row, c.col); }), FatalKind::IllegalFunctionCall);
        EXPECT_EQ(screen.cursor_row(), 3);
        EXPECT_EQ(screen.cursor_col(), 4);
    }
}

// Both modes have 25 rows, but the column limit follows the mode: 41 is refused in graphics, while
// text accepts 80 and refuses 81. Rows and columns start at 1, so 0 is refused as well.
INSTANTIATE_TEST_SUITE_P(
    Table, Locate,
    ::testing::Values(LocateCase{Mode::Graphics, 25, 40, true}, LocateCase{Mode::Graphics, 1, 1, true},
                      LocateCase{Mode::Graphics, 25, 41, false}, LocateCase{Mode::Graphics, 26, 1, false},
                      LocateCase{Mode::Graphics, 0, 1, false}, LocateCase{Mode::Graphics, 1, 0, false},
                      LocateCase{Mode::Text, 25, 80, true}, LocateCase{Mode::Text, 1, 81, false},
                      LocateCase{Mode::Text, -1, 5, false}),
    ParamName{});

// ---- Line ends and scrolling ----

TEST_F(TextScreen, LineEndScrollsRowsOneToTwentyFourFromRowTwentyFourOrTwentyFive) {
    for (int start_row : {24, 25}) {
        // The labels are written again in each round because the scroll of the round before has
        // shifted them.
        label_rows();
        screen.locate(start_row, 10);
        // The scrolling window is rows 1 to 24. 'A' is lost, 'X' moves from row 24 to 23, row 24
        // becomes blank, and row 25 keeps its 'Y'. The cursor ends on row 24 even when it started
        // on 25.
        screen.line_end();
        EXPECT_EQ(screen.text_cell(1, 1), 'B') << "from row " << start_row;
        EXPECT_EQ(screen.text_cell(23, 1), 'X') << "from row " << start_row;
        EXPECT_EQ(text_row(screen, 24), std::string(80, ' ')) << "from row " << start_row;
        EXPECT_EQ(screen.text_cell(25, 1), 'Y') << "from row " << start_row;
        EXPECT_EQ(screen.cursor_row(), 24);
        EXPECT_EQ(screen.cursor_col(), 1);
    }
}

TEST_F(TextScreen, LineEndAboveRowTwentyFourMovesDownWithoutScrolling) {
    label_rows();
    screen.locate(23, 5);
    screen.line_end();
    EXPECT_EQ(screen.cursor_row(), 24);
    EXPECT_EQ(screen.cursor_col(), 1);
    // An 'A' still in row 1 shows that nothing scrolled; row 24 is the first from which a line end
    // does.
    EXPECT_EQ(screen.text_cell(1, 1), 'A');
}

TEST_F(GraphicsScreen, ScrollMovesPixelRowsUpByEightAndKeepsTheBottomRow) {
    // The pixel on line y sits at x = y, so both its column and its colour tell which line it came
    // from.
    for (int y = 0; y < Screen::kHeightPx; ++y) screen.set_px(y, y, 1 + y % 3);  // one pixel on every line
    screen.locate(25, 1);
    screen.line_end();
    for (int y = 0; y < 184; ++y) EXPECT_EQ(screen.pixel(y + 8, y), 1 + (y + 8) % 3) << "y " << y;
    for (int y = 184; y < 192; ++y) {
        for (int x = 0; x < Screen::kWidthPx; ++x) ASSERT_EQ(screen.pixel(x, y), 0) << x << "," << y;
    }
    for (int y = 192; y < 200; ++y) EXPECT_EQ(screen.pixel(y, y), 1 + y % 3) << "y " << y;
    EXPECT_EQ(screen.pixel(0, 0), 0);  // row 1 was lost
}

// The scroll moves only the rows that may hold ink; wherever the ink lies, the picture is the whole window's
// shift, twice over (the second scroll starts from what the first left).
TEST_F(GraphicsScreen, ScrollOfInkInAnyBandIsTheShiftOfTheWholeWindow) {
    struct Band {
        int top, bottom;  // pixel rows top..bottom - 1
    } bands[] = {{2, 5},     {0, 8},     {3, 12},    {100, 104}, {100, 101}, {7, 9},
                 {186, 191}, {184, 200}, {192, 200}, {0, 200},   {150, 193}};
    for (const Band& band : bands) {
        Screen s;
        s.set_graphics_mode();
        for (int y = band.top; y < band.bottom; ++y) {
            // The starting column repeats every 5 lines and the colour every 3, so lines less than
            // 15 apart differ and a shift by the wrong distance is noticed.
            for (int x = (y * 7) % 5; x < Screen::kWidthPx; x += 3) s.set_px(x, y, 1 + (x + y) % 3);
        }
        for (int scroll = 1; scroll <= 2; ++scroll) {
            auto expected = s.pixels();
            const auto before = s.pixels();
            for (int y = 0; y < 192; ++y) {
                for (int x = 0; x < Screen::kWidthPx; ++x) {
                    expected[static_cast<std::size_t>(y * Screen::kWidthPx + x)] =
                        y < 184 ? before[static_cast<std::size_t>((y + 8) * Screen::kWidthPx + x)] : 0;
                }
            }
            s.locate(25, 1);
            s.line_end();
            ASSERT_EQ(s.pixels(), expected)
                << "rows " << band.top << " to " << band.bottom << ", scroll " << scroll;
        }
        // Clearing after two scrolls checks that ink is also removed from where the scrolls moved
        // it. One pixel per line is sampled, at x = y.
        s.clear();
        for (int y = 0; y < Screen::kHeightPx; ++y) ASSERT_EQ(s.pixel(y % Screen::kWidthPx, y), 0) << y;
    }
}

// ---- Characters and items ----

TEST_F(TextScreen, FullRowOfEightyMovesCursorOnAndAnEmptyLineLeavesOneEmptyRow) {
    screen.locate(7, 1);
    const std::string line(80, 'x');
    // Eighty characters fill row 7 and carry the cursor to row 8 by themselves. The empty item
    // prints nothing, so the line end after it moves from row 8 to 9 and leaves row 8 blank.
    screen.print_item(line);
    EXPECT_EQ(screen.cursor_row(), 8);
    EXPECT_EQ(screen.cursor_col(), 1);
    screen.print_item("");
    screen.line_end();
    EXPECT_EQ(screen.cursor_row(), 9);
    EXPECT_EQ(screen.cursor_col(), 1);
    EXPECT_EQ(text_row(screen, 7), line);
    EXPECT_EQ(text_row(screen, 8), std::string(80, ' '));
}

struct PlaceCase {
    int col;        // cursor column before the item (row 5)
    int length;     // item length
    int first_row;  // where the item's first character lands
    int first_col;
    int end_row;  // cursor after it
    int end_col;
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << "column " << c.col << " length " << c.length; }

class ItemPlacement : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(ItemPlacement, AnItemThatDoesNotFitStartsOnTheNextRowUnlessAtColumnOne) {
    Screen screen;
    screen.set_text_mode();
    const PlaceCase& c = GetParam();
    screen.locate(5, c.col);
    std::string item;
    // The letters cycle from 'a', so the item's first character can be looked up at its expected
    // cell.
    for (int i = 0; i < c.length; ++i) item += static_cast<char>('a' + i % 26);
    screen.print_item(item);
    EXPECT_EQ(screen.text_cell(c.first_row, c.first_col), 'a');
    EXPECT_EQ(screen.cursor_row(), c.end_row);
    EXPECT_EQ(screen.cursor_col(), c.end_col);
    // An item that moved down must leave nothing behind in the row where it did not fit.
    if (c.first_row != 5) {
        EXPECT_EQ(text_row(screen, 5), std::string(80, ' '));
    }
}

// From column 75 six columns remain, so lengths 5, 6 and 7 lie on either side of the limit. A
// hundred characters take one full row and 20 more, which puts the cursor in column 21.
INSTANTIATE_TEST_SUITE_P(Table, ItemPlacement,
                         ::testing::Values(PlaceCase{75, 5, 5, 75, 5, 80},  // fits, last column left free
                                           PlaceCase{75, 6, 5, 75, 6, 1},   // fills the row exactly
                                           PlaceCase{75, 7, 6, 1, 6, 8},    // one too long: next row
                                           PlaceCase{1, 100, 5, 1, 6, 21},  // longer than a row: wraps
                                           PlaceCase{2, 100, 6, 1, 7, 21},  // ...from the next row's start
                                           PlaceCase{80, 1, 5, 80, 6, 1}),
                         ParamName{});

TEST_F(GraphicsScreen, NumberAndTextOnTheBottomRowScrollOnlyAtTheLineEnd) {
    screen.put_char('Q');  // row 1 is scrolled away
    screen.locate(2, 1);
    screen.put_char('R');
    screen.locate(25, 30);
    // A positive number prints with a blank in front and one behind, so " 77 " and "VOR" together
    // fill columns 30 to 36, short of the row's end at 40.
    screen.print_number(77.0f);
    screen.print_item("VOR");
    EXPECT_TRUE(cell_shows(screen, 2, 1, 'R')) << "nothing scrolls before the line end";
    screen.line_end();
    EXPECT_TRUE(cells_show(screen, 25, 30, " 77 VOR"));
    // The scroll lifts R from row 2 over the Q in row 1, while the text on row 25 stays where it
    // is.
    EXPECT_TRUE(cell_shows(screen, 1, 1, 'R'));
    EXPECT_TRUE(cell_shows(screen, 2, 1, ' '));
    EXPECT_EQ(screen.cursor_row(), 24);
    EXPECT_EQ(screen.cursor_col(), 1);
}

TEST_F(GraphicsScreen, NumberItemAtBottomLeftScrollsNothing) {
    screen.locate(24, 1);
    screen.put_char('Z');
    screen.locate(25, 1);
    screen.print_number(123.0f);
    // The five characters end in column 5, well before column 40, so even on the bottom row no
    // line end happens and the Z above stays.
    EXPECT_TRUE(cells_show(screen, 25, 1, " 123 "));
    EXPECT_TRUE(cell_shows(screen, 24, 1, 'Z'));
    EXPECT_EQ(screen.cursor_row(), 25);
    EXPECT_EQ(screen.cursor_col(), 6);
}

TEST_F(GraphicsScreen, NumberItemCountsItsTrailingBlankWhenPlaced) {
    screen.locate(3, 37);  // 4 columns left: " 123" would fit, " 123 " does not
    screen.print_number(123.0f);
    EXPECT_TRUE(cells_show(screen, 4, 1, " 123 "));
    EXPECT_EQ(screen.cursor_col(), 6);
}

TEST_F(GraphicsScreen, CharacterReplacesAllSixtyFourPixelsOfItsCell) {
    // Colour 2 fills the cells of columns 3 and 4. cell_shows accepts just colours 3 and 0, so one
    // pixel left over from this fill would fail the check.
    for (int y = 8; y < 16; ++y) {
        for (int x = 16; x < 32; ++x) screen.set_px(x, y, 2);
    }
    screen.locate(2, 3);
    screen.print_item("A ");
    EXPECT_TRUE(cell_shows(screen, 2, 3, 'A'));
    EXPECT_TRUE(cell_shows(screen, 2, 4, ' '));
    EXPECT_EQ(screen.pixel(15, 8), 0);  // neighbours untouched
    EXPECT_EQ(screen.pixel(32, 8), 0);
}

TEST_F(GraphicsScreen, LastOfFortyColumnsEndsTheLine) {
    screen.locate(10, 40);
    screen.put_char('x');
    EXPECT_TRUE(cell_shows(screen, 10, 40, 'x'));
    EXPECT_EQ(screen.cursor_row(), 11);
    EXPECT_EQ(screen.cursor_col(), 1);
}

struct TabCase {
    int col;
    int end_col;
};

void PrintTo(const TabCase& c, std::ostream* os) { *os << "from column " << c.col; }

class Tab : public ::testing::TestWithParam<TabCase> {};

TEST_P(Tab, WritesBlanksToTheColumnAfterTheNextMultipleOfEight) {
    Screen screen;
    screen.set_text_mode();
    screen.locate(3, 1);
    // Printing one mark fewer than the starting column puts the cursor there; for column 1 the
    // item is empty.
    screen.print_item(std::string(static_cast<std::size_t>(GetParam().col - 1), '#'));
    screen.put_char(9);
    EXPECT_EQ(screen.cursor_col(), GetParam().end_col);
    EXPECT_EQ(text_row(screen, 3, GetParam().col, 1), " ");
}

// Column 8 is itself a multiple of eight, so it goes to 9, and 9 goes on to 17. From 74 the next
// multiple is 80, so the blanks reach the row's end and the cursor wraps to column 1.
INSTANTIATE_TEST_SUITE_P(Table, Tab,
                         ::testing::Values(TabCase{1, 9}, TabCase{2, 9}, TabCase{8, 9}, TabCase{9, 17},
                                           TabCase{74, 1}),
                         ParamName{});

TEST_F(TextScreen, CarriageReturnIsALineEndAndOtherControlCodesAreDrawn) {
    screen.locate(4, 10);
    screen.put_char(13);
    EXPECT_EQ(screen.cursor_row(), 5);
    EXPECT_EQ(screen.cursor_col(), 1);
    // Codes 7 and 10 each take up a cell like a letter; 10 in particular does not move down a row,
    // so the cursor ends in column 3 of row 5.
    screen.put_char(7);
    screen.put_char(10);
    EXPECT_EQ(screen.text_cell(5, 1), 7);
    EXPECT_EQ(screen.text_cell(5, 2), 10);
    EXPECT_EQ(screen.cursor_row(), 5);
    EXPECT_EQ(screen.cursor_col(), 3);
}

TEST_F(TextScreen, TextModeKeepsNoPixels) {
    screen.print_item("HELLO");
    for (std::uint8_t px : screen.pixels()) ASSERT_EQ(px, 0);
}

// ---- The editing mark ----

TEST_F(GraphicsScreen, EditMarkInvertsLowerHalfOrWholeCellAndHidingRestoresIt) {
    screen.locate(6, 5);
    screen.put_char('W');
    // Printing moved the cursor to column 6, and the mark appears at the cursor, so it goes back
    // onto the W.
    screen.locate(6, 5);
    const auto before = screen.pixels();
    for (bool insert : {false, true}) {
        screen.show_edit_mark(insert);
        EXPECT_EQ(screen.edit_mark(), insert ? EditMark::FullCell : EditMark::LowerHalf);
        for (int dy = 0; dy < 8; ++dy) {
            const bool marked = insert || dy >= 4;
            for (int x = 32; x < 40; ++x) {
                const int y = 40 + dy;
                const int original = before[static_cast<std::size_t>(y * 320 + x)];
                // XOR with 3 swaps 0 with 3 and 1 with 2, so the mark stays visible on any colour.
                // The cell of row 6, column 5 covers x 32 to 39 and y 40 to 47.
                EXPECT_EQ(screen.pixel(x, y), marked ? (original ^ 3) : original) << x << "," << y;
            }
        }
        screen.hide_edit_mark();
        EXPECT_EQ(screen.edit_mark(), EditMark::None);
        // Comparing the whole picture also shows that no pixel outside the cell was left changed.
        EXPECT_EQ(screen.pixels(), before);
    }
}

TEST_F(TextScreen, EditMarkInTextModeIsOnlyTheCursorShape) {
    screen.show_edit_mark(true);
    EXPECT_EQ(screen.edit_mark(), EditMark::FullCell);
    for (std::uint8_t px : screen.pixels()) ASSERT_EQ(px, 0);
    screen.hide_edit_mark();
    EXPECT_EQ(screen.edit_mark(), EditMark::None);
}

// ---- Change tracking ----

TEST(ScreenVersion, EveryVisibleChangeBumpsTheVersion) {
    // Moving the cursor and showing the edit mark count as visible changes too, although neither
    // prints a character.
    const std::pair<const char*, std::function<void(Screen&)>> changes[] = {
        {"set_colors", [](Screen& s) { s.set_colors(3, 1); }},
        {"clear", [](Screen& s) { s.clear(); }},
        {"put_char", [](Screen& s) { s.put_char('a'); }},
        {"line_end", [](Screen& s) { s.line_end(); }},
        {"locate", [](Screen& s) { s.locate(2, 2); }},
        {"draw_char", [](Screen& s) { s.draw_char(3, 3, 'b'); }},
        {"show_edit_mark", [](Screen& s) { s.show_edit_mark(false); }},
        {"set_text_mode", [](Screen& s) { s.set_text_mode(); }},
    };
    for (const auto& [name, change] : changes) {
        Screen screen;
        screen.set_graphics_mode();
        // Read after the switch to graphics, so that the switch itself cannot account for the
        // increase. How far the number rises is left open.
        const auto version = screen.version();
        change(screen);
        EXPECT_GT(screen.version(), version) << name;
    }
}

}  // namespace
}  // namespace warptrail
