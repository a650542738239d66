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

// Graphics mode: 320x200 in the colours shown. Text mode: 640x200, 8x8 cells, light grey on black.
Image render(const Screen& screen);
// The RGB of colour number 0..3 with the screen's current background, palette and bright flag.
Rgb shown_color(const Screen& screen, int color);

// Each writes through OutputFile (a regular file is replaced whole, a FIFO or device written through, a
// directory refused) and returns false, with the reason in *why when given, when the file cannot be written;
// no partial file is left behind.
bool write_png(const std::string& path, const Image& image, std::string* why = nullptr);
// P5, 320x200, maxval 3, the colour numbers.
bool write_pgm(const std::string& path, const Screen& screen, std::string* why = nullptr);

// The 25 text rows as shown, trailing blanks trimmed, UTF-8. In graphics mode a cell counts as a character
// when its pixels are exactly that character's glyph; any other cell reads as a blank. The line editor's
// editing mark is left out: the cell under it reads as its character.
std::array<std::string, 25> text_rows(const Screen& screen);

}  // namespace warptrail
