// SPDX-License-Identifier: MIT
// Drawing on, and reading from, the 320x200 pixel grid of a Screen in graphics mode: lines, boxes, pixels,
// arcs and sprites, with the clamping and the reference point the game's collisions depend on.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/platform.h"

namespace warptrail {

class Screen;

class Graphics final {
  public:
    explicit Graphics(Screen& screen) : screen_(screen) {}

    // Each throws FatalError when the screen is in text mode or an argument is out of range.
    void draw_line(int x1, int y1, int x2, int y2, int color);
    void draw_box(int x1, int y1, int x2, int y2, int color);
    void fill_box(int x1, int y1, int x2, int y2, int color);
    void set_pixel(int x, int y, int color);
    int read_pixel(int x, int y) const;
    void draw_arc(int cx, int cy, int radius, int color, std::optional<float> start_rad,
                  std::optional<float> end_rad, std::optional<float> aspect);
    void capture_sprite(int x1, int y1, int x2, int y2, std::span<std::uint8_t> buffer);
    void put_sprite(std::span<const std::uint8_t> buffer, int x, int y, Place place, PutMode mode);

  private:
    Screen& screen_;
};

}  // namespace warptrail
