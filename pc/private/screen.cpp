// SPDX-License-Identifier: MIT
#include "pc/screen.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "pc/errors.h"
#include "pc/font.h"
#include "pc/private/number_format.h"

namespace warptrail {

namespace {

constexpr std::uint8_t kBlank = ' ';
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kTab = 9;
constexpr int kTabStop = 8;
// Colour numbers of text in graphics mode: the glyph's pixels and the rest of its cell.
constexpr std::uint8_t kTextInk = 3;
constexpr std::uint8_t kTextPaper = 0;
// Background numbers 8 and up switch the bright set of foreground colours on.
constexpr int kBrightFrom = 8;
constexpr int kColorArgMax = 255;

std::size_t px_index(int x, int y) { return static_cast<std::size_t>(y * Screen::kWidthPx + x); }

// The eight pixels of every possible glyph row, so a character cell is eight row copies: every step of play
// prints the score, and this keeps that cheap.
// The 64 pixels of every character's cell, made from the font once, when the first character is drawn, so a
// cell is eight row copies: every step of play prints the score, and this keeps that cheap.
using GlyphCell = std::array<std::uint8_t, Screen::kCellPx * Screen::kCellPx>;
const GlyphCell& glyph_cell(std::uint8_t code) {
    static const std::array<GlyphCell, 256> cells = [] {
        std::array<GlyphCell, 256> made{};
        for (std::size_t c = 0; c < made.size(); ++c) {
            const Glyph& rows = glyph(static_cast<std::uint8_t>(c));
            for (std::size_t i = 0; i < made[c].size(); ++i) {
                const unsigned bits = rows[i / Screen::kCellPx];
                made[c][i] = (bits & (0x80u >> (i % Screen::kCellPx))) != 0 ? kTextInk : kTextPaper;
            }
        }
        return made;
    }();
    return cells[code];
}

}  // namespace

Screen::Screen() { text_.fill(kBlank); }

void Screen::set_text_mode() {
    mode_ = Mode::Text;
    clear();
}

void Screen::set_graphics_mode() {
    if (mode_ == Mode::Graphics) return;
    mode_ = Mode::Graphics;
    clear();
}

void Screen::set_colors(int background, int palette) {
    if (mode_ != Mode::Graphics) throw FatalError{FatalKind::IllegalFunctionCall};
    if (background < 0 || background > kColorArgMax || palette < 0 || palette > kColorArgMax) {
        throw FatalError{FatalKind::IllegalFunctionCall};
    }
    background_ = background % 16;
    bright_ = background >= kBrightFrom;
    palette_ = palette & 1;
    touch();
}

void Screen::clear() {
    if (ink_top_ < ink_bottom_) {
        std::fill(pixels_.begin() + static_cast<std::ptrdiff_t>(px_index(0, ink_top_)),
                  pixels_.begin() + static_cast<std::ptrdiff_t>(px_index(0, ink_bottom_)), kTextPaper);
    }
    ink_top_ = kHeightPx;
    ink_bottom_ = 0;
    if (text_written_) text_.fill(kBlank);
    text_written_ = false;
    mark_ = EditMark::None;
    row_ = 1;
    col_ = 1;
    if (mode_ == Mode::Graphics) reference = kCentre;
    touch();
}

void Screen::locate(int row, int column) {
    if (row < 1 || row > kRows || column < 1 || column > width_cols()) {
        throw FatalError{FatalKind::IllegalFunctionCall};
    }
    row_ = row;
    col_ = column;
    // The text-mode cursor is visible, so moving it is a visible change.
    touch();
}

void Screen::print_item(std::string_view text) {
    // An item that does not fit the rest of the row starts on the next one, unless it could fit nowhere
    // better (the cursor is already at the row's start); it is never split in advance.
    const auto columns_left = static_cast<std::size_t>(width_cols() - col_ + 1);
    if (text.size() > columns_left && col_ != 1) line_end();
    for (char c : text) put_char(static_cast<std::uint8_t>(c));
}

void Screen::print_number(float value) {
    // Every step prints the score: a whole number, formatted without a string.
    if (WholeNumberText whole; const std::size_t size = format_whole_number(value, whole)) {
        whole[size] = ' ';
        print_item(std::string_view(whole.data(), size + 1));
        return;
    }
    print_item(format_number(value) + " ");
}

void Screen::put_char(std::uint8_t code) {
    if (code == kCarriageReturn) {
        line_end();
        return;
    }
    if (code == kTab) {
        // At least one blank, then on to the column after the next multiple of 8.
        do {
            put_char(kBlank);
        } while ((col_ - 1) % kTabStop != 0);
        return;
    }
    // Every other code, control codes below 32 included, is drawn as its glyph: the game prints none of
    // them, and showing them is kinder than acting on them.
    draw_char(row_, col_, code);
    if (col_ >= width_cols()) {
        line_end();
    } else {
        ++col_;
    }
}

void Screen::line_end() {
    if (row_ >= kScrollRows) {
        scroll_up();
        row_ = kScrollRows;
    } else {
        ++row_;
    }
    col_ = 1;
    touch();
}

void Screen::draw_char(int row, int column, std::uint8_t code) {
    if (row < 1 || row > kRows || column < 1 || column > width_cols()) return;
    if (mode_ == Mode::Text) {
        text_[static_cast<std::size_t>((row - 1) * kTextCols + (column - 1))] = code;
        text_written_ = true;
    } else {
        const GlyphCell& cell = glyph_cell(code);
        const int x0 = (column - 1) * kCellPx;
        const int y0 = (row - 1) * kCellPx;
        ink_rows(y0, y0 + kCellPx);
        // Unrolled: eight rows of eight bytes, the loop's own count would be a third of the work (the score
        // alone is printed every step).
#pragma GCC unroll 8
        for (int dy = 0; dy < kCellPx; ++dy) {
            std::copy_n(cell.data() + dy * kCellPx, kCellPx, pixels_.data() + px_index(x0, y0 + dy));
        }
    }
    touch();
}

void Screen::show_edit_mark(bool insert_mode) {
    hide_edit_mark();
    mark_ = insert_mode ? EditMark::FullCell : EditMark::LowerHalf;
    mark_row_ = row_;
    mark_col_ = col_;
    xor_mark();
    touch();
}

void Screen::hide_edit_mark() {
    if (mark_ == EditMark::None) return;
    xor_mark();
    mark_ = EditMark::None;
    touch();
}

void Screen::xor_mark() {
    // Text mode has the display's own cursor; only graphics mode draws the mark into the picture.
    if (mode_ != Mode::Graphics || mark_ == EditMark::None) return;
    const int x0 = (mark_col_ - 1) * kCellPx;
    const int y0 = (mark_row_ - 1) * kCellPx;
    const int first_dy = mark_ == EditMark::FullCell ? 0 : kCellPx / 2;
    ink_rows(y0 + first_dy, y0 + kCellPx);
    for (int dy = first_dy; dy < kCellPx; ++dy) {
        for (int dx = 0; dx < kCellPx; ++dx) pixels_[px_index(x0 + dx, y0 + dy)] ^= kTextInk;
    }
}

std::uint8_t Screen::text_cell(int row, int column) const {
    if (row < 1 || row > kRows || column < 1 || column > kTextCols) return kBlank;
    return text_[static_cast<std::size_t>((row - 1) * kTextCols + (column - 1))];
}

void Screen::scroll_up() {
    if (mode_ == Mode::Text) {
        const auto row_len = static_cast<std::ptrdiff_t>(kTextCols);
        const auto window_end = text_.begin() + kScrollRows * row_len;
        std::copy(text_.begin() + row_len, window_end, text_.begin());
        std::fill(window_end - row_len, window_end, kBlank);
        text_written_ = true;
    } else {
        // Only the rows that may hold ink move: the rest of the window is colour 0 before and after (the
        // round start prints the status row with a line end on an empty screen, and scrolls nothing).
        constexpr int kWindowRows = kScrollRows * kCellPx;
        const int ink_top = std::max(ink_top_, 0);
        const int ink_bottom = std::min(ink_bottom_, kWindowRows);
        if (ink_top < ink_bottom) {
            // Row y takes row y + 8; from the first row that takes ink to the last row that held it.
            const int first = std::max(ink_top - kCellPx, 0);
            const int moved_end = ink_bottom - kCellPx;
            if (first < moved_end) {
                std::copy(pixels_.begin() + static_cast<std::ptrdiff_t>(px_index(0, first + kCellPx)),
                          pixels_.begin() + static_cast<std::ptrdiff_t>(px_index(0, ink_bottom)),
                          pixels_.begin() + static_cast<std::ptrdiff_t>(px_index(0, first)));
            }
            std::fill(pixels_.begin() + static_cast<std::ptrdiff_t>(px_index(0, std::max(moved_end, first))),
                      pixels_.begin() + static_cast<std::ptrdiff_t>(px_index(0, ink_bottom)), kTextPaper);
        }
        // Ink moves up a band; rows below the scrolled window keep theirs.
        if (ink_top_ < ink_bottom_) ink_top_ = std::max(0, ink_top_ - kCellPx);
    }
    touch();
}

}  // namespace warptrail
