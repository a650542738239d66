// SPDX-License-Identifier: MIT
#include "backends/terminal/private/cell_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/picture.h"
#include "pc/screen.h"
#include "tests/param_name.h"

namespace warptrail {
namespace {

// A game cell: the 2x2 pixels whose top-left pixel is (2 * bx, 2 * by).
void fill_block(Screen& screen, int bx, int by, int color) {
    for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) screen.set_px(2 * bx + dx, 2 * by + dy, color);
    }
}

// The characters of one picture row from `col` on, as UTF-8 is not needed: the text tested is ASCII.
std::string row_text(const CellPicture& picture, int row, int col, int count) {
    std::string out;
    for (int c = col; c < col + count; ++c) out += static_cast<char>(picture.at(c, row).ch);
    return out;
}

struct Geometry {
    const char* name;
    CellMapping mapping;
    int glyph_w;  // picture cells across one character cell of the screen
    int glyph_h;
};
void PrintTo(const Geometry& geometry, std::ostream* os) { *os << geometry.name; }

const Geometry kGeometries[] = {
    {"HalfBlock", CellMapping::HalfBlock, 4, 2},
    {"Braille", CellMapping::Braille, 2, 1},
    {"BrailleShort", CellMapping::BrailleShort, 2, 1},
};

class GraphicsCells : public ::testing::TestWithParam<Geometry> {
  protected:
    GraphicsCells() {
        screen.set_graphics_mode();
        screen.set_colors(1, 0);  // blue background, palette 0: green, red, brown
    }
    void print_at(int row, int col, std::string_view text) {
        screen.locate(row, col);
        for (const char c : text) screen.put_char(static_cast<std::uint8_t>(c));
    }
    Screen screen;
};

TEST(CellMappingFor, TakesTheFinestThatFits) {
    struct Case {
        CellSize terminal;
        std::optional<CellMapping> mapping;
    };
    const Case cases[] = {
        {{160, 50}, CellMapping::HalfBlock},
        {{250, 70}, CellMapping::HalfBlock},
        {{159, 50}, CellMapping::Braille},
        {{160, 49}, CellMapping::Braille},
        {{100, 50}, CellMapping::Braille},
        {{80, 25}, CellMapping::Braille},
        {{200, 24}, CellMapping::BrailleShort},
        {{80, 24}, CellMapping::BrailleShort},
        {{79, 60}, std::nullopt},
        {{200, 23}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mapping_for(c.terminal), c.mapping) << c.terminal.cols << "x" << c.terminal.rows;
    }
}

TEST(HalfBlockCells, ShowEveryGameCellInItsOwnColour) {
    Screen screen;
    screen.set_graphics_mode();
    screen.set_colors(9, 1);  // light blue background, bright palette 1
    std::uint32_t seed = 12345;
    for (int by = 0; by < 100; ++by) {
        for (int bx = 0; bx < 160; ++bx) {
            seed = seed * 1664525u + 1013904223u;
            fill_block(screen, bx, by, static_cast<int>(seed >> 30));
        }
    }
    const CellPicture picture = draw_cells(screen, CellMapping::HalfBlock);
    ASSERT_EQ(picture.size, (CellSize{160, 50}));
    for (int cy = 0; cy < 50; ++cy) {
        for (int cx = 0; cx < 160; ++cx) {
            const Cell& cell = picture.at(cx, cy);
            const std::uint8_t top = adapter_color(screen, screen.pixel(2 * cx, 4 * cy));
            const std::uint8_t bottom = adapter_color(screen, screen.pixel(2 * cx, 4 * cy + 2));
            std::uint8_t shown_top = cell.bg, shown_bottom = cell.bg;
            if (cell.ch == U'▀' || cell.ch == U'█') shown_top = cell.fg;
            if (cell.ch == U'▄' || cell.ch == U'█') shown_bottom = cell.fg;
            ASSERT_TRUE(cell.ch == U' ' || cell.ch == U'▀' || cell.ch == U'▄') << cx << "," << cy;
            ASSERT_EQ(shown_top, top) << cx << "," << cy;
            ASSERT_EQ(shown_bottom, bottom) << cx << "," << cy;
        }
    }
}

// With a blue background and palette 0, colour numbers 0..3 show as adapter colours 1, 2, 4 and 6. What wins
// where colours meet, most important first: the target (1), trail and walls (3), spirals (2), background (0).
constexpr std::array<std::uint8_t, 4> kBluePalette0{1, 2, 4, 6};

// A 2x2-pixel block with mixed pixels shows as one colour: its most important.
TEST(MixedBlocks, KeepTheirMostImportantColour) {
    struct Case {
        std::array<int, 4> pixels;  // top left, top right, bottom left, bottom right
        int shown;
    };
    const Case cases[] = {
        {{0, 0, 0, 2}, 2}, {{2, 2, 3, 2}, 3}, {{3, 1, 3, 3}, 1}, {{1, 3, 3, 3}, 1},
        {{2, 3, 3, 2}, 3}, {{0, 2, 3, 1}, 1}, {{2, 0, 0, 0}, 2}, {{0, 3, 2, 0}, 3},
    };
    for (const Case& c : cases) {
        Screen screen;
        screen.set_graphics_mode();
        screen.set_colors(1, 0);
        // Block (10, 20) is the top half of half-block cell (10, 10); the bottom half stays background.
        for (int i = 0; i < 4; ++i)
            screen.set_px(20 + i % 2, 40 + i / 2, c.pixels[static_cast<std::size_t>(i)]);
        const CellPicture picture = draw_cells(screen, CellMapping::HalfBlock);
        const Cell& cell = picture.at(10, 10);
        const std::string where = testing::PrintToString(c.pixels);
        EXPECT_EQ(cell.ch, U'▀') << where;
        EXPECT_EQ(cell.fg, kBluePalette0[static_cast<std::size_t>(c.shown)]) << where;
        EXPECT_EQ(cell.bg, kBluePalette0[0]) << where;
    }
}

// A braille cell of eight blocks in more than two colours: the most common fills it (a tie goes to the less
// important), and the most important of the rest is drawn in every other dot.
TEST(MixedBrailleCells, DrawTheirMostImportantColourOverTheCommonest) {
    struct Case {
        std::array<int, 8> blocks;  // by rows from the top, left then right
        unsigned dots;              // braille dots 1-8 as bits 0-7
        int fg, bg;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 2, 0, 1}, 0xA0, 1, 0},  // the target over a spiral, both on the background
        {{2, 2, 2, 2, 3, 3, 3, 0}, 0xE4, 3, 2},  // the trail beats the background in the spiral's cell
        {{3, 3, 3, 3, 2, 2, 2, 2}, 0x1B, 3, 2},  // a tie: the spiral fills, the trail draws
        {{1, 2, 3, 0, 0, 0, 0, 0}, 0x0B, 1, 0},  // one each and the background: the target draws
        {{0, 2, 2, 2, 2, 2, 2, 2}, 0x01, 0, 2},  // two colours: shown exactly
    };
    for (const Case& c : cases) {
        Screen screen;
        screen.set_graphics_mode();
        screen.set_colors(1, 0);
        // Blocks (40..41, 28..31) are braille cell (20, 7).
        for (int i = 0; i < 8; ++i)
            fill_block(screen, 40 + i % 2, 28 + i / 2, c.blocks[static_cast<std::size_t>(i)]);
        const CellPicture picture = draw_cells(screen, CellMapping::Braille);
        const Cell& cell = picture.at(20, 7);
        const std::string where = testing::PrintToString(c.blocks);
        EXPECT_EQ(cell.ch, char32_t{0x2800 + c.dots}) << where;
        EXPECT_EQ(cell.fg, kBluePalette0[static_cast<std::size_t>(c.fg)]) << where;
        EXPECT_EQ(cell.bg, kBluePalette0[static_cast<std::size_t>(c.bg)]) << where;
    }
}

// The cell of the picture that holds game cell (bx, by).
const Cell& cell_of_block(const CellPicture& picture, CellMapping mapping, int bx, int by) {
    switch (mapping) {
        case CellMapping::HalfBlock:
            return picture.at(bx, by / 2);
        case CellMapping::Braille:
        case CellMapping::BrailleShort:
            return picture.at(bx / 2, by / 4);
    }
    return picture.at(0, 0);
}

TEST_P(GraphicsCells, TheTargetStaysVisibleAmongTrailAndSpirals) {
    const CellMapping mapping = GetParam().mapping;
    // A crowded corner: trail and spiral all round, the one-cell target in the middle of it.
    for (int by = 40; by < 48; ++by) {
        for (int bx = 60; bx < 64; ++bx) fill_block(screen, bx, by, (bx + by) % 2 == 0 ? 3 : 2);
    }
    for (const auto& [bx, by] : {std::pair{61, 41}, std::pair{62, 46}, std::pair{60, 44}}) {
        Screen copy = screen;
        fill_block(copy, bx, by, 1);
        const CellPicture picture = draw_cells(copy, mapping);
        const Cell& cell = cell_of_block(picture, mapping, bx, by);
        EXPECT_EQ(cell.fg, adapter_color(copy, 1)) << bx << "," << by;
        EXPECT_NE(cell.ch, U' ') << bx << "," << by;
    }
}

TEST_P(GraphicsCells, ALoneTrailCellShowsInItsPlace) {
    const CellMapping mapping = GetParam().mapping;
    fill_block(screen, 33, 70, 3);
    const CellPicture picture = draw_cells(screen, mapping);
    const Cell& cell = cell_of_block(picture, mapping, 33, 70);
    EXPECT_EQ(cell.fg, adapter_color(screen, 3));
    EXPECT_EQ(cell.bg, adapter_color(screen, 0));
    if (mapping != CellMapping::HalfBlock) {
        // Right column, third row of the cell: dot 6.
        EXPECT_EQ(cell.ch, char32_t{0x2800 + 0x20});
    }
    // Its neighbours are plain background.
    const Cell& beside = cell_of_block(picture, mapping, 37, 70);
    EXPECT_EQ(beside.ch, U' ');
    EXPECT_EQ(beside.bg, adapter_color(screen, 0));
}

TEST_P(GraphicsCells, TextReadsAsCharactersSideBySide) {
    const auto [name, mapping, glyph_w, glyph_h] = GetParam();
    print_at(12, 16, "GAME OVER");
    print_at(25, 1, " 26");
    print_at(25, 30, "77 VOR");
    print_at(3, 1, "ab  cd");  // two blanks: a run of its own starts where "cd" stands
    const CellPicture picture = draw_cells(screen, mapping);
    // In 24 rows the status row's text is written over the picture's bottom row.
    const int status_row = std::min(24 * glyph_h, picture.size.rows - 1);
    EXPECT_EQ(row_text(picture, 11 * glyph_h, 15 * glyph_w, 9), "GAME OVER");
    EXPECT_EQ(row_text(picture, status_row, 1 * glyph_w, 2), "26");
    EXPECT_EQ(row_text(picture, status_row, 29 * glyph_w, 6), "77 VOR");
    EXPECT_EQ(row_text(picture, 2 * glyph_h, 0, 2), "ab");
    EXPECT_EQ(row_text(picture, 2 * glyph_h, 4 * glyph_w, 2), "cd");
    const Cell& letter = picture.at(15 * glyph_w, 11 * glyph_h);
    EXPECT_EQ(letter.fg, adapter_color(screen, 3));
    EXPECT_EQ(letter.bg, adapter_color(screen, 0));
    // The rest of the text's cells are blank paper, not pixels of the glyphs.
    for (int row = 11 * glyph_h; row < 12 * glyph_h; ++row) {
        for (int col = 15 * glyph_w; col < 24 * glyph_w; ++col) {
            const Cell& cell = picture.at(col, row);
            if (row == 11 * glyph_h && col < 15 * glyph_w + 9) continue;
            EXPECT_EQ(cell.ch, U' ') << col << "," << row;
            EXPECT_EQ(cell.bg, adapter_color(screen, 0)) << col << "," << row;
        }
    }
}

TEST_P(GraphicsCells, ACellWithOtherColoursIsNotText) {
    const auto [name, mapping, glyph_w, glyph_h] = GetParam();
    print_at(5, 5, "AB");
    screen.set_px(5 * 8 + 7, 4 * 8 + 7, 2);  // one spiral pixel in the cell of "B"
    const CellPicture picture = draw_cells(screen, mapping);
    EXPECT_NE(row_text(picture, 4 * glyph_h, 4 * glyph_w, 2), "AB");
}

TEST_P(GraphicsCells, TheEditingPositionIsTheCursorNotPixels) {
    const auto [name, mapping, glyph_w, glyph_h] = GetParam();
    print_at(10, 3, "enter yer initials:");
    print_at(10, 22, "JB");
    // Waiting after the typed answer.
    screen.locate(10, 24);
    screen.show_edit_mark(false);
    CellPicture picture = draw_cells(screen, mapping);
    ASSERT_TRUE(picture.cursor.has_value());
    EXPECT_EQ(*picture.cursor, (CellPos{2 * glyph_w + 21, 9 * glyph_h}));
    EXPECT_FALSE(picture.insert_cursor);
    EXPECT_EQ(row_text(picture, 9 * glyph_h, 2 * glyph_w, 22), "enter yer initials:JB ");

    // Back over the "J" in insert mode: the letter still reads under the cursor.
    screen.hide_edit_mark();
    screen.locate(10, 22);
    screen.show_edit_mark(true);
    picture = draw_cells(screen, mapping);
    ASSERT_TRUE(picture.cursor.has_value());
    EXPECT_EQ(*picture.cursor, (CellPos{2 * glyph_w + 19, 9 * glyph_h}));
    EXPECT_TRUE(picture.insert_cursor);
    EXPECT_EQ(row_text(picture, 9 * glyph_h, 2 * glyph_w, 21), "enter yer initials:JB");

    // After a prompt and two blanks the position still follows the prompt's text.
    screen.hide_edit_mark();
    screen.clear();
    print_at(1, 1, "x?");
    screen.locate(1, 5);
    screen.show_edit_mark(false);
    picture = draw_cells(screen, mapping);
    EXPECT_EQ(*picture.cursor, (CellPos{4, 0}));

    screen.hide_edit_mark();
    EXPECT_FALSE(draw_cells(screen, mapping).cursor.has_value());
}

INSTANTIATE_TEST_SUITE_P(Mappings, GraphicsCells, ::testing::ValuesIn(kGeometries), ParamName());

// In 24 rows the status row (text row 25, below the frame) is not a row of its own: its text is written
// over the picture's bottom row, where the bottom frame runs; its other pixels are left out.
TEST(BrailleShortCells, WriteTheStatusRowsTextOverTheBottomRow) {
    Screen screen;
    screen.set_graphics_mode();
    screen.set_colors(0, 1);
    for (int y = 188; y <= 190; ++y) {
        for (int x = 0; x < Screen::kWidthPx; ++x) screen.set_px(x, y, y == 190 ? 2 : 3);
    }
    screen.locate(25, 1);
    for (const char c : std::string_view(" 26")) screen.put_char(static_cast<std::uint8_t>(c));
    screen.set_px(300, 196, 2);  // a spiral's arc reaching below the frame
    const CellPicture picture = draw_cells(screen, CellMapping::BrailleShort);
    ASSERT_EQ(picture.size, (CellSize{80, 24}));
    EXPECT_EQ(row_text(picture, 23, 2, 2), "26");
    EXPECT_EQ(picture.at(2, 23).fg, adapter_color(screen, 3));
    EXPECT_EQ(picture.at(2, 23).bg, adapter_color(screen, 0));
    // The frame goes on beside the text, in braille.
    for (const int col : {0, 1, 4, 40, 79}) EXPECT_GE(picture.at(col, 23).ch, char32_t{0x2800}) << col;
}

// Text screens in 24 rows leave out one row: the lowest blank one above row 25, or row 1 when none is blank.
TEST(TextModeCells, InTwentyFourRowsLeaveOutTheLowestBlankRow) {
    struct Case {
        const char* name;
        std::vector<int> filled;  // screen rows holding text; each row's text is its number's letter
        int left_out;
    };
    std::vector<int> all(25);
    for (int row = 1; row <= 25; ++row) all[static_cast<std::size_t>(row - 1)] = row;
    std::vector<int> gap = all;
    gap.erase(gap.begin() + 10);  // row 11 blank
    const Case cases[] = {
        {"title", {1, 2, 3, 9, 25}, 24},
        {"a gap", gap, 11},
        {"full", all, 1},
    };
    for (const Case& c : cases) {
        Screen screen;
        screen.set_text_mode();
        for (const int row : c.filled) {
            screen.locate(row, 1);
            screen.put_char(static_cast<std::uint8_t>('A' + row - 1));
        }
        const CellPicture picture = draw_cells(screen, CellMapping::BrailleShort);
        ASSERT_EQ(picture.size, (CellSize{80, 24})) << c.name;
        int shown = 0;
        for (int row = 1; row <= 25; ++row) {
            if (row == c.left_out) continue;
            const bool filled = std::find(c.filled.begin(), c.filled.end(), row) != c.filled.end();
            EXPECT_EQ(picture.at(0, shown).ch, filled ? char32_t(U'A' + row - 1) : U' ')
                << c.name << " row " << row;
            ++shown;
        }
    }

    // The row the line editor waits on is not blank, though nothing is typed yet.
    Screen screen;
    screen.set_text_mode();
    screen.locate(25, 1);
    screen.put_char('?');
    screen.locate(24, 3);
    screen.show_edit_mark(false);
    const CellPicture picture = draw_cells(screen, CellMapping::BrailleShort);
    ASSERT_TRUE(picture.cursor.has_value());
    EXPECT_EQ(*picture.cursor, (CellPos{2, 22}));  // row 23 was left out
    EXPECT_EQ(picture.at(0, 23).ch, U'?');
}

// Without colours a colour other than the paper lights a whole cell as it lights a half or a dot of one,
// whatever its luminance; a text character keeps its glyph.
TEST(MonochromeCells, LightEachColourAsAWholeCellAsAPartOfOne) {
    // Whether the ink part (`ink` true) or the paper part of a cell shows lit.
    const auto lit = [](const MonochromeCell& shown, bool ink) {
        if (shown.ch == U' ') return shown.reverse;
        return ink != shown.reverse;
    };
    for (const std::uint8_t paper : {std::uint8_t{0}, std::uint8_t{1}}) {
        for (std::uint8_t color = 0; color < 16; ++color) {
            const bool expected = color != paper;
            const std::string where =
                "colour " + std::to_string(color) + " on paper " + std::to_string(paper);
            EXPECT_EQ(lit(monochrome_cell(Cell{U' ', 7, color}, paper), false), expected)
                << where << ", whole";
            EXPECT_EQ(lit(monochrome_cell(Cell{U'▀', color, paper}, paper), true), expected)
                << where << ", half";
            EXPECT_EQ(lit(monochrome_cell(Cell{char32_t{0x2801}, color, paper}, paper), true), expected)
                << where << ", dot";
            // The paper beside it stays dark.
            EXPECT_FALSE(lit(monochrome_cell(Cell{U'▀', color, paper}, paper), false)) << where;
        }
    }
    // A part in a colour over another colour: both lit, the whole cell is.
    EXPECT_EQ(monochrome_cell(Cell{U'▄', 2, 4}, 0), (MonochromeCell{U' ', true}));
    EXPECT_EQ(monochrome_cell(Cell{U'▄', 0, 4}, 0), (MonochromeCell{U'▄', true}));
    // Text reads however dark its colours: the lighter of ink and paper is lit.
    EXPECT_EQ(monochrome_cell(Cell{U'A', 6, 1}, 1), (MonochromeCell{U'A', false}));
    EXPECT_EQ(monochrome_cell(Cell{U'A', 0, 7}, 0), (MonochromeCell{U'A', true}));
}

TEST(TextModeCells, ShowTheCharactersOfTheCodePageAndTheEditingCursor) {
    Screen screen;
    screen.set_text_mode();
    screen.locate(3, 10);
    for (const std::uint8_t code :
         {std::uint8_t{'h'}, std::uint8_t{'i'}, std::uint8_t{1}, std::uint8_t{0xB0}})
        screen.put_char(code);
    for (const CellMapping mapping : {CellMapping::HalfBlock, CellMapping::Braille}) {
        const CellPicture picture = draw_cells(screen, mapping);
        ASSERT_EQ(picture.size, (CellSize{80, 25}));
        EXPECT_EQ(picture.at(9, 2).ch, U'h');
        EXPECT_EQ(picture.at(11, 2).ch, U'☺');
        EXPECT_EQ(picture.at(12, 2).ch, U'░');
        EXPECT_EQ(picture.at(9, 2).fg, 7);
        EXPECT_EQ(picture.at(9, 2).bg, 0);
        EXPECT_FALSE(picture.cursor.has_value());
    }
    screen.show_edit_mark(false);
    const CellPicture picture = draw_cells(screen, CellMapping::HalfBlock);
    ASSERT_TRUE(picture.cursor.has_value());
    EXPECT_EQ(*picture.cursor, (CellPos{13, 2}));
}

}  // namespace
}  // namespace warptrail
