// SPDX-License-Identifier: MIT
#include "platform/core/screen.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "platform/core/errors.h"
#include "platform/core/font.h"
#include "platform/core/number_format.h"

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
using PixelRow = std::array<std::uint8_t, 8>;
constexpr std::array<PixelRow, 256> make_glyph_rows() {
    std::array<PixelRow, 256> rows{};
    for (unsigned bits = 0; bits < 256; ++bits) {
        for (unsigned dx = 0; dx < 8; ++dx) {
            rows[bits][dx] = (bits & (0x80u >> dx)) != 0 ? kTextInk : kTextPaper;
        }
    }
    return rows;
}
constexpr std::array<PixelRow, 256> kGlyphRows = make_glyph_rows();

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

void Screen::print_number(float value) { print_item(format_number(value) + " "); }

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
        const Glyph& rows = glyph(code);
        const int x0 = (column - 1) * kCellPx;
        const int y0 = (row - 1) * kCellPx;
        ink_rows(y0, y0 + kCellPx);
        for (int dy = 0; dy < kCellPx; ++dy) {
            const PixelRow& pixel_row = kGlyphRows[rows[static_cast<std::size_t>(dy)]];
            const auto at = static_cast<std::ptrdiff_t>(px_index(x0, y0 + dy));
            std::copy(pixel_row.begin(), pixel_row.end(), pixels_.begin() + at);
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
        const auto band = static_cast<std::ptrdiff_t>(kCellPx * kWidthPx);
        const auto window_end = pixels_.begin() + kScrollRows * band;
        std::copy(pixels_.begin() + band, window_end, pixels_.begin());
        std::fill(window_end - band, window_end, kTextPaper);
        // Ink moves up a band; rows below the scrolled window keep theirs.
        if (ink_top_ < ink_bottom_) ink_top_ = std::max(0, ink_top_ - kCellPx);
    }
    touch();
}

}  // namespace warptrail
