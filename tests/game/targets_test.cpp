// SPDX-License-Identifier: MIT
// Targets: collected from every direction, the bonus, the pace floor, where a new target may go, and the
// search that always ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/game/rig.h"

namespace warptrail {
namespace {

int count_pixels(const Rig& rig, int color) {
    int n = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) n += rig.pixel(x, y) == color ? 1 : 0;
    }
    return n;
}

class CollectFrom : public testing::TestWithParam<Direction> {};

// The target fills the next cell in the given direction; one step collects it.
TEST_P(CollectFrom, EveryDirectionSeesTheTargetCell) {
    const Direction& dir = GetParam();
    Rig rig;
    arena(rig, 160, 100);
    const int tx = 160 + static_cast<int>(dir.dx);
    const int ty = 100 + static_cast<int>(dir.dy);
    rig.pc.fill_box(tx, ty, tx + 1, ty + 1, 1);
    rig.back_to_square();
    rig.state().target_x = static_cast<float>(tx);
    rig.state().target_y = static_cast<float>(ty);
    rig.state().step_delay = 10.0f;
    rig.press(keys::of(dir));
    const std::size_t from = rig.trace_size();
    rig.take_step();

    EXPECT_EQ(rig.next(), Next::Step);
    EXPECT_EQ(rig.state().score, 101.0f);
    EXPECT_EQ(rig.row(25), " 1");  // the bonus shows from the next step on
    EXPECT_EQ(rig.state().step_delay, 9.5f);
    EXPECT_EQ(rig.state().player_x, static_cast<float>(tx));
    EXPECT_EQ(rig.state().player_y, static_cast<float>(ty));
    // The old target is trail now; the square's former corner was painted by the routine.
    EXPECT_EQ(cell(rig, tx, ty), (std::array<int, 4>{3, 3, 3, 3}));
    EXPECT_EQ(cell(rig, 160, 100), (std::array<int, 4>{3, 3, 3, 3}));

    // Exactly one new target, on a free cell elsewhere.
    const int nx = static_cast<int>(rig.state().target_x);
    const int ny = static_cast<int>(rig.state().target_y);
    EXPECT_FALSE(nx == tx && ny == ty);
    EXPECT_EQ(cell(rig, nx, ny), (std::array<int, 4>{1, 1, 1, 1}));
    EXPECT_EQ(count_pixels(rig, 1), 4);

    // The player's colours are back after the flash.
    EXPECT_EQ(rig.pc.screen().background(), 0);
    EXPECT_EQ(rig.pc.screen().palette(), 1);

    // Entry tone, the sweep 100 to 500 Hz, the routine's pause tone, the step's pause tone.
    const std::vector<Tone> tones = rig.tones(from);
    ASSERT_EQ(tones.size(), 1u + 9u + 2u);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(tones[static_cast<std::size_t>(1 + i)].hz, 100 + 50 * i);
    EXPECT_EQ(tones[10].hz, kPauseToneHz);
    EXPECT_EQ(tones[11].hz, kPauseToneHz);

    rig.take_step();
    EXPECT_EQ(rig.row(25), " 102");
}

INSTANTIATE_TEST_SUITE_P(Directions, CollectFrom, testing::ValuesIn(kDirections), [](const auto& case_info) {
    std::string name(case_info.param.name);
    for (char& c : name) c = c == '-' ? '_' : c;
    return name;
});

TEST(Bonus, StepDelayFallsByHalfACountAndStopsAtZero) {
    Rig rig;
    arena(rig, 160, 100);
    rig.state().step_delay = 20.0f;
    for (int call = 1; call <= 45; ++call) {
        GameTestAccess::place_target(rig.game);
        const float expected = call <= 40 ? 20.0f - 0.5f * static_cast<float>(call) : 0.0f;
        ASSERT_EQ(rig.state().step_delay, expected) << "call " << call;
        ASSERT_EQ(rig.state().score, 100.0f * static_cast<float>(call));
    }
    // Every call drew a target of its own: none went on another.
    EXPECT_EQ(count_pixels(rig, 1), 45 * 4);
}

TEST(Bonus, FractionalDelayBelowHalfStopsAtZero) {
    Rig rig;
    arena(rig, 160, 100);
    rig.state().step_delay = 0.3f;
    GameTestAccess::place_target(rig.game);
    EXPECT_EQ(rig.state().step_delay, 0.0f);
}

// Over many placements on a field of three kinds of free-looking cells: a candidate is taken only when its
// top-left and bottom-right pixels are both background; the other two pixels are not looked at.
TEST(Placement, OnlyTheTwoProbePixelsDecide) {
    Rig rig;
    arena(rig, 10, 10);
    rig.pc.fill_box(3, 3, 316, 187, 3);
    // A block of cells, in columns of three kinds: crossed on the top-right and bottom-left pixels (free),
    // on the bottom-right pixel (taken), on the top-left pixel (taken).
    for (int y = 100; y < 160; y += 2) {
        for (int x = 100; x < 220; x += 2) {
            rig.pc.fill_box(x, y, x + 1, y + 1, 0);
            switch ((x / 2) % 3) {
                case 0:
                    rig.pc.set_pixel(x + 1, y, 2);
                    rig.pc.set_pixel(x, y + 1, 2);
                    break;
                case 1:
                    rig.pc.set_pixel(x + 1, y + 1, 2);
                    break;
                default:
                    rig.pc.set_pixel(x, y, 2);
                    break;
            }
        }
    }
    for (int i = 0; i < 200; ++i) {
        GameTestAccess::place_target(rig.game);
        const int tx = static_cast<int>(rig.state().target_x);
        const int ty = static_cast<int>(rig.state().target_y);
        ASSERT_GE(tx, 100);
        ASSERT_LT(tx, 220);
        ASSERT_GE(ty, 100);
        ASSERT_LT(ty, 160);
        ASSERT_EQ((tx / 2) % 3, 0) << tx << "," << ty;
        // Drawn over the crossing pixels.
        EXPECT_EQ(cell(rig, tx, ty), (std::array<int, 4>{1, 1, 1, 1}));
    }
}

TEST(Placement, WithOneFreeCellLeftTheSearchFindsIt) {
    Rig rig;
    arena(rig, 10, 10);
    rig.pc.fill_box(3, 3, 316, 187, 3);
    rig.pc.fill_box(200, 150, 201, 151, 0);
    rig.state().step_delay = 5.0f;
    GameTestAccess::place_target(rig.game);
    EXPECT_EQ(rig.state().target_x, 200.0f);
    EXPECT_EQ(rig.state().target_y, 150.0f);
    EXPECT_EQ(cell(rig, 200, 150), (std::array<int, 4>{1, 1, 1, 1}));
    EXPECT_EQ(rig.state().score, 100.0f);
    EXPECT_EQ(rig.state().step_delay, 4.5f);
}

TEST(Placement, WithNoFreeCellTheBonusIsPaidWithoutANewTarget) {
    Rig rig;
    arena(rig, 10, 10);
    rig.pc.fill_box(3, 3, 316, 187, 3);
    rig.state().step_delay = 5.0f;
    const std::size_t from = rig.trace_size();
    GameTestAccess::place_target(rig.game);
    EXPECT_EQ(count_pixels(rig, 1), 0);
    EXPECT_EQ(rig.state().score, 100.0f);
    EXPECT_EQ(rig.state().step_delay, 4.5f);
    EXPECT_EQ(rig.tones(from).size(), 10u);  // sweep and pause tone
    EXPECT_EQ(rig.pc.screen().reference, (Point{10, 10}));
}

TEST(Placement, AFullPlayfieldDoesNotStopTheGame) {
    // One target and one free cell beyond it: the first target goes to that cell, the second finds none, is
    // paid anyway, and the square goes on until it hits the filled field.
    Rig rig;
    arena(rig, 160, 100);
    rig.pc.fill_box(3, 3, 316, 187, 3);
    rig.pc.fill_box(160, 100, 161, 101, 3);
    rig.pc.fill_box(162, 100, 163, 101, 1);
    rig.pc.fill_box(164, 100, 165, 101, 0);
    rig.back_to_square();
    rig.press(keys::kRight);
    rig.take_step();
    EXPECT_EQ(rig.state().score, 101.0f);
    EXPECT_EQ(rig.state().target_x, 164.0f);
    EXPECT_EQ(rig.state().target_y, 100.0f);
    rig.take_step();
    EXPECT_EQ(rig.state().score, 202.0f);
    EXPECT_EQ(rig.state().player_x, 164.0f);
    EXPECT_EQ(count_pixels(rig, 1), 0);
    rig.take_step();
    EXPECT_EQ(rig.next(), Next::Crash);
    EXPECT_EQ(rig.state().score, 203.0f);
}

}  // namespace
}  // namespace warptrail
