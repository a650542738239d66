// Draws the program's icon with the game's own screen and graphics code: the square and its trail on CGA
// black inside the magenta outer frame, heading for the target. The build runs it once per icon size.
//
// usage: warptrail_icon SIZE OUT.png   (SIZE 16 to 1024 pixels; the picture is square)
#include <array>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/core/errors.h"
#include "platform/core/graphics.h"
#include "platform/core/picture.h"
#include "platform/core/screen.h"

namespace {

using namespace warptrail;

// The icon is a grid of game cells (2x2 pixels each), drawn at the screen's top-left corner.
constexpr int kGridCells = 16;
constexpr int kCellPx = 2;
constexpr int kMinSizePx = kGridCells;
constexpr int kMaxSizePx = 1024;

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

// The cells at whole pixels each, centred; sizes that are not a multiple of the grid get a black border.
Image icon_of(const Image& screen_picture, const Rgb& border, int size_px) {
    const int cell_px = size_px / kGridCells;
    const int margin_px = (size_px - cell_px * kGridCells) / 2;
    Image icon;
    icon.width = size_px;
    icon.height = size_px;
    icon.pixels.assign(static_cast<std::size_t>(size_px) * static_cast<std::size_t>(size_px), border);
    for (int y = 0; y < cell_px * kGridCells; ++y) {
        for (int x = 0; x < cell_px * kGridCells; ++x) {
            const int from_x = (x / cell_px) * kCellPx;
            const int from_y = (y / cell_px) * kCellPx;
            icon.pixels[static_cast<std::size_t>((y + margin_px) * size_px + x + margin_px)] =
                screen_picture.pixels[static_cast<std::size_t>(from_y * screen_picture.width + from_x)];
        }
    }
    return icon;
}

}  // namespace

int main(int argc, char** argv) {
    int size_px = 0;
    const std::string_view size_text = argc == 3 ? argv[1] : "";
    const auto [end, status] =
        std::from_chars(size_text.data(), size_text.data() + size_text.size(), size_px);
    if (argc != 3 || status != std::errc() || end != size_text.data() + size_text.size() ||
        size_px < kMinSizePx || size_px > kMaxSizePx) {
        std::fputs("usage: warptrail_icon SIZE OUT.png   (SIZE 16 to 1024)\n", stderr);
        return 2;
    }
    Screen screen;
    try {
        draw(screen);
    } catch (const FatalError&) {
        std::fputs("warptrail_icon: the drawing went off the screen\n", stderr);
        return 1;
    }
    const Image icon = icon_of(render(screen), shown_color(screen, 0), size_px);
    if (!write_png(argv[2], icon)) {
        std::string shown(argv[2]);
        for (char& c : shown) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                c = '?';  // no control bytes to the terminal
        }
        std::fprintf(stderr, "warptrail_icon: cannot write %s\n", shown.c_str());
        return 1;
    }
    return 0;
}
