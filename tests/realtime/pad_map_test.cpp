// SPDX-License-Identifier: MIT
#include "backends/realtime/pad_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace warptrail {
namespace {

constexpr Key kUp{0, 72}, kDown{0, 80}, kLeft{0, 75}, kRight{0, 77};
constexpr Key kHome{0, 71}, kPgUp{0, 73}, kEnd{0, 79}, kPgDn{0, 81};

struct StickCase {
    float x, y;
    PadDirection expected;
};

TEST(PadMap, StickFallsIntoEightSectorsOutsideTheDeadZone) {
    // clang-format off
    const StickCase cases[] = {
        {0.0f, -1.0f, PadDirection::Up},        {1.0f, 0.0f, PadDirection::Right},
        {0.0f, 1.0f, PadDirection::Down},       {-1.0f, 0.0f, PadDirection::Left},
        {0.7f, -0.7f, PadDirection::UpRight},   {0.7f, 0.7f, PadDirection::DownRight},
        {-0.7f, 0.7f, PadDirection::DownLeft},  {-0.7f, -0.7f, PadDirection::UpLeft},
        // 20 degrees off an axis is still that axis; 25 degrees is past the 22.5 degree border.
        {0.94f, -0.34f, PadDirection::Right},   {0.906f, -0.423f, PadDirection::UpRight},
        {-0.94f, 0.34f, PadDirection::Left},    {-0.34f, 0.94f, PadDirection::Down},
        // Left edge of the circle, both sides of the wrap-around at 180 degrees.
        {-1.0f, 0.01f, PadDirection::Left},     {-1.0f, -0.01f, PadDirection::Left},
        // Inside the dead zone, centred, or not a number: nothing.
        {0.3f, -0.3f, PadDirection::None},      {0.0f, 0.0f, PadDirection::None},
        {0.49f, 0.0f, PadDirection::None},      {0.5f, 0.0f, PadDirection::Right},
        {NAN, 1.0f, PadDirection::None},
    };
    // clang-format on
    for (const StickCase& c : cases) {
        EXPECT_EQ(direction_of(c.x, c.y, kPadDeadZone), c.expected) << "stick " << c.x << ", " << c.y;
    }
}

TEST(PadMap, DpadCombinationsAndItsPriorityOverTheStick) {
    EXPECT_EQ(dpad_direction(true, false, false, false), PadDirection::Up);
    EXPECT_EQ(dpad_direction(true, false, false, true), PadDirection::UpRight);
    EXPECT_EQ(dpad_direction(false, true, true, false), PadDirection::DownLeft);
    EXPECT_EQ(dpad_direction(true, true, false, false), PadDirection::None);  // opposites cancel
    EXPECT_EQ(dpad_direction(true, true, true, false), PadDirection::Left);   // the rest still counts

    PadReading reading;
    reading.stick_x = 1.0f;  // stick right ...
    reading.down = true;     // ... but the D-pad says down
    EXPECT_EQ(reading_direction(reading), PadDirection::Down);
    reading.down = false;
    EXPECT_EQ(reading_direction(reading), PadDirection::Right);
}

TEST(PadMap, DirectionsAndButtonsGiveTheCursorPadKeysAndTheAnswers) {
    const std::pair<PadDirection, Key> directions[] = {
        {PadDirection::Up, kUp},        {PadDirection::Down, kDown},      {PadDirection::Left, kLeft},
        {PadDirection::Right, kRight},  {PadDirection::UpLeft, kHome},    {PadDirection::UpRight, kPgUp},
        {PadDirection::DownLeft, kEnd}, {PadDirection::DownRight, kPgDn},
    };
    for (const auto& [direction, key] : directions) EXPECT_EQ(direction_key(direction), key);
    EXPECT_EQ(direction_key(PadDirection::None), std::nullopt);

    EXPECT_EQ(button_key(PadButton::A), (Key{'Y', 21}));
    EXPECT_EQ(button_key(PadButton::B), (Key{'N', 49}));
    EXPECT_EQ(button_key(PadButton::Start), (Key{13, 28}));
    EXPECT_EQ(button_key(PadButton::Back), (Key{27, 1}));
}

TEST(PadTracker, PressesOnChangesOnlyAndNeverRepeatsAHeldInput) {
    PadTracker tracker;
    PadReading reading;
    EXPECT_TRUE(tracker.update(reading).empty());

    reading.up = true;
    EXPECT_EQ(tracker.update(reading), std::vector<Key>{kUp});
    EXPECT_TRUE(tracker.update(reading).empty());  // held: no repeat

    reading.right = true;  // rolling the thumb to the diagonal turns again
    EXPECT_EQ(tracker.update(reading), std::vector<Key>{kPgUp});

    reading = PadReading{};
    reading.a = true;  // released direction gives nothing; A goes down
    EXPECT_EQ(tracker.update(reading), (std::vector<Key>{Key{'Y', 21}}));
    EXPECT_TRUE(tracker.update(reading).empty());

    reading.a = false;
    reading.stick_x = -0.9f;  // the same direction again after letting go counts anew
    reading.start = true;
    EXPECT_EQ(tracker.update(reading), (std::vector<Key>{kLeft, Key{13, 28}}));

    tracker.reset();  // unplugged and back: what is held counts as newly pressed
    EXPECT_EQ(tracker.update(reading), (std::vector<Key>{kLeft, Key{13, 28}}));
}

}  // namespace
}  // namespace warptrail
