// SPDX-License-Identifier: MIT
// Pictures of the screen as shown: RGB rendering, PNG and PGM files, and the text rows as UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace warptrail {

class Screen;

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The 16 standard colours of the adapter, by number.
extern const std::array<Rgb, 16> kCgaColors;

struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;  // row-major
};

// A picture in adapter colour numbers (0..15, indices of kCgaColors), row-major.
struct IndexedImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// The screen as shown, in adapter colour numbers. Graphics mode: 320x200, each pixel's colour number 0..3 as
// adapter_color gives it. Text mode: 640x200, 8x8 cells, light grey (7) on black (0). Backends that keep
// colours by number (a terminal, the GIF) take this rather than look colours up again from RGB.
IndexedImage render_indexed(const Screen& screen);
// The same picture in RGB.
Image render(const Screen& screen);
// The adapter colour number (0..15) that colour number 0..3 (higher bits ignored) shows as with the screen's
// current background, palette and bright flag.
std::uint8_t adapter_color(const Screen& screen, int color);
// Its RGB: kCgaColors[adapter_color(screen, color)].
Rgb shown_color(const Screen& screen, int color);

// Each writes through OutputFile (a regular file is replaced whole, a FIFO or device written through, a
// directory refused) and returns false, with the reason in *why when given, when the file cannot be written;
// no partial file is left behind.
bool write_png(const std::string& path, const Image& image, std::string* why = nullptr);
// The screen as a still picture in square pixels, 640x400 as the animation's pictures are (the graphics
// screen's pixels 2x2 blocks, the text screen's 1x2): a 4-bit palette PNG of the adapter's 16 colours, a few
// KB. Its bytes; empty when the screen holds no picture.
std::string still_png(const Screen& screen);
// P5, 320x200, maxval 3, the colour numbers.
bool write_pgm(const std::string& path, const Screen& screen, std::string* why = nullptr);

// The 25 text rows as shown, trailing blanks trimmed, UTF-8. In graphics mode a cell counts as a character
// when its pixels are exactly that character's glyph; any other cell reads as a blank. The line editor's
// editing mark is left out: the cell under it reads as its character.
std::array<std::string, 25> text_rows(const Screen& screen);

}  // namespace warptrail
