// SPDX-License-Identifier: MIT
// Helpers for driving the window backend as a player would: key presses pushed as SDL events, and the
// expected picture of a screen at a whole-number scale.
#pragma once

#include <SDL.h>

#include <cstring>
#include <string>

#include "pc/picture.h"

namespace warptrail::testing_sdl {

// A key press as SDL reports it, and the text it types (if any) right after it, as SDL does.
inline void press(SDL_Scancode scancode, SDL_Keycode keycode, std::uint16_t mod = KMOD_NONE,
                  const char* typed = nullptr) {
    SDL_Event down{};
    down.type = SDL_KEYDOWN;
    down.key.state = SDL_PRESSED;
    down.key.keysym.scancode = scancode;
    down.key.keysym.sym = keycode;
    down.key.keysym.mod = mod;
    SDL_PushEvent(&down);
    if (typed != nullptr) {
        SDL_Event text{};
        text.type = SDL_TEXTINPUT;
        std::strncpy(text.text.text, typed, sizeof text.text.text - 1);
        SDL_PushEvent(&text);
    }
}

inline void type_letter(char letter, bool shifted = false) {
    const auto index = static_cast<SDL_Scancode>(SDL_SCANCODE_A + (letter - 'a'));
    const char typed[2] = {shifted ? static_cast<char>(letter - 'a' + 'A') : letter, '\0'};
    press(index, SDLK_a + (letter - 'a'), shifted ? KMOD_LSHIFT : KMOD_NONE, typed);
}

// The image scaled by whole numbers each way, nearest neighbour: what a window of exactly that size shows.
inline Image scaled(const Image& image, int sx, int sy) {
    Image out;
    out.width = image.width * sx;
    out.height = image.height * sy;
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.pixels[static_cast<std::size_t>(y * out.width + x)] =
                image.pixels[static_cast<std::size_t>((y / sy) * image.width + x / sx)];
    return out;
}

// The first pixel where two pictures differ, as text; empty when they are the same.
inline std::string first_difference(const Image& got, const Image& want) {
    if (got.width != want.width || got.height != want.height)
        return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + " instead of " +
               std::to_string(want.width) + "x" + std::to_string(want.height);
    for (std::size_t i = 0; i < got.pixels.size(); ++i) {
        if (got.pixels[i] == want.pixels[i]) continue;
        const auto x = static_cast<int>(i) % got.width, y = static_cast<int>(i) / got.width;
        const auto rgb = [](Rgb c) {
            return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
        };
        return "pixel (" + std::to_string(x) + "," + std::to_string(y) + ") is " + rgb(got.pixels[i]) +
               " instead of " + rgb(want.pixels[i]);
    }
    return "";
}

}  // namespace warptrail::testing_sdl
