// SPDX-License-Identifier: MIT
// A game pad as the PC's keyboard: the D-pad and the left stick steer in eight directions with the keys the
// cursor pad gives (arrows, Home, End, PgUp, PgDn), and four buttons answer for the keys the game asks for.
// The mapping is data (the tables in pad_map.cpp); every backend with a pad (the window's game controllers,
// the browser's Gamepad API) reads its pad into a PadReading and lets PadTracker turn it into key presses.
#pragma once

#include <optional>
#include <vector>

#include "pc/host.h"

namespace warptrail {

enum class PadDirection { None, Up, UpRight, Right, DownRight, Down, DownLeft, Left, UpLeft };

enum class PadButton { A, B, Start, Back };

// The pad at one moment. Stick axes run -1..1, x to the right and y downwards, as pads report them.
struct PadReading {
    bool up = false, down = false, left = false, right = false;  // the D-pad
    float stick_x = 0.0f;
    float stick_y = 0.0f;
    bool a = false, b = false, start = false, back = false;
};

// A stick's travel below this (of a full deflection of 1) counts as centred.
inline constexpr float kPadDeadZone = 0.5f;

// The direction of a vector (x right, y down) in eight sectors of 45 degrees centred on the axes and the
// diagonals; a vector shorter than dead_zone points nowhere (None).
PadDirection direction_of(float x, float y, float dead_zone);
// The D-pad's direction; opposite buttons held together cancel each other.
PadDirection dpad_direction(bool up, bool down, bool left, bool right);
// The reading's direction: the D-pad when any of it is held, else the left stick outside the dead zone.
PadDirection reading_direction(const PadReading& reading);

// The PC key that steers in a direction (Up -> Up arrow, UpRight -> PgUp, DownLeft -> End, ...); nullopt for
// None.
std::optional<Key> direction_key(PadDirection direction);
// A -> "Y", B -> "N", Start -> Enter, Back -> Esc, each with the scan code of its key.
Key button_key(PadButton button);

// Turns successive readings into key presses: a direction when the pad comes to point that way (held, it
// does not repeat), a button when it goes down.
class PadTracker final {
  public:
    // The keys this reading presses compared with the last one, in the order direction, A, B, Start, Back.
    std::vector<Key> update(const PadReading& reading);
    // Forgets what was held (the pad was unplugged): the next reading counts from nothing held.
    void reset();

  private:
    PadDirection direction_ = PadDirection::None;
    PadReading last_{};
};

}  // namespace warptrail
