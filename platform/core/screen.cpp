// Placeholder until the display is written.
#include "platform/core/screen.h"
namespace warptrail {
Screen::Screen() = default;
void Screen::set_text_mode() {}
void Screen::set_graphics_mode() {}
void Screen::set_colors(int, int) {}
void Screen::clear() {}
void Screen::locate(int, int) {}
void Screen::print_item(std::string_view) {}
void Screen::print_number(float) {}
void Screen::put_char(std::uint8_t) {}
void Screen::line_end() {}
int Screen::pixel(int, int) const { return -1; }
void Screen::set_px(int, int, int) {}
std::uint8_t Screen::text_cell(int, int) const { return ' '; }
void Screen::scroll_up() {}
void Screen::draw_glyph(int, int, std::uint8_t) {}
}  // namespace warptrail
