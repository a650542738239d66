// SPDX-License-Identifier: MIT
#include "pc/picture.h"

#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pc/font.h"
#include "pc/screen.h"
#include "tests/support/scratch_dir.h"

namespace warptrail {
namespace {

namespace fs = std::filesystem;

// Checks how a Screen's colour numbers and text cells turn into an image, a PNG or PGM file, and
// rows of UTF-8 text. Each test but the one on the fixed colour table sets up a Screen, hands it
// to one of the conversion functions and compares the outcome with literal values. Expected
// colours are written as 0xRRGGBB and split into channel bytes by the helper here. The file tests
// share a fixture that owns a scratch directory, so they can also check what a write leaves
// behind.
constexpr Rgb rgb(std::uint32_t hex) {
    return {static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
            static_cast<std::uint8_t>(hex)};
}

// Draws a glyph into a graphics-mode cell pixel by pixel, as the adapter would show it.
void paint_glyph(Screen& screen, int row, int column, std::uint8_t code, int ink = 3) {
    const Glyph& g = glyph(code);
    for (int dy = 0; dy < 8; ++dy) {
        for (int dx = 0; dx < 8; ++dx) {
            // A glyph byte is one pixel row with its leftmost pixel in bit 7, so shifting 0x80
            // right by dx picks column dx.
            const bool on = (g[static_cast<std::size_t>(dy)] & (0x80u >> dx)) != 0;
            // Cells count from 1 and pixels from 0: row 2, column 3 starts at x 16, y 8. Pixels
            // outside the shape are written as 0, so the cell's earlier content is replaced.
            screen.set_px((column - 1) * 8 + dx, (row - 1) * 8 + dy, on ? ink : 0);
        }
    }
}

class PictureFiles : public ::testing::Test {
  protected:
    // The default-constructed iterator marks the end of the listing. Only direct entries are
    // returned and their order is unspecified, so a test expecting several would have to sort
    // them.
    std::vector<fs::path> files() const { return {fs::directory_iterator(dir_), fs::directory_iterator()}; }

    ScratchDir dir_{"picture_test"};
};

// ---- Colours ----

TEST(ShownColor, FollowsBackgroundPaletteAndBrightFlag) {
    // c0 is the background colour, c1 to c3 are the palette's inks. Backgrounds from 8 up select
    // the bright inks, and palette 3 shows those of palette 1 because just its lowest bit counts.
    const struct {
        int background, palette;
        std::uint32_t c0, c1, c2, c3;
    } cases[] = {
        {0, 0, 0x000000, 0x00AA00, 0xAA0000, 0xAA5500},  {1, 1, 0x0000AA, 0x00AAAA, 0xAA00AA, 0xAAAAAA},
        {8, 0, 0x555555, 0x55FF55, 0xFF5555, 0xFFFF55},  {15, 3, 0xFFFFFF, 0x55FFFF, 0xFF55FF, 0xFFFFFF},
        {20, 0, 0xAA0000, 0x55FF55, 0xFF5555, 0xFFFF55},  // 20 mod 16 is red, and 20 is bright
    };
    Screen screen;
    // set_colors is a fatal error in text mode, so the mode has to change first.
    screen.set_graphics_mode();
    for (const auto& c : cases) {
        screen.set_colors(c.background, c.palette);
        EXPECT_EQ(shown_color(screen, 0), rgb(c.c0)) << c.background << "/" << c.palette;
        EXPECT_EQ(shown_color(screen, 1), rgb(c.c1)) << c.background << "/" << c.palette;
        EXPECT_EQ(shown_color(screen, 2), rgb(c.c2)) << c.background << "/" << c.palette;
        EXPECT_EQ(shown_color(screen, 3), rgb(c.c3)) << c.background << "/" << c.palette;
    }
}

TEST(CgaColors, AreTheSixteenAdapterColours) {
    // Entries 8 to 15 add 0x55 to every channel of the entry eight places below, except 14: entry
    // 6 has its green halved to 0x55, while 14 has full green.
    const std::uint32_t expected[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                        0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                        0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(kCgaColors[static_cast<std::size_t>(i)], rgb(expected[i])) << i;
}

// ---- Rendering ----

TEST(Render, GraphicsModeShowsTheCurrentColours) {
    Screen screen;
    screen.set_graphics_mode();
    screen.set_colors(1, 0);
    screen.set_px(10, 20, 2);
    Image image = render(screen);
    ASSERT_EQ(image.width, 320);
    ASSERT_EQ(image.height, 200);
    ASSERT_EQ(image.pixels.size(), 320u * 200u);
    // Pixels are stored row by row, so (10, 20) is at 20 * 320 + 10 = 6410.
    EXPECT_EQ(image.pixels[20 * 320 + 10], rgb(0xAA0000));
    EXPECT_EQ(image.pixels[0], rgb(0x0000AA));

    screen.set_colors(9, 1);  // recolours what is already drawn
    // An Image holds finished colours, so a new one must be rendered to see the change. Background
    // 9 is bright, which makes colour 2 of palette 1 0xFF55FF.
    image = render(screen);
    EXPECT_EQ(image.pixels[20 * 320 + 10], rgb(0xFF55FF));
    EXPECT_EQ(image.pixels[0], rgb(0x5555FF));
}

TEST(Render, TextModeDrawsCellsLightGreyOnBlack) {
    Screen screen;
    screen.set_text_mode();
    screen.locate(3, 80);
    screen.put_char('H');
    const Image image = render(screen);
    ASSERT_EQ(image.width, 640);
    ASSERT_EQ(image.height, 200);
    const Glyph& g = glyph('H');
    int ink = 0;
    for (int dy = 0; dy < 8; ++dy) {
        for (int dx = 0; dx < 8; ++dx) {
            const bool on = (g[static_cast<std::size_t>(dy)] & (0x80u >> dx)) != 0;
            // Row 3, column 80 starts at y = 2 * 8 = 16 and x = 79 * 8 = 632, in an image 640
            // pixels wide.
            const Rgb shown = image.pixels[static_cast<std::size_t>((16 + dy) * 640 + 632 + dx)];
            EXPECT_EQ(shown, on ? rgb(0xAAAAAA) : rgb(0x000000)) << dx << "," << dy;
            ink += on;
        }
    }
    // A blank glyph would let the comparisons pass with nothing drawn.
    EXPECT_GT(ink, 0);
    // Counting over the whole image shows that no light grey pixel lies outside the one cell.
    std::size_t grey = 0;
    for (const Rgb& p : image.pixels) grey += p == rgb(0xAAAAAA);
    EXPECT_EQ(grey, static_cast<std::size_t>(ink));
}

// ---- Files ----

TEST_F(PictureFiles, PngReadsBackWithTheSamePixels) {
    Screen screen;
    screen.set_graphics_mode();
    screen.set_colors(8, 0);
    // Marks in two opposite corners, in different colours, would expose a flipped or shifted
    // picture.
    screen.set_px(0, 0, 1);
    screen.set_px(319, 199, 3);
    screen.set_px(100, 50, 2);
    const fs::path path = dir_ / "shot.png";
    ASSERT_TRUE(write_png(path.string(), render(screen)));

    png_image read{};
    // libpng refuses the structure unless the version is set before reading begins.
    read.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&read, path.c_str()), 0) << read.message;
    // The format must be set between begin and finish. It makes libpng deliver three bytes per
    // pixel, and PNG_IMAGE_SIZE depends on it, so the buffer is sized afterwards.
    read.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> data(PNG_IMAGE_SIZE(read));
    ASSERT_NE(png_image_finish_read(&read, nullptr, data.data(), 0, nullptr), 0) << read.message;
    ASSERT_EQ(read.width, 320u);
    ASSERT_EQ(read.height, 200u);
    const auto at = [&](int x, int y) {
        const std::size_t i = static_cast<std::size_t>((y * 320 + x) * 3);
        return Rgb{data[i], data[i + 1], data[i + 2]};
    };
    EXPECT_EQ(at(0, 0), rgb(0x55FF55));
    EXPECT_EQ(at(319, 199), rgb(0xFFFF55));
    EXPECT_EQ(at(100, 50), rgb(0xFF5555));
    EXPECT_EQ(at(1, 0), rgb(0x555555));
    EXPECT_EQ(files().size(), 1u);  // no temporary left beside it
}

TEST_F(PictureFiles, FailedWritesReturnFalseAndLeaveNothing) {
    Screen screen;
    screen.set_graphics_mode();
    const Image image = render(screen);
    EXPECT_FALSE(write_png((dir_ / "missing" / "shot.png").string(), image));
    EXPECT_FALSE(write_pgm((dir_ / "missing" / "shot.pgm").string(), screen));
    fs::create_directory(dir_ / "taken");  // a directory where the file should go: the rename fails
    EXPECT_FALSE(write_png((dir_ / "taken").string(), image));
    EXPECT_FALSE(write_png((dir_ / "empty.png").string(), Image{}));
    // The directory made by the test is the one entry left, so none of the failed writes kept a
    // partial or temporary file.
    EXPECT_EQ(files(), std::vector<fs::path>{dir_ / "taken"});
}

std::string read_file(const fs::path& path) {
    // Binary mode keeps the bytes unchanged. A file that cannot be opened reads as an empty
    // string, which then fails the size checks.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(PictureFiles, PgmHoldsTheColourNumbers) {
    Screen screen;
    screen.set_graphics_mode();
    screen.set_colors(4, 1);  // colours do not matter, only the numbers
    screen.set_px(0, 0, 3);
    screen.set_px(5, 1, 2);
    const fs::path path = dir_ / "shot.pgm";
    ASSERT_TRUE(write_pgm(path.string(), screen));
    const std::string bytes = read_file(path);
    // The last header number is the largest pixel value, 3, so each pixel takes one byte and 320 *
    // 200 = 64000 bytes follow.
    const std::string header = "P5\n320 200\n3\n";
    ASSERT_EQ(bytes.size(), header.size() + 64000u);
    EXPECT_EQ(bytes.substr(0, header.size()), header);
    EXPECT_EQ(bytes[header.size()], 3);
    EXPECT_EQ(bytes[header.size() + 320 + 5], 2);
    EXPECT_EQ(bytes[header.size() + 1], 0);

    // Text mode holds no pixels, so the same path is overwritten with a file of equal size whose
    // pixels are all 0.
    screen.set_text_mode();
    screen.print_item("text is not pixels");
    ASSERT_TRUE(write_pgm(path.string(), screen));
    const std::string blank = read_file(path);
    ASSERT_EQ(blank.size(), header.size() + 64000u);
    EXPECT_EQ(blank.find_first_not_of('\0', header.size()), std::string::npos);
}

// ---- Text rows ----

TEST(TextRows, TextModeReadsTheCellsAsUtf8Trimmed) {
    Screen screen;
    screen.set_text_mode();
    screen.print_item("Score: 77   ");
    // Two characters from column 78 end in column 79. Filling column 80 would end the line and
    // scroll the first row away.
    screen.locate(25, 78);
    screen.put_char(0xE3);  // pi
    screen.put_char(0xDB);  // full block
    const auto rows = text_rows(screen);
    EXPECT_EQ(rows[0], "Score: 77");
    EXPECT_EQ(rows[1], "");
    EXPECT_EQ(rows[24], std::string(77, ' ') + "\u03C0\u2588");
}

TEST(TextRows, GraphicsModeRecognisesGlyphsOnly) {
    Screen screen;
    screen.set_graphics_mode();
    const std::string word = "Warp 9!";
    for (std::size_t i = 0; i < word.size(); ++i) {
        paint_glyph(screen, 2, 3 + static_cast<int>(i), static_cast<std::uint8_t>(word[i]));
    }
    // The cells between G and Z must read as blanks yet keep their width, so Z stays in column 40:
    // 1 + 38 + 1.
    paint_glyph(screen, 25, 1, 'G');
    paint_glyph(screen, 25, 2, 'O', 2);  // the right shape in the wrong colour
    paint_glyph(screen, 25, 3, 'X');
    screen.set_px(2 * 8 + 7, 24 * 8 + 7, 3);  // a stray pixel in the X cell's gap column
    for (int y = 24 * 8; y < 25 * 8; ++y) screen.set_row_px(3 * 8, 3 * 8 + 7, y, 3);  // trail is no character
    paint_glyph(screen, 25, 40, 'Z');
    // Characters beyond ASCII, as initials typed on a European keyboard: e acute, full block, smiley.
    const std::uint8_t typed[] = {130, 219, 1};
    for (int i = 0; i < 3; ++i) paint_glyph(screen, 5, 11 + i, typed[i]);
    screen.set_px(100, 100, 1);  // graphics on an otherwise empty row

    const auto rows = text_rows(screen);
    EXPECT_EQ(rows[0], "");
    EXPECT_EQ(rows[1], "  Warp 9!");
    EXPECT_EQ(rows[4], std::string(10, ' ') + "\u00E9\u2588\u263A");
    EXPECT_EQ(rows[12], "");
    EXPECT_EQ(rows[24], "G" + std::string(38, ' ') + "Z");
}

TEST(TextRows, GraphicsModeReadsTextPrintedByTheScreen) {
    Screen screen;
    screen.set_graphics_mode();
    // Here the screen's own printing draws the shapes instead of paint_glyph, so printing and
    // recognition have to agree on glyphs and cell positions.
    screen.locate(12, 16);
    screen.print_item("GAME OVER");
    EXPECT_EQ(text_rows(screen)[11], std::string(15, ' ') + "GAME OVER");
}

}  // namespace
}  // namespace warptrail
