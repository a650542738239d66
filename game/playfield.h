// SPDX-License-Identifier: MIT
// The playfield's vocabulary: what each colour number means to a step, which cells are taken, the frames a
// round draws, and the pause tone. The game and its tests read these from here only.
#pragma once

#include <array>

#include "platform/platform.h"

namespace warptrail {

// The four colour numbers of the graphics screen as the playfield uses them.
enum class Ink : int {
    Background = 0,  // free; what the pointer arrow is erased with
    Target = 1,      // the target, and the pointer arrow while it is shown
    Obstacle = 2,    // the spirals and the outer frame; the crash's flash and cross
    Wall = 3,        // the two inner frames, the square and its trail, all text on the graphics screen
};

// The colour number a platform call takes.
constexpr int color_of(Ink ink) { return static_cast<int>(ink); }

// A drawing call that gives no colour draws the square's own ink.
static_assert(color_of(Ink::Wall) == kDefaultColor);

// A colour read back from the screen, held as a real as the game keeps it, against an ink.
constexpr bool is_ink(float color, Ink ink) { return color == static_cast<float>(color_of(ink)); }

// What a step does about the colour at its look-ahead pixel. A pixel off the screen reads below 0: the square
// can only get there through a gap the pointer arrow cut in the walls, and it counts as a wall.
enum class Ahead { Free, Collect, Crash };
constexpr Ahead ahead_of(float color) {
    if (is_ink(color, Ink::Wall) || color < 0.0f) return Ahead::Crash;
    if (is_ink(color, Ink::Target)) return Ahead::Collect;
    if (is_ink(color, Ink::Obstacle)) return Ahead::Crash;
    return Ahead::Free;
}

// A cell is taken when the pixel probed holds anything but background: a target, a spiral or the outer frame,
// a wall, the trail or the square. The square's start and every new target need their probes free.
constexpr bool is_taken(float color) {
    return is_ink(color, Ink::Target) || is_ink(color, Ink::Obstacle) || is_ink(color, Ink::Wall);
}

// One rectangle outline of the playfield, corners as draw_box takes them.
struct Frame final {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    Ink ink = Ink::Background;
};

// In the order a round start draws them: two walls inside an outer frame. x 320 lies one pixel beyond the
// screen, so draw_box pulls the outer frame's right side onto x 319. The free interior is x 3-316, y 3-187.
// clang-format off
inline constexpr std::array<Frame, 3> kFrames{{
    {1, 1, 318, 189, Ink::Wall},
    {2, 2, 317, 188, Ink::Wall},
    {0, 0, 320, 190, Ink::Obstacle},
}};
// clang-format on

// The pause tone every step and every bonus queues: far above hearing, it only takes its place in the tone
// queue, so the steps cannot outrun the speaker. Set from the first round start on.
inline constexpr float kPausePitchHz = 30000.0f;

}  // namespace warptrail
