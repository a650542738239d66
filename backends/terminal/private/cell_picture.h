// SPDX-License-Identifier: MIT
// The PC's screen as a grid of terminal cells: characters with a foreground and a background colour. Pure
// data, no terminal: the terminal host puts the cells on the screen through curses.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "pc/screen.h"

namespace warptrail {

// How the 320x200 graphics screen becomes cells. The game moves in 2x2-pixel blocks, so each mapping shows
// every block as one part of a cell, in two colours per cell; and each keeps the screen's proportions (1.6:1
// on cells twice as tall as wide).
enum class CellMapping {
    HalfBlock,  // 160x50 cells, two blocks stacked in a cell ('▀' in two colours): exact
    Braille,    // 80x25 cells, 2x4 blocks in a cell (braille dots)
    // 80x24 cells: braille without the status row (text row 25), whose text is written into the bottom row
    // of the picture instead, over the frame. Text screens lose one of their blank rows.
    BrailleShort,
};

struct CellSize {
    int cols = 0;
    int rows = 0;
    friend bool operator==(const CellSize&, const CellSize&) = default;
};

struct CellPos {
    int col = 0;
    int row = 0;
    friend bool operator==(const CellPos&, const CellPos&) = default;
};

// The smallest terminal anything can be shown on: 80x24, most terminals' size at their start.
inline constexpr CellSize kSmallestTerminal{80, 24};

// The finest mapping that fits a terminal of this many cells; nothing when even braille does not fit.
std::optional<CellMapping> mapping_for(CellSize terminal);
std::string_view mapping_name(CellMapping mapping);

struct Cell {
    char32_t ch = U' ';
    std::uint8_t fg = 7;  // adapter colours 0..15
    std::uint8_t bg = 0;
    friend bool operator==(const Cell&, const Cell&) = default;
};

struct CellPicture {
    CellSize size;
    std::uint8_t paper = 0;   // the adapter colour of the screen's background (colour 0)
    std::vector<Cell> cells;  // row-major, size.cols x size.rows
    // Where the line editor waits for a key, in picture cells; nothing when no editing position is shown.
    std::optional<CellPos> cursor;
    bool insert_cursor = false;  // the editor is in insert mode (a block cursor)

    const Cell& at(int col, int row) const {
        return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(size.cols) +
                     static_cast<std::size_t>(col)];
    }
};

// Block and braille characters: the cells that draw pixels rather than text.
bool is_cell_drawing(char32_t ch);

// How a cell shows on a terminal without colours: a character, in normal or reverse video. A colour other
// than the picture's paper is lit, and lights all of a cell as it lights a part of one, so a solid
// obstacle shows as its outline does. A text character keeps its glyph, lit where its ink is the lighter.
struct MonochromeCell {
    char32_t ch = U' ';
    bool reverse = false;
    friend bool operator==(const MonochromeCell&, const MonochromeCell&) = default;
};
MonochromeCell monochrome_cell(const Cell& cell, std::uint8_t paper);

// The screen as cells. Text mode: the 80x25 characters, light grey on black. Graphics: the pixels in the
// mapping, where a cell whose parts differ in more than two colours keeps the target's colour, then the
// walls', then the spirals' (1, 3, 2) over the background; and text the PC drew (colour 3 on 0, its own
// glyphs) as real characters, side by side from where the text begins, so it reads at any size. In 24 rows
// (BrailleShort) a text screen leaves out its lowest blank row above row 25 (row 1 when none is blank), and
// the graphics screen's row 25 shows only its text, written over the picture's bottom row.
CellPicture draw_cells(const Screen& screen, CellMapping mapping);

}  // namespace warptrail
