// The PC's screen as a grid of terminal cells: characters with a foreground and a background colour. Pure
// data, no terminal: the terminal host puts the cells on the screen through curses.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/screen.h"

namespace warptrail {

// How the 320x200 graphics screen becomes cells. The game moves in 2x2-pixel blocks, so each mapping shows
// every block as one part of a cell, in two colours per cell.
enum class CellMapping {
    HalfBlock,  // 160x50 cells, two blocks stacked in a cell ('▀' in two colours): exact
    Quadrant,   // 80x50 cells, 2x2 blocks in a cell (quadrant characters)
    Braille,    // 80x25 cells, 2x4 blocks in a cell (braille dots)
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

// The smallest terminal anything can be shown on: the 80x25 text screen, and graphics in braille.
inline constexpr CellSize kSmallestTerminal{80, 25};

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
    std::vector<Cell> cells;  // row-major, size.cols x size.rows
    // Where the line editor waits for a key, in picture cells; nothing when no editing position is shown.
    std::optional<CellPos> cursor;
    bool insert_cursor = false;  // the editor is in insert mode (a block cursor)

    const Cell& at(int col, int row) const {
        return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(size.cols) +
                     static_cast<std::size_t>(col)];
    }
};

// The screen as cells. Text mode: the 80x25 characters, light grey on black. Graphics: the pixels in the
// mapping, where a cell whose parts differ in more than two colours keeps the target's colour, then the
// walls', then the spirals' (1, 3, 2) over the background; and text the PC drew (colour 3 on 0, its own
// glyphs) as real characters, side by side from where the text begins, so it reads at any size.
CellPicture draw_cells(const Screen& screen, CellMapping mapping);

}  // namespace warptrail
