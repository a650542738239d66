#include "platform/core/screen.h"

#include "platform/core/errors.h"

namespace warptrail {

Screen::Screen() { text_.fill(' '); }

void Screen::set_text_mode() {
    mode_ = Mode::Text;
    clear();
}

void Screen::set_graphics_mode() {
    if (mode_ == Mode::Graphics) return;
    mode_ = Mode::Graphics;
    clear();
}

// Placeholder: the rest of the display follows.
void Screen::set_colors(int, int) {}

void Screen::clear() {
    pixels_.fill(0);
    text_.fill(' ');
    row_ = 1;
    col_ = 1;
    if (mode_ == Mode::Graphics) reference = kCentre;
    touch();
}

void Screen::locate(int, int) {}
void Screen::print_item(std::string_view) {}
void Screen::print_number(float) {}
void Screen::put_char(std::uint8_t) {}
void Screen::line_end() {}

int Screen::pixel(int x, int y) const {
    if (x < 0 || x >= kWidthPx || y < 0 || y >= kHeightPx) return -1;
    return pixels_[static_cast<std::size_t>(y * kWidthPx + x)];
}

void Screen::set_px(int x, int y, int color) {
    if (x < 0 || x >= kWidthPx || y < 0 || y >= kHeightPx) return;
    pixels_[static_cast<std::size_t>(y * kWidthPx + x)] = static_cast<std::uint8_t>(color & 3);
    ++version_;
}

std::uint8_t Screen::text_cell(int row, int column) const {
    if (row < 1 || row > kRows || column < 1 || column > kTextCols) return ' ';
    return text_[static_cast<std::size_t>((row - 1) * kTextCols + (column - 1))];
}

void Screen::scroll_up() {}
void Screen::draw_glyph(int, int, std::uint8_t) {}

}  // namespace warptrail
