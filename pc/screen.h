// SPDX-License-Identifier: MIT
// The display state of the PC: mode, colours, the text cursor, the text grid and the 320x200 pixel grid, and
// the printing of characters, items and line ends into them. Graphics drawing lives in graphics.h and works
// on the same pixel grid.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace warptrail {

enum class Mode { Text, Graphics };

// How the line editor's editing position is shown. In graphics mode the mark is drawn into the pixels (the
// lower half of the cell inverted, or the whole cell in insert mode); in text mode a backend draws the
// display's own cursor at the text cursor in this shape.
enum class EditMark { None, LowerHalf, FullCell };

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
    static constexpr int kCellPx = 8;
    // Rows 1..kScrollRows scroll; the row below them stays put.
    static constexpr int kScrollRows = 24;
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

    // Draws a character into one cell without moving the cursor or scrolling (the line editor redraws its
    // line this way). A cell off the screen is ignored.
    void draw_char(int row, int column, std::uint8_t code);

    // The editing mark at the cursor. show replaces any mark already shown; hide restores the cell exactly.
    void show_edit_mark(bool insert_mode);
    void hide_edit_mark();
    EditMark edit_mark() const { return mark_; }

    Mode mode() const { return mode_; }
    int width_cols() const { return mode_ == Mode::Text ? kTextCols : kGraphicsCols; }
    int cursor_row() const { return row_; }
    int cursor_col() const { return col_; }

    // Shown colours of graphics mode.
    int background() const { return background_; }  // 0..15
    bool bright() const { return bright_; }
    int palette() const { return palette_; }  // 0 or 1

    // Pixel grid: colour numbers 0..3. pixel() of a point off the screen is -1; set_px() off the screen does
    // nothing.
    // Inline: lines, boxes and arcs come here for every pixel.
    int pixel(int x, int y) const {
        if (x < 0 || x >= kWidthPx || y < 0 || y >= kHeightPx) return -1;
        return pixels_[static_cast<std::size_t>(y * kWidthPx + x)];
    }
    void set_px(int x, int y, int color) {
        if (x < 0 || x >= kWidthPx || y < 0 || y >= kHeightPx) return;
        const auto bits = static_cast<std::uint8_t>(color & 3);
        pixels_[static_cast<std::size_t>(y * kWidthPx + x)] = bits;
        if (bits != 0) ink_rows(y, y + 1);
        ++version_;
    }
    // A run of pixels in one row, x0..x1 (x0 <= x1), or in one column, y0..y1 (y0 <= y1), all on the screen:
    // the same as set_px() on each of them.
    void set_row_px(int x0, int x1, int y, int color) {
        const auto bits = static_cast<std::uint8_t>(color & 3);
        // A pixel or two (the crash's sparks and boxes) are not worth a call to memset, which a loop would
        // become.
        std::uint8_t* row = pixels_.data() + y * kWidthPx + x0;
        switch (x1 - x0) {
            case 0:
                row[0] = bits;
                break;
            case 1:
                row[0] = bits;
                row[1] = bits;
                break;
            default:
                std::fill(row, row + (x1 - x0 + 1), bits);
        }
        if (bits != 0) ink_rows(y, y + 1);
        version_ += static_cast<std::uint64_t>(x1 - x0 + 1);
    }
    void set_column_px(int x, int y0, int y1, int color) {
        const auto bits = static_cast<std::uint8_t>(color & 3);
        for (int y = y0; y <= y1; ++y) pixels_[static_cast<std::size_t>(y * kWidthPx + x)] = bits;
        if (bits != 0) ink_rows(y0, y1 + 1);
        version_ += static_cast<std::uint64_t>(y1 - y0 + 1);
    }
    // Many points at once: each(pen) calls pen.put(x, y) for every point, and those on the screen are set,
    // the same as set_px() on each in turn. A run of points the caller knows to lie on the screen may go
    // through pen.put_on_screen(x, y) instead, followed by pen.count_on_screen(points, y_a, y_b) with the
    // run's number of points and its first and last rows, which must be its topmost and bottommost. The
    // bookkeeping stays in locals while the pixels are written (a byte written could be any member, to the
    // compiler), which is what makes an arc cheap.
    template <typename Each>
    void set_each_px(Each&& each, int color) {
        struct Pen {
            std::uint8_t* px;
            std::uint8_t bits;
            int top;
            int bottom;
            std::uint64_t set = 0;
            void put(int x, int y) {
                if (static_cast<unsigned>(x) >= unsigned{kWidthPx} ||
                    static_cast<unsigned>(y) >= unsigned{kHeightPx})
                    return;
                put_on_screen(x, y);
                top = std::min(top, y);
                bottom = std::max(bottom, y + 1);
                ++set;
            }
            void put_on_screen(int x, int y) { px[y * kWidthPx + x] = bits; }
            void count_on_screen(int points, int y_a, int y_b) {
                top = std::min(top, std::min(y_a, y_b));
                bottom = std::max(bottom, std::max(y_a, y_b) + 1);
                set += static_cast<std::uint64_t>(points);
            }
        };
        Pen pen{pixels_.data(), static_cast<std::uint8_t>(color & 3), ink_top_, ink_bottom_};
        each(pen);
        if (pen.bits != 0) {
            ink_top_ = pen.top;
            ink_bottom_ = pen.bottom;
        }
        version_ += pen.set;
    }
    // The outline of a rectangle on the screen, left <= right, top <= bottom: its top and bottom rows and its
    // left and right columns, the same as set_row_px() on each row and set_column_px() on each column.
    void set_outline_px(int left, int top, int right, int bottom, int color) {
        const auto bits = static_cast<std::uint8_t>(color & 3);
        std::uint8_t* const px = pixels_.data();
        if (right - left <= 1 && bottom - top <= 1) {
            // Two by two at most (the crash's cell, 200 a round): the four corners are the whole outline,
            // without the loops' set-up.
            px[top * kWidthPx + left] = bits;
            px[top * kWidthPx + right] = bits;
            px[bottom * kWidthPx + left] = bits;
            px[bottom * kWidthPx + right] = bits;
        } else {
            for (int x = left; x <= right; ++x) {
                px[top * kWidthPx + x] = bits;
                px[bottom * kWidthPx + x] = bits;
            }
            for (int y = top; y <= bottom; ++y) {
                px[y * kWidthPx + left] = bits;
                px[y * kWidthPx + right] = bits;
            }
        }
        if (bits != 0) ink_rows(top, bottom + 1);
        version_ += 2 * static_cast<std::uint64_t>(right - left + 1) +
                    2 * static_cast<std::uint64_t>(bottom - top + 1);
    }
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
    // Inverts colour 3 over the mark's pixel rows of the cell at (mark_row_, mark_col_).
    void xor_mark();

    Mode mode_ = Mode::Text;
    int row_ = 1;
    int col_ = 1;
    int background_ = 0;
    bool bright_ = false;
    int palette_ = 1;
    EditMark mark_ = EditMark::None;
    int mark_row_ = 1;
    int mark_col_ = 1;
    // Marks pixel rows that may hold colours other than 0.
    // Stored only when they widen (they seldom do): the drawing's own stores are what a pixel costs.
    void ink_rows(int top, int bottom) {
        if (top < ink_top_) ink_top_ = top;
        if (bottom > ink_bottom_) ink_bottom_ = bottom;
    }

    std::array<std::uint8_t, kWidthPx * kHeightPx> pixels_{};
    std::array<std::uint8_t, kRows * kTextCols> text_{};
    // Every pixel row outside [ink_top_, ink_bottom_) is all colour 0, and the text grid is all blanks unless
    // text_written_: a clear then wipes only what was drawn (the game clears a dozen times a round).
    int ink_top_ = kHeightPx;
    int ink_bottom_ = 0;
    bool text_written_ = false;
    std::uint64_t version_ = 0;
};

}  // namespace warptrail
