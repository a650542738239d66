// SPDX-License-Identifier: MIT
#include "pc/icon.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "pc/graphics.h"
#include "pc/screen.h"

namespace warptrail {
namespace {

// The icon is a grid of game cells (2x2 pixels each), drawn at the screen's top-left corner.
constexpr int kGridCells = 16;
constexpr int kCellPx = 2;

// Background 16: black, with the bright forms of palette 1 (light cyan, light magenta, white), as a
// player gets by typing 16 at the background question.
constexpr int kBackground = 16;
constexpr int kPalette = 1;
constexpr int kTargetColor = 1;
constexpr int kFrameColor = 2;
constexpr int kTrailColor = 3;

struct Run {
    int dx = 0, dy = 0;  // one cell a step, as the square moves
    int cells = 0;
};

// clang-format off
constexpr int kTrailStartX = 3, kTrailStartY = 12;
constexpr std::array<Run, 7> kTrail{{
    { 0, -1, 7},   // up the left side
    { 1, -1, 2},   // a turn up-right
    { 1,  0, 4},   // right along the top
    { 1,  1, 3},   // down and to the right
    { 0,  1, 3},   // down the right side
    {-1,  1, 1},   // a turn down-left
    {-1,  0, 2},   // left, towards the target: the last cell is the square
}};
constexpr int kTargetX = 7, kTargetY = 10;
// clang-format on

void fill_cell(Graphics& graphics, int x, int y, int color) {
    graphics.fill_box(x * kCellPx, y * kCellPx, x * kCellPx + kCellPx - 1, y * kCellPx + kCellPx - 1, color);
}

// Every coordinate is inside the screen, so the graphics calls never refuse.
void draw(Screen& screen) {
    screen.set_graphics_mode();
    screen.set_colors(kBackground, kPalette);
    Graphics graphics(screen);
    const int last_px = kGridCells * kCellPx - 1;
    graphics.fill_box(0, 0, last_px, last_px, kFrameColor);
    graphics.fill_box(kCellPx, kCellPx, last_px - kCellPx, last_px - kCellPx, 0);
    int x = kTrailStartX;
    int y = kTrailStartY;
    fill_cell(graphics, x, y, kTrailColor);
    for (const Run& run : kTrail) {
        for (int i = 0; i < run.cells; ++i) {
            x += run.dx;
            y += run.dy;
            fill_cell(graphics, x, y, kTrailColor);
        }
    }
    fill_cell(graphics, kTargetX, kTargetY, kTargetColor);
}

}  // namespace

Image draw_icon(int size_px) {
    size_px = std::clamp(size_px, kIconMinSizePx, kIconMaxSizePx);
    Screen screen;
    draw(screen);
    const Image picture = render(screen);
    const int cell_px = size_px / kGridCells;
    const int margin_px = (size_px - cell_px * kGridCells) / 2;
    Image icon;
    icon.width = size_px;
    icon.height = size_px;
    icon.pixels.assign(static_cast<std::size_t>(size_px) * static_cast<std::size_t>(size_px),
                       shown_color(screen, 0));
    for (int y = 0; y < cell_px * kGridCells; ++y) {
        for (int x = 0; x < cell_px * kGridCells; ++x) {
            const int from_x = (x / cell_px) * kCellPx;
            const int from_y = (y / cell_px) * kCellPx;
            icon.pixels[static_cast<std::size_t>((y + margin_px) * size_px + x + margin_px)] =
                picture.pixels[static_cast<std::size_t>(from_y * picture.width + from_x)];
        }
    }
    return icon;
}

}  // namespace warptrail
