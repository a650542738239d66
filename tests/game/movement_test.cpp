// SPDX-License-Identifier: MIT
// The direction loops: steps, the trail, turns, ignored keys, jumps, and what a look-ahead pixel sees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/game/fake_platform.h"
#include "tests/game/rig.h"
#include "tests/param_name.h"

namespace warptrail {
namespace {

using keys::ch;

// What the player expects of each direction, independent of the game's table.
struct Expected {
    const char* name;
    int dx, dy;
    const char* opposite;
    Key key;      // the extended key
    char letter;  // the upper-case letter with the same code
};

const std::vector<Expected> kExpected{
    {"up", 0, -2, "down", keys::kUp, 'H'},
    {"left", -2, 0, "right", keys::kLeft, 'K'},
    {"right", 2, 0, "left", keys::kRight, 'M'},
    {"down", 0, 2, "up", keys::kDown, 'P'},
    {"up-left", -2, -2, "down-right", keys::kHome, 'G'},
    {"up-right", 2, -2, "down-left", keys::kPgUp, 'I'},
    {"down-left", -2, 2, "up-right", keys::kEnd, 'O'},
    {"down-right", 2, 2, "up-left", keys::kPgDn, 'Q'},
};

std::string direction_of(const Rig& rig) {
    return std::string(kDirections[GameTestAccess::direction(rig.game)].name);
}

// Tones other than the pause tone: entry tones and sweeps.
std::vector<Tone> audible(const Rig& rig, std::size_t from) {
    std::vector<Tone> out;
    for (const Tone& t : rig.tones(from)) {
        if (t.hz != kPauseToneHz) out.push_back(t);
    }
    return out;
}

TEST(Steps, GoStraightOnScoringAndPaintingTheTrail) {
    Rig rig;
    arena(rig, 160, 100);
    rig.press(keys::kRight);
    const std::size_t from = rig.trace_size();
    for (int i = 1; i <= 10; ++i) {
        rig.take_step();
        EXPECT_EQ(rig.state().score, static_cast<float>(i));
        EXPECT_EQ(rig.row(25), " " + std::to_string(i));
        EXPECT_EQ(rig.state().player_x, 160.0f + 2.0f * static_cast<float>(i));
        EXPECT_EQ(rig.state().player_y, 100.0f);
        EXPECT_EQ(cell(rig, 160 + 2 * i, 100), (std::array<int, 4>{3, 3, 3, 3}));
        EXPECT_EQ(rig.pixel(162 + 2 * i, 100), 0);
    }
    // The start cell keeps its dark corner; the trail behind stays.
    EXPECT_EQ(cell(rig, 160, 100), (std::array<int, 4>{0, 3, 3, 3}));
    for (int x = 162; x <= 180; x += 2) EXPECT_EQ(cell(rig, x, 100), (std::array<int, 4>{3, 3, 3, 3}));
    // One entry tone, 100 to 1600 Hz for 0.1 tick (3 fast ticks), then a pause tone a step.
    const std::vector<Tone> tones = rig.tones(from);
    ASSERT_EQ(tones.size(), 11u);
    EXPECT_GE(tones[0].hz, 100);
    EXPECT_LE(tones[0].hz, 1600);
    EXPECT_EQ(tones[0].fast_ticks, 3);
    for (std::size_t i = 1; i < tones.size(); ++i) {
        EXPECT_EQ(tones[i].hz, kPauseToneHz);
        EXPECT_EQ(tones[i].fast_ticks, 3);
    }
}

// From every direction, every steering key: the own and the opposite key change nothing; the six others
// turn, and the turn shows on the very next step, after its entry tone. Upper-case letters steer like the
// keypad keys with the same codes.
TEST(Steps, TurnRuleForEveryPairOfDirections) {
    for (const Expected& from_dir : kExpected) {
        for (const Expected& to_dir : kExpected) {
            for (bool letter : {false, true}) {
                SCOPED_TRACE(std::string(from_dir.name) + " then " + to_dir.name +
                             (letter ? " (letter)" : ""));
                Rig rig;
                arena(rig, 160, 100);
                rig.press(from_dir.key);
                rig.press(letter ? ch(to_dir.letter) : to_dir.key);
                rig.take_step();
                ASSERT_EQ(rig.state().player_x, 160.0f + static_cast<float>(from_dir.dx));
                ASSERT_EQ(rig.state().player_y, 100.0f + static_cast<float>(from_dir.dy));

                const std::size_t from = rig.trace_size();
                rig.take_step();
                const bool turns = std::string(to_dir.name) != from_dir.name &&
                                   std::string(to_dir.name) != from_dir.opposite;
                const Expected& now = turns ? to_dir : from_dir;
                EXPECT_EQ(direction_of(rig), now.name);
                EXPECT_EQ(rig.state().player_x, 160.0f + static_cast<float>(from_dir.dx + now.dx));
                EXPECT_EQ(rig.state().player_y, 100.0f + static_cast<float>(from_dir.dy + now.dy));
                EXPECT_EQ(audible(rig, from).size(), turns ? 1u : 0u);
                EXPECT_EQ(rig.state().score, 2.0f);
            }
        }
    }
}

struct KeyCase {
    const char* name;
    Key key;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class IgnoredKey : public testing::TestWithParam<KeyCase> {};

TEST_P(IgnoredKey, ChangesNothing) {
    // Moving up: Up is its own, Down its opposite; 74, 76 and 78 lie between the steering codes.
    Rig rig;
    arena(rig, 160, 100);
    rig.press(keys::kUp);
    rig.press(GetParam().key);
    rig.take_step();
    const std::size_t from = rig.trace_size();
    rig.take_step();
    EXPECT_EQ(direction_of(rig), "up");
    EXPECT_EQ(rig.state().player_x, 160.0f);
    EXPECT_EQ(rig.state().player_y, 96.0f);
    EXPECT_TRUE(audible(rig, from).empty());
    EXPECT_EQ(rig.pc.keyboard().size(), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, IgnoredKey,
                         testing::Values(KeyCase{"own", keys::kUp}, KeyCase{"own_letter", ch('H')},
                                         KeyCase{"opposite", keys::kDown},
                                         KeyCase{"opposite_letter", ch('P')}, KeyCase{"J", ch('J')},
                                         KeyCase{"L", ch('L')}, KeyCase{"N", ch('N')},
                                         KeyCase{"ext74", keys::ext(74)}, KeyCase{"ext76", keys::ext(76)},
                                         KeyCase{"ext78", keys::ext(78)}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

class JumpKey : public testing::TestWithParam<KeyCase> {};

TEST_P(JumpKey, JumpsAndGoesOnInTheSameDirectionFromTheLandingCell) {
    Rig rig;
    arena(rig, 160, 100);
    rig.press(keys::kRight);
    rig.press(GetParam().key);
    const std::size_t from = rig.trace_size();
    rig.take_step();
    const float score = rig.state().score;

    // Five sweeps of 4000 to 6000 Hz in steps of 200.
    const std::vector<Tone> tones = audible(rig, from);
    ASSERT_EQ(tones.size(), 1u + 55u);  // the entry tone, then the sweeps
    for (std::size_t i = 0; i < 55; ++i) {
        EXPECT_EQ(tones[i + 1].hz, 4000 + 200 * static_cast<int>(i % 11));
        EXPECT_EQ(tones[i + 1].fast_ticks, 3);
    }

    const int lx = static_cast<int>(rig.state().player_x);
    const int ly = static_cast<int>(rig.state().player_y);
    EXPECT_EQ(lx % 2, 0);
    EXPECT_EQ(ly % 2, 0);
    EXPECT_EQ(rig.pixel(lx, ly), 0);  // only the landing cell's corner is touched
    EXPECT_EQ(direction_of(rig), "right");

    // The next step puts the square one cell right of the landing cell: the put is measured from there.
    rig.take_step();
    EXPECT_EQ(rig.state().player_x, static_cast<float>(lx + 2));
    EXPECT_EQ(rig.state().player_y, static_cast<float>(ly));
    EXPECT_EQ(cell(rig, lx + 2, ly), (std::array<int, 4>{3, 3, 3, 3}));
    EXPECT_EQ(rig.state().score, score + 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Keys, JumpKey,
                         testing::Values(KeyCase{"h", ch('h')}, KeyCase{"a", ch('a')}, KeyCase{"z", ch('z')},
                                         KeyCase{"digit0", ch('0')}, KeyCase{"digit5", ch('5')},
                                         KeyCase{"space", ch(' ')}, KeyCase{"Enter", keys::kEnter},
                                         KeyCase{"Esc", ch(27)}, KeyCase{"CtrlBreak", ch(3)},
                                         KeyCase{"F", ch('F')}, KeyCase{"R", ch('R')},
                                         KeyCase{"F1", keys::kF1}, KeyCase{"Insert", keys::ext(82)},
                                         KeyCase{"Delete", keys::ext(83)}, KeyCase{"ext70", keys::ext(70)}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(Jump, LandsOnEvenCellsAllOverThePlayfieldWithoutLooking) {
    Rig rig;
    arena(rig, 160, 100);
    rig.pc.fill_box(3, 3, 316, 187, 3);  // all taken: a jump does not care
    int lowest_x = 999, highest_x = 0, lowest_y = 999, highest_y = 0;
    for (int i = 0; i < 600; ++i) {
        GameTestAccess::hyperspace_jump(rig.game);
        const int x = static_cast<int>(rig.state().player_x);
        const int y = static_cast<int>(rig.state().player_y);
        ASSERT_EQ(x % 2, 0);
        ASSERT_EQ(y % 2, 0);
        ASSERT_GE(x, 10);
        ASSERT_LE(x, 308);
        ASSERT_GE(y, 10);
        ASSERT_LE(y, 178);
        EXPECT_EQ(cell(rig, x, y), (std::array<int, 4>{0, 3, 3, 3}));
        rig.pc.set_pixel(x, y, 3);
        lowest_x = std::min(lowest_x, x);
        highest_x = std::max(highest_x, x);
        lowest_y = std::min(lowest_y, y);
        highest_y = std::max(highest_y, y);
    }
    EXPECT_LE(lowest_x, 14);
    EXPECT_GE(highest_x, 304);
    EXPECT_LE(lowest_y, 14);
    EXPECT_GE(highest_y, 174);
}

TEST(Steps, KeysFasterThanTheStepsAreTakenOneAStepInOrder) {
    Rig rig;
    arena(rig, 160, 100);
    for (const Key& k : {keys::kRight, keys::kDown, keys::kLeft, keys::kDown, keys::kRight}) rig.press(k);
    const std::vector<std::pair<float, float>> path{
        {162, 100}, {162, 102}, {160, 102}, {160, 104}, {162, 104}};
    for (const auto& [x, y] : path) {
        rig.take_step();
        EXPECT_EQ(rig.state().player_x, x);
        EXPECT_EQ(rig.state().player_y, y);
    }
}

// ---- What the look-ahead pixel sees ----

// From the square at (100, 100), one step with something painted near the cell ahead: only the look-ahead
// pixel decides, and what was painted stays.
struct LookAheadCase {
    const char* name;
    void (*paint)(Pc& pc);
    Key key;
    Next next;
    float x, y;                      // where the square stands after the step
    int kept_x, kept_y, kept_color;  // a pixel of what was painted, after the step
};

void PrintTo(const LookAheadCase& c, std::ostream* os) { *os << c.name; }

const LookAheadCase kLookAheadCases[] = {
    // Up-left with trail cells left of and above the square: they touch only at their corners.
    {"diagonal_passes_between_cells_touching_at_corners",
     [](Pc& pc) {
         pc.fill_box(98, 100, 99, 101, 3);
         pc.fill_box(100, 98, 101, 99, 3);
     },
     keys::kHome, Next::Step, 98.0f, 98.0f, 98, 100, 3},
    {"diagonal_into_a_painted_cell_crashes", [](Pc& pc) { pc.fill_box(98, 98, 99, 99, 3); }, keys::kHome,
     Next::Crash, 100.0f, 100.0f, 98, 98, 3},
    // Up: the next cell's top row is an obstacle line, but its look-ahead pixel (100, 99) is free.
    {"a_line_missing_the_pixel_ahead_does_not_stop_the_square",
     [](Pc& pc) { pc.draw_line(90, 98, 110, 98, 2); }, keys::kUp, Next::Step, 100.0f, 98.0f, 102, 98, 2},
};

class LookAhead : public testing::TestWithParam<LookAheadCase> {};

TEST_P(LookAhead, OnlyThePixelAheadDecides) {
    const LookAheadCase& c = GetParam();
    Rig rig;
    arena(rig, 100, 100);
    c.paint(rig.pc);
    rig.back_to_square();
    rig.press(c.key);
    rig.take_step();
    EXPECT_EQ(rig.next(), c.next);
    EXPECT_EQ(rig.state().player_x, c.x);
    EXPECT_EQ(rig.state().player_y, c.y);
    if (c.next == Next::Step) {
        EXPECT_EQ(cell(rig, static_cast<int>(c.x), static_cast<int>(c.y)), (std::array<int, 4>{3, 3, 3, 3}));
    }
    EXPECT_EQ(rig.pixel(c.kept_x, c.kept_y), c.kept_color);
}

INSTANTIATE_TEST_SUITE_P(Cases, LookAhead, testing::ValuesIn(kLookAheadCases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// The pointer arrow of a square at (10, 10) cuts the frames' corner pixels. Going up-left, the square passes
// through that gap into the screen's corner cell, and the step after reads its look-ahead pixel off the
// screen.
TEST(LookAheadNearTheCorner, ThroughTheGapTheArrowCutTheSquareReachesTheCornerCell) {
    Rig rig;
    arena(rig, 10, 10);
    GameTestAccess::draw_pointer_arrow(rig.game, Ink::Target);
    GameTestAccess::draw_pointer_arrow(rig.game, Ink::Background);
    rig.back_to_square();
    rig.press(keys::kHome);
    for (int i = 0; i < 10 && rig.next() != Next::Crash; ++i) rig.take_step();
    ASSERT_EQ(rig.next(), Next::Crash);
    EXPECT_EQ(rig.state().player_x, 0.0f);
    EXPECT_EQ(rig.state().player_y, 0.0f);
    EXPECT_EQ(cell(rig, 0, 0), (std::array<int, 4>{3, 3, 3, 3}));
    EXPECT_EQ(rig.state().lookahead_color, -1.0f);
    EXPECT_EQ(rig.state().score, 6.0f);  // five moves and the crashing step
}

struct EdgeCase {
    const char* name;
    int x, y;
    Key key;
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class OffTheScreen : public testing::TestWithParam<EdgeCase> {};

// A square that came through a gap in the walls stands at the screen's edge: a step whose look-ahead pixel
// is off the screen is a crash, and the crash sequence runs without a fatal error.
TEST_P(OffTheScreen, LookAheadOffTheScreenIsAWall) {
    Rig rig;
    arena(rig, GetParam().x, GetParam().y);
    rig.press(GetParam().key);
    rig.take_step();
    EXPECT_EQ(rig.next(), Next::Crash);
    EXPECT_EQ(rig.state().player_x, static_cast<float>(GetParam().x));
    EXPECT_EQ(rig.state().player_y, static_cast<float>(GetParam().y));
    EXPECT_EQ(rig.state().lookahead_color, -1.0f);
    EXPECT_TRUE(rig.run_until(Next::PlayAgain)) << static_cast<int>(rig.ended.reason) << rig.ended.message;
}

INSTANTIATE_TEST_SUITE_P(
    Edges, OffTheScreen,
    testing::Values(EdgeCase{"left", 0, 100, keys::kLeft}, EdgeCase{"up", 100, 0, keys::kUp},
                    EdgeCase{"right", 318, 100, keys::kRight}, EdgeCase{"down", 100, 198, keys::kDown},
                    EdgeCase{"up_left", 0, 100, keys::kHome}, EdgeCase{"up_right", 100, 0, keys::kPgUp},
                    EdgeCase{"down_left", 0, 100, keys::kEnd}, EdgeCase{"down_right", 318, 100, keys::kPgDn},
                    EdgeCase{"up_left_corner", 0, 0, keys::kHome}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// ---- The counted wait after a step ----

struct DelayCase {
    float step_delay;
    int counts;
};

void PrintTo(const DelayCase& c, std::ostream* os) { *os << "step_delay " << c.step_delay; }

class StepDelay : public testing::TestWithParam<DelayCase> {};

TEST_P(StepDelay, CountsUpToTheDelayReadOnce) {
    FakePlatform pc;
    Game game(pc);
    GameState& s = GameTestAccess::state(game);
    s.player_x = 100.0f;
    s.player_y = 100.0f;
    s.pause_pitch = kPausePitchHz;
    s.step_delay = GetParam().step_delay;
    GameTestAccess::set_next(game, Next::Step);
    GameTestAccess::run_one(game);
    EXPECT_EQ(pc.counts, GetParam().counts);
    EXPECT_EQ(GameTestAccess::next(game), Next::Step);
}

INSTANTIATE_TEST_SUITE_P(Delays, StepDelay,
                         testing::Values(DelayCase{60.0f, 60}, DelayCase{19.5f, 19}, DelayCase{1.0f, 1},
                                         DelayCase{0.99f, 0}, DelayCase{0.5f, 0}, DelayCase{0.0f, 0}),
                         ParamName{});

}  // namespace
}  // namespace warptrail
