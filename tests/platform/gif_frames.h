// SPDX-License-Identifier: MIT
// An animated GIF decoded with giflib as a viewer shows it: each frame's picture after it is drawn over the
// ones before (transparent pixels keep what was there), with its delay and rectangle.
#pragma once

#include <gif_lib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/picture.h"

namespace warptrail::testing {

struct GifFrame {
    Image picture;  // the whole canvas as shown once this frame is drawn
    int delay_cs = 0;
    int left = 0, top = 0, width = 0, height = 0;  // the rectangle the frame draws
    int transparent = -1;
    int disposal = 0;
};

struct DecodedGif {
    bool ok = false;
    std::string error;
    int width = 0;
    int height = 0;
    int palette_size = 0;
    bool has_loop_extension = false;  // a NETSCAPE2.0 application block
    std::vector<GifFrame> frames;

    std::int64_t total_cs() const {
        std::int64_t sum = 0;
        for (const GifFrame& f : frames) sum += f.delay_cs;
        return sum;
    }
};

inline DecodedGif decode_gif(const std::string& path) {
    DecodedGif out;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr) {
        out.error = GifErrorString(error);
        return out;
    }
    if (DGifSlurp(gif) == GIF_ERROR) {
        out.error = GifErrorString(gif->Error);
        DGifCloseFile(gif, &error);
        return out;
    }
    out.width = gif->SWidth;
    out.height = gif->SHeight;
    out.palette_size = gif->SColorMap != nullptr ? gif->SColorMap->ColorCount : 0;
    std::vector<Rgb> canvas(static_cast<std::size_t>(out.width * out.height));
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        for (int e = 0; e < image.ExtensionBlockCount; ++e) {
            const ExtensionBlock& block = image.ExtensionBlocks[e];
            if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount >= 8 &&
                std::string(reinterpret_cast<const char*>(block.Bytes), 8) == "NETSCAPE") {
                out.has_loop_extension = true;
            }
        }
        GraphicsControlBlock control{};
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, i, &control);
        const GifImageDesc& d = image.ImageDesc;
        const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
        for (int y = 0; y < d.Height; ++y) {
            for (int x = 0; x < d.Width; ++x) {
                const int index = image.RasterBits[y * d.Width + x];
                if (index == control.TransparentColor) continue;
                const GifColorType& c = map->Colors[index];
                canvas[static_cast<std::size_t>((d.Top + y) * out.width + d.Left + x)] =
                    Rgb{c.Red, c.Green, c.Blue};
            }
        }
        GifFrame frame;
        frame.picture = Image{out.width, out.height, canvas};
        frame.delay_cs = control.DelayTime;
        frame.left = d.Left;
        frame.top = d.Top;
        frame.width = d.Width;
        frame.height = d.Height;
        frame.transparent = control.TransparentColor;
        frame.disposal = control.DisposalMode;
        out.frames.push_back(std::move(frame));
    }
    DGifCloseFile(gif, &error);
    out.ok = true;
    return out;
}

// The picture as the animation shows it, 640x400: each pixel of the 320x200 graphics screen a 2x2 block,
// each of the 640x200 text screen a 1x2 block.
inline Image as_animation_picture(const Image& image) {
    const int across = 640 / image.width;
    Image shown{640, image.height * 2, {}};
    shown.pixels.reserve(static_cast<std::size_t>(shown.width * shown.height));
    for (int y = 0; y < shown.height; ++y) {
        for (int x = 0; x < shown.width; ++x)
            shown.pixels.push_back(image.pixels[static_cast<std::size_t>(y / 2 * image.width + x / across)]);
    }
    return shown;
}

}  // namespace warptrail::testing
