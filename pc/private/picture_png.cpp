// SPDX-License-Identifier: MIT
// PNG files of the screen, through libpng. Apart from the rest of the pictures so that a build without
// libpng (the browser's, which saves its pictures through the page) leaves only this file out.
#include <png.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/output_file.h"
#include "pc/picture.h"

namespace warptrail {

namespace {

void png_write_to_output(png_structp png, png_bytep data, std::size_t length) {
    auto* file = static_cast<OutputFile*>(png_get_io_ptr(png));
    if (!file->write(std::string_view(reinterpret_cast<const char*>(data), length))) png_error(png, "write");
}

void png_flush_nothing(png_structp) {}

void png_write_to_string(png_structp png, png_bytep data, std::size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// How a picture is laid out in its file: 8-bit RGB, or a 16-colour palette at 4 bits a pixel.
struct PngLayout final {
    int width = 0;
    int height = 0;
    const png_color* palette = nullptr;  // 16 colours; none: RGB
};

// One encoder for every PNG the program writes, through `write` to `io`. libpng reports errors by long
// jump, so nothing with a destructor may live in this frame.
bool encode_png(png_rw_ptr write, void* io, const PngLayout& layout, png_bytep* rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, io, write, png_flush_nothing);
    const bool indexed = layout.palette != nullptr;
    png_set_IHDR(png, info, static_cast<png_uint_32>(layout.width), static_cast<png_uint_32>(layout.height),
                 indexed ? 4 : 8, indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (indexed) {
        png_set_PLTE(png, info, layout.palette, 16);
        png_set_compression_level(png, 9);  // a still is kept and served many times: made small once
    }
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::string still_png(const Screen& screen) {
    constexpr int kWidth = 640;
    constexpr int kHeight = 400;
    const IndexedImage image = render_indexed(screen);
    if (image.width <= 0 || image.height <= 0 || kWidth % image.width != 0 || kHeight % image.height != 0)
        return {};
    const int repeat_x = kWidth / image.width;
    const int repeat_y = kHeight / image.height;
    // Two pixels a byte, the left one in the high bits.
    std::vector<png_byte> bytes(static_cast<std::size_t>(kWidth / 2) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const std::uint8_t color =
                image.pixels[static_cast<std::size_t>(y / repeat_y * image.width + x / repeat_x)] & 15;
            png_byte& at = bytes[static_cast<std::size_t>(y * (kWidth / 2) + x / 2)];
            at = static_cast<png_byte>(at | (x % 2 == 0 ? color << 4 : color));
        }
    }
    std::vector<png_bytep> rows(kHeight);
    for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = bytes.data() + y * (kWidth / 2);
    png_color palette[16];
    for (std::size_t i = 0; i < 16; ++i) palette[i] = {kCgaColors[i].r, kCgaColors[i].g, kCgaColors[i].b};
    std::string out;
    if (!encode_png(png_write_to_string, &out, PngLayout{kWidth, kHeight, palette}, rows.data())) return {};
    return out;
}

bool write_png(const std::string& path, const Image& image, std::string* why) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() !=
            static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) {
        if (why != nullptr) *why = "there is no picture";
        return false;
    }
    std::vector<png_byte> bytes;
    bytes.reserve(image.pixels.size() * 3);
    for (const Rgb& p : image.pixels) {
        bytes.push_back(p.r);
        bytes.push_back(p.g);
        bytes.push_back(p.b);
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
    for (std::size_t y = 0; y < rows.size(); ++y)
        rows[y] = bytes.data() + y * static_cast<std::size_t>(image.width) * 3;
    OutputFile file;
    const bool ok =
        file.open(path, OutputFile::Kind::Replace) &&
        encode_png(png_write_to_output, &file, PngLayout{image.width, image.height, nullptr}, rows.data()) &&
        file.finish();
    if (!ok && why != nullptr) *why = file.failed() ? file.reason() : "the picture could not be encoded";
    return ok;
}

}  // namespace warptrail
