// SPDX-License-Identifier: MIT
// The eight directions of travel: the only thing that differs between them is this table.
#pragma once

#include <array>
#include <string_view>

namespace warptrail {

struct Direction final {
    std::string_view name;
    float code = 0.0f;  // key code that enters it: the extended key's scan code, or the letter with it
    float dx = 0.0f;    // one cell a step, also the offset of the relative put
    float dy = 0.0f;
    float look_dx = 0.0f;   // the pixel read ahead, from the square's top-left pixel: the pixel of the next
    float look_dy = 0.0f;   // cell that touches the square (so every direction reads into the target's cell)
    float opposite = 0.0f;  // code of the reverse direction, which is ignored
};

// In the order the first key of a round is matched against them.
inline constexpr std::array<Direction, 8> kDirections{{
    {"up", 72.0f, 0.0f, -2.0f, 0.0f, -1.0f, 80.0f},
    {"left", 75.0f, -2.0f, 0.0f, -1.0f, 0.0f, 77.0f},
    {"right", 77.0f, 2.0f, 0.0f, 2.0f, 0.0f, 75.0f},
    {"down", 80.0f, 0.0f, 2.0f, 0.0f, 2.0f, 72.0f},
    {"up-left", 71.0f, -2.0f, -2.0f, -1.0f, -1.0f, 81.0f},
    {"up-right", 73.0f, 2.0f, -2.0f, 2.0f, -1.0f, 79.0f},
    {"down-left", 79.0f, -2.0f, 2.0f, -1.0f, 2.0f, 73.0f},
    {"down-right", 81.0f, 2.0f, 2.0f, 2.0f, 2.0f, 71.0f},
}};

// Key codes outside the steering block make the square jump.
inline constexpr float kLowestSteeringCode = 71.0f;
inline constexpr float kHighestSteeringCode = 81.0f;

}  // namespace warptrail
