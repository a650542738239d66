/*
 * Turns a Screen into an RGB image, a PGM file or UTF-8 text rows, only ever reading the screen.
 * Each output depends on the mode: graphics mode works from the stored colour numbers, text mode
 * from character cells. Screen counts rows and columns from 1 while pixels count from 0, hence the
 * subtractions of 1. The PGM bytes go through write_atomically(), which puts the target in place
 * only once everything is written.
 */
#include "platform/core/picture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include "platform/core/font.h"
#include "platform/core/screen.h"

namespace warptrail {

const std::array<Rgb, 16> kCgaColors{{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

namespace {

constexpr int kCellPx = 8;
constexpr int kTextWidthPx = Screen::kTextCols * kCellPx;
const Rgb kTextInk = kCgaColors[7];  // defined above in this file, so already set
const Rgb kTextPaper = kCgaColors[0];
// Added to an adapter colour of 2 to 7, this gives its bright partner, 10 to 15.
constexpr int kBrightOffset = 8;
// The adapter colours of numbers 1..3 in each palette, before the bright flag.
constexpr std::array<std::array<int, 3>, 2> kPaletteColors{{{2, 4, 6}, {3, 5, 7}}};

// The highest bit is the leftmost pixel: dx 0 tests 0x80 and dx 7 tests 0x01.
bool glyph_ink(const Glyph& rows, int dx, int dy) {
    return (rows[static_cast<std::size_t>(dy)] & (0x80u >> dx)) != 0;
}

// The character a graphics-mode cell shows: colour 3 on colour 0 forming exactly one glyph.
std::optional<std::uint8_t> graphics_cell(const Screen& screen, int row, int column) {
    Glyph rows{};
    for (int dy = 0; dy < kCellPx; ++dy) {
        for (int dx = 0; dx < kCellPx; ++dx) {
            const int c = screen.pixel((column - 1) * kCellPx + dx, (row - 1) * kCellPx + dy);
            if (c == 3) {
                rows[static_cast<std::size_t>(dy)] |= static_cast<std::uint8_t>(0x80u >> dx);
            } else if (c != 0) {
                // Colour 1 or 2 anywhere in the cell means it is drawing, not text.
                return std::nullopt;
            }
        }
    }
    return recognise_glyph(rows);
}

}  // namespace

// Returns false on any failure, after removing the temporary file. That file sits beside the
// target so the rename stays within one file system.
bool write_atomically(const std::string& path, const std::function<bool(std::FILE*)>& write) {
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    ::fchmod(fd, 0644);
    std::FILE* file = ::fdopen(fd, "wb");
    // Until fdopen() succeeds the descriptor is still ours to close; afterwards fclose() closes
    // it.
    if (file == nullptr) {
        ::close(fd);
        std::remove(temp.c_str());
        return false;
    }
    bool ok = write(file);
    // ok stands last so that the flush, and the close below, run even when the callback failed.
    ok = std::fflush(file) == 0 && std::ferror(file) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    // Renamed only after a successful close, since a write error may surface as late as that.
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) std::remove(temp.c_str());
    return ok;
}

Rgb shown_color(const Screen& screen, int color) {
    const int number = color & 3;
    // Number 0 is the background itself; neither the palette nor the bright flag affects it.
    if (number == 0) return kCgaColors[static_cast<std::size_t>(screen.background())];
    // Palette 0, number 1 gives adapter colour 2, or 10 when bright.
    const int adapter =
        kPaletteColors[static_cast<std::size_t>(screen.palette() & 1)][static_cast<std::size_t>(number - 1)] +
        (screen.bright() ? kBrightOffset : 0);
    return kCgaColors[static_cast<std::size_t>(adapter)];
}

Image render(const Screen& screen) {
    Image image;
    if (screen.mode() == Mode::Graphics) {
        image.width = Screen::kWidthPx;
        image.height = Screen::kHeightPx;
        // Resolved once here, so each pixel costs only a table lookup.
        const std::array<Rgb, 4> shown{shown_color(screen, 0), shown_color(screen, 1), shown_color(screen, 2),
                                       shown_color(screen, 3)};
        image.pixels.reserve(screen.pixels().size());
        for (std::uint8_t c : screen.pixels()) image.pixels.push_back(shown[c & 3]);
        return image;
    }
    image.width = kTextWidthPx;
    image.height = Screen::kRows * kCellPx;
    // Starting from all paper lets the loops below write only the ink pixels.
    image.pixels.assign(static_cast<std::size_t>(image.width * image.height), kTextPaper);
    for (int row = 1; row <= Screen::kRows; ++row) {
        for (int column = 1; column <= Screen::kTextCols; ++column) {
            const Glyph& rows = glyph(screen.text_cell(row, column));
            for (int dy = 0; dy < kCellPx; ++dy) {
                for (int dx = 0; dx < kCellPx; ++dx) {
                    if (!glyph_ink(rows, dx, dy)) continue;
                    const int x = (column - 1) * kCellPx + dx;
                    const int y = (row - 1) * kCellPx + dy;
                    // Row 2, column 3 starts at x 16, y 8, which is index 8 * 640 + 16 = 5136.
                    image.pixels[static_cast<std::size_t>(y * image.width + x)] = kTextInk;
                }
            }
        }
    }
    return image;
}

bool write_pgm(const std::string& path, const Screen& screen) {
    // Text mode has no pixel grid to show; its picture is all colour 0.
    const bool graphics = screen.mode() == Mode::Graphics;
    return write_atomically(path, [&](std::FILE* file) {
        if (std::fprintf(file, "P5\n%d %d\n3\n", Screen::kWidthPx, Screen::kHeightPx) < 0) return false;
        for (std::uint8_t c : screen.pixels()) {
            // One byte per pixel; returning false makes write_atomically() drop the temporary
            // file.
            if (std::fputc(graphics ? (c & 3) : 0, file) == EOF) return false;
        }
        return true;
    });
}

std::array<std::string, 25> text_rows(const Screen& screen) {
    std::array<std::string, Screen::kRows> rows;
    const bool graphics = screen.mode() == Mode::Graphics;
    const int columns = graphics ? Screen::kGraphicsCols : Screen::kTextCols;
    for (int row = 1; row <= Screen::kRows; ++row) {
        std::string& line = rows[static_cast<std::size_t>(row - 1)];
        for (int column = 1; column <= columns; ++column) {
            const std::uint8_t code =
                graphics ? graphics_cell(screen, row, column).value_or(' ') : screen.text_cell(row, column);
            line += cp437_to_utf8(code);
        }
        // On an all-blank row the search returns npos, and npos + 1 wraps to 0, so the whole line
        // is erased.
        line.erase(line.find_last_not_of(' ') + 1);
    }
    return rows;
}

}  // namespace warptrail
