// SPDX-License-Identifier: MIT
#include "pc/picture.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "pc/font.h"
#include "pc/output_file.h"
#include "pc/screen.h"
#include "text/text_codec.h"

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
constexpr std::uint8_t kTextInk = 7;  // light grey
constexpr std::uint8_t kTextPaper = 0;
constexpr int kBrightOffset = 8;
// The adapter colours of numbers 1..3 in each palette, before the bright flag.
constexpr std::array<std::array<int, 3>, 2> kPaletteColors{{{2, 4, 6}, {3, 5, 7}}};

bool glyph_ink(const Glyph& rows, int dx, int dy) {
    return (rows[static_cast<std::size_t>(dy)] & (0x80u >> dx)) != 0;
}

// Writes the whole file through OutputFile (a regular file is replaced whole, anything else written
// through); false with the reason when it could not be written.
template <typename Write>
bool write_output(const std::string& path, std::string* why, Write write) {
    OutputFile file;
    const bool ok = file.open(path, OutputFile::Kind::Replace) && write(file) && file.finish();
    if (!ok && why != nullptr) *why = file.failed() ? file.reason() : "the picture could not be encoded";
    return ok;
}

// The character a graphics-mode cell shows: colour 3 on colour 0 forming exactly one glyph. On the status
// row (25, below the playfield, where only its text and the arcs of spirals reaching below the frame are) a
// character an arc crossed still reads as that character.
std::optional<std::uint8_t> graphics_cell(const Screen& screen, int row, int column) {
    Glyph rows{};
    Glyph covered{};
    for (int dy = 0; dy < kCellPx; ++dy) {
        for (int dx = 0; dx < kCellPx; ++dx) {
            const int c = screen.pixel((column - 1) * kCellPx + dx, (row - 1) * kCellPx + dy);
            const auto bit = static_cast<std::uint8_t>(0x80u >> dx);
            if (c == 3) {
                rows[static_cast<std::size_t>(dy)] |= bit;
            } else if (c != 0) {
                if (row != Screen::kRows) return std::nullopt;
                covered[static_cast<std::size_t>(dy)] |= bit;
            }
        }
    }
    if (rows == Glyph{} && covered != Glyph{}) return std::nullopt;
    return recognise_covered_glyph(rows, covered);
}

}  // namespace

std::uint8_t adapter_color(const Screen& screen, int color) {
    const int number = color & 3;
    if (number == 0) return static_cast<std::uint8_t>(screen.background());
    const int adapter =
        kPaletteColors[static_cast<std::size_t>(screen.palette() & 1)][static_cast<std::size_t>(number - 1)] +
        (screen.bright() ? kBrightOffset : 0);
    return static_cast<std::uint8_t>(adapter);
}

Rgb shown_color(const Screen& screen, int color) { return kCgaColors[adapter_color(screen, color)]; }

IndexedImage render_indexed(const Screen& screen) {
    IndexedImage image;
    if (screen.mode() == Mode::Graphics) {
        image.width = Screen::kWidthPx;
        image.height = Screen::kHeightPx;
        const std::array<std::uint8_t, 4> shown{adapter_color(screen, 0), adapter_color(screen, 1),
                                                adapter_color(screen, 2), adapter_color(screen, 3)};
        image.pixels.reserve(screen.pixels().size());
        for (std::uint8_t c : screen.pixels()) image.pixels.push_back(shown[c & 3]);
        return image;
    }
    image.width = kTextWidthPx;
    image.height = Screen::kRows * kCellPx;
    image.pixels.assign(static_cast<std::size_t>(image.width * image.height), kTextPaper);
    for (int row = 1; row <= Screen::kRows; ++row) {
        for (int column = 1; column <= Screen::kTextCols; ++column) {
            const Glyph& rows = glyph(screen.text_cell(row, column));
            for (int dy = 0; dy < kCellPx; ++dy) {
                for (int dx = 0; dx < kCellPx; ++dx) {
                    if (!glyph_ink(rows, dx, dy)) continue;
                    const int x = (column - 1) * kCellPx + dx;
                    const int y = (row - 1) * kCellPx + dy;
                    image.pixels[static_cast<std::size_t>(y * image.width + x)] = kTextInk;
                }
            }
        }
    }
    return image;
}

Image render(const Screen& screen) {
    const IndexedImage indexed = render_indexed(screen);
    Image image;
    image.width = indexed.width;
    image.height = indexed.height;
    image.pixels.reserve(indexed.pixels.size());
    for (const std::uint8_t adapter : indexed.pixels) image.pixels.push_back(kCgaColors[adapter]);
    return image;
}

bool write_pgm(const std::string& path, const Screen& screen, std::string* why) {
    // Text mode has no pixel grid to show; its picture is all colour 0.
    const bool graphics = screen.mode() == Mode::Graphics;
    std::string bytes =
        "P5\n" + std::to_string(Screen::kWidthPx) + " " + std::to_string(Screen::kHeightPx) + "\n3\n";
    bytes.reserve(bytes.size() + screen.pixels().size());
    for (std::uint8_t c : screen.pixels()) bytes += static_cast<char>(graphics ? (c & 3) : 0);
    return write_output(path, why, [&](OutputFile& file) { return file.write(bytes); });
}

std::array<std::string, 25> text_rows(const Screen& shown) {
    // The editing mark is no character: the cell under it reads as what was typed there.
    Screen screen = shown;
    screen.hide_edit_mark();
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
        line.erase(line.find_last_not_of(' ') + 1);
    }
    return rows;
}

}  // namespace warptrail
