// SPDX-License-Identifier: MIT
#include "sdl/x_screenshot.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace warptrail::testing_sdl {

namespace {

using GetImage = XImage* (*)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int);

// Loaded at run time, so the tests need no X library to build.
GetImage get_image() {
    // Both statics are set on the first call and kept, a failed load included, so later calls give
    // the same answer. The library is not unloaded here, which keeps the function pointer valid.
    static void* library = SDL_LoadObject("libX11.so.6");
    static auto function =
        library ? reinterpret_cast<GetImage>(SDL_LoadFunction(library, "XGetImage")) : nullptr;
    return function;
}

std::uint8_t channel(unsigned long pixel, unsigned long mask) {
    // Without this the loop below would look for a set bit that is not there. For mask 0xFF00 the
    // shift is 8, so pixel 0x123456 gives 0x34.
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1UL) == 0) ++shift;
    return static_cast<std::uint8_t>((pixel & mask) >> shift);
}

}  // namespace

bool can_take_x_screenshots() { return get_image() != nullptr; }

Image x_screenshot(SDL_Window* window, int w, int h) {
    Image image;
    SDL_SysWMinfo info;
    // SDL reads the version to know which layout of the struct the caller was built with, so it
    // must be set before the query.
    SDL_VERSION(&info.version);
    if (get_image() == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return image;
    XImage* shot = get_image()(info.info.x11.display, info.info.x11.window, 0, 0, static_cast<unsigned>(w),
                               static_cast<unsigned>(h), ~0UL, ZPixmap);
    if (shot == nullptr) return image;
    image.width = w;
    image.height = h;
    image.pixels.reserve(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Called through the image's own function pointers, as is destroy_image, so no further
            // X functions need loading.
            const unsigned long p = shot->f.get_pixel(shot, x, y);
            image.pixels.push_back(
                Rgb{channel(p, shot->red_mask), channel(p, shot->green_mask), channel(p, shot->blue_mask)});
        }
    }
    shot->f.destroy_image(shot);
    return image;
}

}  // namespace warptrail::testing_sdl
