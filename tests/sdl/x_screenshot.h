// SPDX-License-Identifier: MIT
// A screenshot of a window as the X server holds it. Kept apart from the tests: the X headers' macros would
// clash with everything else.
#pragma once

#include "pc/picture.h"

struct SDL_Window;

namespace warptrail::testing_sdl {

// False when the X library cannot be loaded.
bool can_take_x_screenshots();
// The top-left w x h pixels of an SDL window on an X display; an empty image when it is not an X window.
Image x_screenshot(SDL_Window* window, int w, int h);

}  // namespace warptrail::testing_sdl
