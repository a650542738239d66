#include "platform/terminal/cell_picture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "platform/core/picture.h"
#include "platform/core/screen.h"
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
    {"Quadrant", CellMapping::Quadrant, 2, 2},
    {"Braille", CellMapping::Braille, 2, 1},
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
        {{159, 50}, CellMapping::Quadrant},
        {{160, 49}, CellMapping::Braille},
        {{80, 50}, CellMapping::Quadrant},
        {{80, 25}, CellMapping::Braille},
        {{79, 60}, std::nullopt},
        {{200, 24}, std::nullopt},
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

// A quadrant cell of four blocks in more than two colours: the most common fills it (a tie goes to the less
// important), and the most important of the rest is drawn in every other quarter.
TEST(MixedQuadrantCells, DrawTheirMostImportantColourOverTheCommonest) {
    struct Case {
        std::array<int, 4> blocks;  // top left, top right, bottom left, bottom right
        char32_t ch;
        int fg, bg;
    };
    const Case cases[] = {
        {{0, 0, 2, 1}, U'▄', 1, 0},  // the target over a spiral, both on the background
        {{2, 2, 3, 0}, U'▄', 3, 2},  // the trail beats the background in the spiral's cell
        {{2, 3, 1, 2}, U'▞', 1, 2},
        {{1, 2, 3, 0}, U'▛', 1, 0},  // one each: the background fills, the target draws
        {{3, 3, 2, 2}, U'▀', 3, 2},  // a tie: the spiral fills, the trail draws
        {{0, 2, 2, 2}, U'▘', 0, 2},  // two colours: shown exactly
    };
    for (const Case& c : cases) {
        Screen screen;
        screen.set_graphics_mode();
        screen.set_colors(1, 0);
        // Blocks (40..41, 30..31) are quadrant cell (20, 15).
        for (int i = 0; i < 4; ++i)
            fill_block(screen, 40 + i % 2, 30 + i / 2, c.blocks[static_cast<std::size_t>(i)]);
        const CellPicture picture = draw_cells(screen, CellMapping::Quadrant);
        const Cell& cell = picture.at(20, 15);
        const std::string where = testing::PrintToString(c.blocks);
        EXPECT_EQ(cell.ch, c.ch) << where;
        EXPECT_EQ(cell.fg, kBluePalette0[static_cast<std::size_t>(c.fg)]) << where;
        EXPECT_EQ(cell.bg, kBluePalette0[static_cast<std::size_t>(c.bg)]) << where;
    }
}

// The cell of the picture that holds game cell (bx, by).
const Cell& cell_of_block(const CellPicture& picture, CellMapping mapping, int bx, int by) {
    switch (mapping) {
        case CellMapping::HalfBlock:
            return picture.at(bx, by / 2);
        case CellMapping::Quadrant:
            return picture.at(bx / 2, by / 2);
        case CellMapping::Braille:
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
    if (mapping == CellMapping::Braille) {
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
    EXPECT_EQ(row_text(picture, 11 * glyph_h, 15 * glyph_w, 9), "GAME OVER");
    EXPECT_EQ(row_text(picture, 24 * glyph_h, 1 * glyph_w, 2), "26");
    EXPECT_EQ(row_text(picture, 24 * glyph_h, 29 * glyph_w, 6), "77 VOR");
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
