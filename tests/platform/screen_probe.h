// SPDX-License-Identifier: MIT
// Reading back what a Screen shows, for tests of text output.
#pragma once

#include <cstdint>
#include <string>

#include "pc/font.h"
#include "pc/screen.h"

namespace warptrail {

// The characters of a text-mode row, from column `from` on, `count` cells.
inline std::string text_row(const Screen& screen, int row, int from = 1, int count = Screen::kTextCols) {
    std::string out;
    for (int col = from; col < from + count; ++col) out += static_cast<char>(screen.text_cell(row, col));
    return out;
}

// True when the graphics cell holds exactly this character: glyph pixels colour 3, the rest colour 0.
inline bool cell_shows(const Screen& screen, int row, int col, std::uint8_t code) {
    const Glyph& rows = glyph(code);
    for (int dy = 0; dy < 8; ++dy) {
        for (int dx = 0; dx < 8; ++dx) {
            const bool ink = (rows[static_cast<std::size_t>(dy)] & (0x80u >> dx)) != 0;
            if (screen.pixel((col - 1) * 8 + dx, (row - 1) * 8 + dy) != (ink ? 3 : 0)) return false;
        }
    }
    return true;
}

}  // namespace warptrail
