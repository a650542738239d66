// The display state of the PC: mode, colours, the text cursor, the text grid and the 320x200 pixel grid, and
// the printing of characters, items and line ends into them. Graphics drawing lives in graphics.h and works
// on the same pixel grid.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace warptrail {

enum class Mode { Text, Graphics };

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

class Screen final {
public:
    static constexpr int kWidthPx = 320;
    static constexpr int kHeightPx = 200;
    static constexpr int kRows = 25;
    static constexpr int kTextCols = 80;
    static constexpr int kGraphicsCols = 40;
    static constexpr Point kCentre{160, 100};

    Screen();

    // Mode changes and colours; these throw FatalError for arguments out of range.
    void set_text_mode();
    void set_graphics_mode();
    void set_colors(int background, int palette);
    void clear();
    void locate(int row, int column);

    // Output: one item (placed as a whole), a number item, a single character, a line end.
    void print_item(std::string_view text);
    void print_number(float value);
    void put_char(std::uint8_t code);
    void line_end();

    Mode mode() const { return mode_; }
    int width_cols() const { return mode_ == Mode::Text ? kTextCols : kGraphicsCols; }
    int cursor_row() const { return row_; }
    int cursor_col() const { return col_; }

    // Shown colours of graphics mode.
    int background() const { return background_; }  // 0..15
    bool bright() const { return bright_; }
    int palette() const { return palette_; }        // 0 or 1

    // Pixel grid: colour numbers 0..3. pixel() of a point off the screen is -1; set_px() off the screen does
    // nothing.
    int pixel(int x, int y) const;
    void set_px(int x, int y, int color);
    const std::array<std::uint8_t, kWidthPx * kHeightPx>& pixels() const { return pixels_; }

    // Text grid of text mode: the PC character code in each cell (row 1..25, column 1..80). In graphics mode
    // the text lives only as pixels.
    std::uint8_t text_cell(int row, int column) const;

    // The graphics reference point (see graphics.h); entering graphics mode and clear() reset it.
    Point reference = kCentre;

    // Changes whenever anything visible changes, so a backend can present only when needed.
    std::uint64_t version() const { return version_; }
    void touch() { ++version_; }

private:
    void scroll_up();
    void draw_glyph(int row, int column, std::uint8_t code);

    Mode mode_ = Mode::Text;
    int row_ = 1;
    int col_ = 1;
    int background_ = 0;
    bool bright_ = false;
    int palette_ = 1;
    std::array<std::uint8_t, kWidthPx * kHeightPx> pixels_{};
    std::array<std::uint8_t, kRows * kTextCols> text_{};
    std::uint64_t version_ = 0;
};

}  // namespace warptrail
