// SPDX-License-Identifier: MIT
// The program's icon, drawn with the game's own screen and graphics code: the square and its trail on CGA
// black inside the magenta outer frame, heading for the target. The installed icons (packaging/icon.cpp) and
// the window's own icon are this one picture.
#pragma once

#include "pc/picture.h"

namespace warptrail {

inline constexpr int kIconMinSizePx = 16;
inline constexpr int kIconMaxSizePx = 1024;

// The icon, size_px square (kIconMinSizePx to kIconMaxSizePx; other sizes are clamped): the game's cells at
// whole pixels each, centred, with a black border where the size is not a multiple of the cells.
Image draw_icon(int size_px);

}  // namespace warptrail
