// SPDX-License-Identifier: MIT
#include "backends/realtime/pad_map.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace warptrail {

namespace {

// The eight directions counter-clockwise from Right, as the sectors of direction_of() are numbered, with the
// key the PC's cursor pad gives for each.
struct DirectionRow {
    PadDirection direction;
    Key key;
};
// clang-format off
constexpr DirectionRow kDirections[] = {
    {PadDirection::Right,     Key{0, 77}},  // Right arrow
    {PadDirection::UpRight,   Key{0, 73}},  // PgUp
    {PadDirection::Up,        Key{0, 72}},  // Up arrow
    {PadDirection::UpLeft,    Key{0, 71}},  // Home
    {PadDirection::Left,      Key{0, 75}},  // Left arrow
    {PadDirection::DownLeft,  Key{0, 79}},  // End
    {PadDirection::Down,      Key{0, 80}},  // Down arrow
    {PadDirection::DownRight, Key{0, 81}},  // PgDn
};

struct ButtonRow {
    PadButton button;
    Key key;
};
// PadTracker::update() pairs these rows by index with its own lists of button states, so the order
// A, B, Start, Back must stay the same in both.
constexpr ButtonRow kButtons[] = {
    {PadButton::A,     Key{'Y', 21}},
    {PadButton::B,     Key{'N', 49}},
    {PadButton::Start, Key{13, 28}},  // Enter
    {PadButton::Back,  Key{27, 1}},   // Esc
};
// clang-format on

constexpr float kPi = 3.14159265f;

}  // namespace

PadDirection direction_of(float x, float y, float dead_zone) {
    // A NaN or infinite axis has no usable angle and must not reach the rounding below.
    if (!std::isfinite(x) || !std::isfinite(y)) return PadDirection::None;
    // The test for exactly zero matters when dead_zone is 0: a centred stick would otherwise have
    // angle 0 and point Right.
    if (std::hypot(x, y) < dead_zone || (x == 0.0f && y == 0.0f)) return PadDirection::None;
    // Counter-clockwise from Right with y pointing down, in eighths of a turn, rounded to the nearest.
    const float eighths = std::atan2(-y, x) / (kPi / 4.0f);
    // The rounded value runs from -4 to 4, and the mask wraps it to a row index. Down (0, 1) gives
    // -2, which becomes 6; Left may come out as 4 or -4, and both become 4.
    const int sector = static_cast<int>(std::lround(eighths)) & 7;
    return kDirections[sector].direction;
}

// Up, Down and Right together leave (1, 0), which is Right. A vector that is not zero has length 1
// or more, so the 0.5 rejects only the cancelled case.
PadDirection dpad_direction(bool up, bool down, bool left, bool right) {
    const int x = (right ? 1 : 0) - (left ? 1 : 0);
    const int y = (down ? 1 : 0) - (up ? 1 : 0);
    return direction_of(static_cast<float>(x), static_cast<float>(y), 0.5f);
}

PadDirection reading_direction(const PadReading& reading) {
    // Any D-pad button shuts out the stick, even when the buttons cancel: Left with Right gives
    // None wherever the stick points.
    if (reading.up || reading.down || reading.left || reading.right)
        return dpad_direction(reading.up, reading.down, reading.left, reading.right);
    return direction_of(reading.stick_x, reading.stick_y, kPadDeadZone);
}

std::optional<Key> direction_key(PadDirection direction) {
    const auto row = std::find_if(std::begin(kDirections), std::end(kDirections),
                                  [&](const DirectionRow& r) { return r.direction == direction; });
    // None has no row in the table, so it ends here.
    if (row == std::end(kDirections)) return std::nullopt;
    return row->key;
}

Key button_key(PadButton button) {
    const auto row = std::find_if(std::begin(kButtons), std::end(kButtons),
                                  [&](const ButtonRow& r) { return r.button == button; });
    return row == std::end(kButtons) ? Key{} : row->key;
}

std::vector<Key> PadTracker::update(const PadReading& reading) {
    std::vector<Key> keys;
    const PadDirection direction = reading_direction(reading);
    // Rolling from Right to UpRight presses PgUp, and rolling back presses the Right arrow again.
    // A return to None presses nothing but is remembered, so the next push the same way counts as
    // new.
    if (direction != direction_) {
        if (const auto key = direction_key(direction)) keys.push_back(*key);
        direction_ = direction;
    }
    const bool now_down[] = {reading.a, reading.b, reading.start, reading.back};
    const bool was_down[] = {last_.a, last_.b, last_.start, last_.back};
    for (std::size_t i = 0; i < std::size(kButtons); ++i)
        if (now_down[i] && !was_down[i]) keys.push_back(kButtons[i].key);
    // Stored only after the comparison; saved earlier, no button would ever seem newly pressed.
    last_ = reading;
    return keys;
}

// A button or direction still held at the next update() is therefore pressed again.
void PadTracker::reset() {
    direction_ = PadDirection::None;
    last_ = PadReading{};
}

}  // namespace warptrail
