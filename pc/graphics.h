// SPDX-License-Identifier: MIT
// Drawing on, and reading from, the 320x200 pixel grid of a Screen in graphics mode: lines, boxes, pixels,
// arcs and sprites, with the clamping and the reference point the game's collisions depend on.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pc/errors.h"
#include "pc/screen.h"
#include "platform/platform.h"

namespace warptrail {

class Graphics final {
  public:
    explicit Graphics(Screen& screen) : screen_(screen) {}

    // Each throws FatalError when the screen is in text mode or an argument is out of range.
    // Lines and boxes are inline, always (the compiler would weigh the longer line's call too): the crash
    // draws 1,600 lines of one point and 200 boxes of two by two.
    [[gnu::always_inline]] void draw_line(int x1, int y1, int x2, int y2, int color) {
        if (x1 == x2 && y1 == y2) return draw_point(x1, y1, color);
        require_graphics();
        walk_line(clamped(x1, y1), clamped(x2, y2), color);
        screen_.reference = {x2, y2};
    }
    // A line of one point: its pixel, pulled onto the screen like any end.
    [[gnu::always_inline]] void draw_point(int x, int y, int color) {
        require_graphics();
        // The reference first: after the pixel's store the compiler would load the screen again and keep the
        // point in saved registers for it.
        screen_.reference = {x, y};
        screen_.set_row_px(clamp_x(x), clamp_x(x), clamp_y(y), color);
    }
    // The outline: four lines, along the top, down the far side, back along the bottom and up the near side,
    // set at once.
    [[gnu::always_inline]] void draw_box(int x1, int y1, int x2, int y2, int color) {
        require_graphics();
        const Point a = clamped(x1, y1);
        const Point b = clamped(x2, y2);
        screen_.reference = {x2, y2};  // first, as a point's
        screen_.set_outline_px(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y),
                               color);
    }
    void fill_box(int x1, int y1, int x2, int y2, int color);
    void set_pixel(int x, int y, int color);
    int read_pixel(int x, int y) const;
    void draw_arc(int cx, int cy, int radius, int color, std::optional<float> start_rad,
                  std::optional<float> end_rad, std::optional<float> aspect);
    void capture_sprite(int x1, int y1, int x2, int y2, std::span<std::uint8_t> buffer);
    void put_sprite(std::span<const std::uint8_t> buffer, int x, int y, Place place, PutMode mode);

  private:
    static constexpr int kMaxX = Screen::kWidthPx - 1;
    static constexpr int kMaxY = Screen::kHeightPx - 1;
    void require_graphics() const {
        if (screen_.mode() != Mode::Graphics) throw FatalError{FatalKind::IllegalFunctionCall};
    }
    static int clamp_x(int x) { return std::clamp(x, 0, kMaxX); }
    static int clamp_y(int y) { return std::clamp(y, 0, kMaxY); }
    static Point clamped(int x, int y) { return {clamp_x(x), clamp_y(y)}; }
    // The line walk between two points already on the screen.
    void walk_line(Point from, Point to, int color);
    // The first eighth of a circle of this radius (below).
    std::span<const std::int16_t> octant(int radius);
    std::span<const std::int16_t> wide_octant(int radius);

    Screen& screen_;
    // The octant of the last radius too large for the table of small ones.
    std::vector<std::int16_t> wide_octant_;
    int wide_radius_ = -1;
};

}  // namespace warptrail
