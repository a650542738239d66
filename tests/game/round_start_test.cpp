// The round start: the playfield over many seeds, the order of its random draws, the pointer arrow, the
// status line and the first key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/game/fake_platform.h"
#include "tests/game/rig.h"

namespace warptrail {
namespace {

using keys::ch;

bool in_arrow_box(int x, int y, int px, int py) {
    return x >= px - 23 && x <= px - 3 && y >= py - 23 && y <= py - 3;
}

// Many round starts one after the other on the same PC: each reseeds from the clock, and the generator's low
// byte carries on from the draws before, so every one is a different playfield.
TEST(RoundStart, PlayfieldRulesHoldOverManySeeds) {
    Rig rig(Script{}, fast_config(0));
    GameState& s = rig.state();
    s.high_score = 77.0f;
    s.high_initials = "VOR";
    s.background_color = 1.0f;
    s.palette = 0.0f;
    s.step_delay = 1000.0f;

    int fewest_spirals = 99;
    int most_spirals = 0;
    int lowest_x = 999, highest_x = 0, lowest_y = 999, highest_y = 0;
    for (int round = 1; round <= 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::size_t trace_from = rig.trace_size();
        GameTestAccess::set_next(rig.game, Next::RoundStart);
        ASSERT_TRUE(rig.run_until(Next::FirstKey));

        // Spirals: one tone of half a tick (16 fast ticks) each, 37 to 1037 Hz.
        const int spirals = static_cast<int>(s.spiral_count);
        EXPECT_GE(spirals, 1);
        EXPECT_LE(spirals, 10);
        fewest_spirals = std::min(fewest_spirals, spirals);
        most_spirals = std::max(most_spirals, spirals);
        int spiral_tones = 0;
        for (const Tone& t : rig.tones(trace_from)) {
            if (t.fast_ticks != 16) continue;
            ++spiral_tones;
            EXPECT_GE(t.hz, 37);
            EXPECT_LE(t.hz, 1037);
        }
        EXPECT_EQ(spiral_tones, spirals);
        EXPECT_NE(s.probe_color, 1.0f);
        EXPECT_NE(s.probe_color, 2.0f);

        // The square: even, in range, three pixels of colour 3 and a dark corner; the sprite all colour 3.
        const int px = static_cast<int>(s.player_x);
        const int py = static_cast<int>(s.player_y);
        EXPECT_EQ(px % 2, 0);
        EXPECT_EQ(py % 2, 0);
        EXPECT_GE(px, 10);
        EXPECT_LE(px, 308);
        EXPECT_GE(py, 10);
        EXPECT_LE(py, 178);
        lowest_x = std::min(lowest_x, px);
        highest_x = std::max(highest_x, px);
        lowest_y = std::min(lowest_y, py);
        highest_y = std::max(highest_y, py);
        EXPECT_EQ(s.lookahead_color, 0.0f);
        EXPECT_EQ(cell(rig, px, py), (std::array<int, 4>{0, 3, 3, 3}));
        EXPECT_EQ(std::vector<int>(s.square_sprite.begin(), s.square_sprite.begin() + 6),
                  (std::vector<int>{4, 0, 2, 0, 0xF0, 0xF0}));

        // The target: even, in range, not the square's cell; no other pixel of colour 1 anywhere.
        const int tx = static_cast<int>(s.target_x);
        const int ty = static_cast<int>(s.target_y);
        EXPECT_EQ(tx % 2, 0);
        EXPECT_EQ(ty % 2, 0);
        EXPECT_GE(tx, 6);
        EXPECT_LE(tx, 314);
        EXPECT_GE(ty, 6);
        EXPECT_LE(ty, 184);
        EXPECT_FALSE(tx == px && ty == py);
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                if (rig.pixel(x, y) != 1) continue;
                EXPECT_TRUE((x == tx || x == tx + 1) && (y == ty || y == ty + 1)) << x << "," << y;
            }
        }
        // Only the arrow can have taken target pixels.
        for (const auto& [x, y] : {std::pair{tx, ty}, {tx + 1, ty}, {tx, ty + 1}, {tx + 1, ty + 1}}) {
            if (!in_arrow_box(x, y, px, py)) {
                EXPECT_EQ(rig.pixel(x, y), 1) << x << "," << y;
            }
        }

        // The arrow's shaft (a true diagonal unless its end was pulled onto the screen) and barbs are
        // background now, whatever they crossed.
        for (int k = 0; k <= 20 && px >= 23 && py >= 23; ++k) {
            EXPECT_EQ(rig.pixel(px - 3 - k, py - 3 - k), 0) << px << "," << py << " k " << k;
        }
        for (int k = 0; k <= 4; ++k) {
            EXPECT_EQ(rig.pixel(px - 3 - k, py - 3), 0);
            EXPECT_EQ(rig.pixel(px - 3, py - 3 - k), 0);
        }

        // Frames: arcs may cross them (colour 2) and the arrow may cut the walls; nothing else touches them.
        for (int x = 0; x < 320; ++x) {
            EXPECT_EQ(rig.pixel(x, 190), 2);
            for (int y : {1, 2, 188, 189}) {
                if (x < 1 || x > 318) continue;
                const int c = rig.pixel(x, y);
                EXPECT_TRUE(c == 3 || c == 2 || (c == 0 && in_arrow_box(x, y, px, py))) << x << "," << y;
            }
        }
        for (int y = 0; y <= 190; ++y) {
            EXPECT_EQ(rig.pixel(319, y), 2);
            if (!in_arrow_box(0, y, px, py)) {
                EXPECT_EQ(rig.pixel(0, y), 2) << y;
            }
        }

        EXPECT_EQ(s.score, 0.0f);
        EXPECT_EQ(s.step_delay, 1000.0f - 0.5f * static_cast<float>(round));
        EXPECT_EQ(s.pause_pitch, 30000.0f);
    }
    EXPECT_EQ(fewest_spirals, 1);
    EXPECT_EQ(most_spirals, 10);
    EXPECT_LE(lowest_x, 16);
    EXPECT_GE(highest_x, 302);
    EXPECT_LE(lowest_y, 16);
    EXPECT_GE(highest_y, 172);
}

TEST(RoundStart, StatusLineAndFramesOfAFreshRound) {
    Rig rig(Script{}.key(ch('a')).setup("2", "1", "0"));
    rig.run();
    ASSERT_EQ(rig.next(), Next::FirstKey);
    EXPECT_EQ(rig.pc.screen().background(), 1);
    EXPECT_EQ(rig.pc.screen().palette(), 0);
    // The day's best from column 30 (no spiral reaches down to it in this run).
    EXPECT_EQ(rig.row(25), std::string(29, ' ') + " 77 VOR");
}

// The draws, fed by hand: a spiral count, a centre refused on an arc, a tone, the turn; a square position
// refused for an odd x; a target position refused for parity.
TEST(RoundStart, RandomDrawsComeInTheirOrder) {
    FakePlatform pc;
    pc.randoms = {0.05f,           // 1 spiral
                  0.5f,   0.5f,    // centre (160, 95): on an arc
                  0.1f,   0.1f,    // centre (40, 27)
                  0.25f,           // tone 287 Hz
                  0.5f,            // turn 1 radian
                  0.011f, 0.2f,    // square (13, 44): odd
                  0.1f,   0.05f,   // square (40, 18)
                  0.5f,   0.5f,    // target (160, 95): odd
                  0.1f,   0.15f};  // target (36, 32)
    pc.pixel = [](int x, int y) { return x == 160 && y == 95 ? 2 : 0; };
    Game game(pc);
    GameState& s = GameTestAccess::state(game);
    s.high_score = 77.0f;
    s.high_initials = "VOR";
    s.background_color = 3.0f;
    s.palette = 1.0f;
    s.step_delay = 20.0f;
    GameTestAccess::set_next(game, Next::RoundStart);
    GameTestAccess::run_one(game);

    EXPECT_TRUE(pc.randoms.empty());
    EXPECT_EQ(s.spiral_count, 1.0f);
    EXPECT_EQ(s.spiral_x, 40.0f);
    EXPECT_EQ(s.spiral_y, 27.0f);
    EXPECT_EQ(s.player_x, 40.0f);
    EXPECT_EQ(s.player_y, 18.0f);
    EXPECT_EQ(s.target_x, 36.0f);
    EXPECT_EQ(s.target_y, 32.0f);
    EXPECT_EQ(s.step_delay, 19.5f);
    EXPECT_EQ(s.score, 0.0f);
    EXPECT_EQ(GameTestAccess::next(game), Next::FirstKey);
    EXPECT_EQ(pc.counts, 1000 + 10);  // the arrow's wait and the target's flash

    // Everything but the arcs, in order.
    // clang-format off
    const std::vector<std::string> expected{
        "clear", "graphics_mode", "colors 3 1", "clear",
        "locate 25 30", "number 77 0", "text VOR 1",
        "box 1 1 318 189 3", "box 2 2 317 188 3", "box 0 0 320 190 2",
        "seed 14128",
        "tone 287 0.5",
        "box 40 18 41 19 3",
        "colors 15 0", "colors 3 1",
        "tone 100 0.1", "tone 150 0.1", "tone 200 0.1", "tone 250 0.1", "tone 300 0.1", "tone 350 0.1",
        "tone 400 0.1", "tone 450 0.1", "tone 500 0.1", "tone 30000 0.1",
        "fill 36 32 37 33 1", "pset 40 18 3",
        "line 37 15 17 -5 1", "line 37 15 33 15 1", "line 37 15 37 11 1",
        "line 37 15 17 -5 0", "line 37 15 33 15 0", "line 37 15 37 11 0",
        "melody MB",
        "capture 40 18 41 19 404",
        "pset 40 18 0"};
    // clang-format on
    EXPECT_EQ(pc.log_without({"arc"}), expected);

    // Twenty arcs of one radian, radius 20 down to 1, each a radian further round with the wrap at 6.28.
    std::vector<std::string> arcs;
    for (const std::string& line : pc.log) {
        if (line.rfind("arc", 0) == 0) arcs.push_back(line);
    }
    ASSERT_EQ(arcs.size(), 20u);
    EXPECT_EQ(arcs[0], "arc 40 27 20 2 0 1 0.833333");
    EXPECT_EQ(arcs[5], "arc 40 27 15 2 5 6 0.833333");
    EXPECT_EQ(arcs[6], "arc 40 27 14 2 6 0.72 0.833333");  // the end wraps below the start
    EXPECT_EQ(arcs[7], "arc 40 27 13 2 0.72 1.72 0.833333");
    EXPECT_EQ(arcs[18], "arc 40 27 2 2 5.44 0.159999 0.833333");
    EXPECT_EQ(arcs[19], "arc 40 27 1 2 0.159999 1.16 0.833333");
}

TEST(RoundStart, ArrowAtTheCornerCutsTheFramesCornerPixels) {
    // With the square at (10, 10) the shaft runs from (7, 7) to (0, 0): erasing it leaves the frames' corners
    // dark.
    Rig rig;
    arena(rig, 10, 10);
    GameTestAccess::draw_pointer_arrow(rig.game, 1);
    for (int k = 0; k <= 7; ++k) EXPECT_EQ(rig.pixel(k, k), 1) << k;
    GameTestAccess::draw_pointer_arrow(rig.game, 0);
    EXPECT_EQ(rig.pixel(0, 0), 0);
    EXPECT_EQ(rig.pixel(1, 1), 0);
    EXPECT_EQ(rig.pixel(2, 2), 0);
    EXPECT_EQ(rig.pixel(3, 1), 3);
}

// ---- The first key ----

TEST(FirstKey, TypedAheadKeysAreReadInOrderAndOnlyADirectionStarts) {
    // Typed while the playfield is drawn: "x" and F1 are dropped without a jump, "H" starts upwards.
    Rig rig(Script{}.key(ch('a')).setup("3", "0", "1").ahead({ch('x'), keys::kF1, ch('H'), ch('K')}));
    ASSERT_TRUE(rig.run_until(Next::FirstKey));
    const float x = rig.state().player_x;
    const float y = rig.state().player_y;
    const std::size_t trace_from = rig.trace_size();
    ASSERT_TRUE(rig.run_until(Next::Entry));
    EXPECT_EQ(kDirections[GameTestAccess::direction(rig.game)].name, "up");
    EXPECT_EQ(rig.state().key_code, 72.0f);
    EXPECT_EQ(rig.state().player_x, x);
    EXPECT_EQ(rig.state().player_y, y);
    EXPECT_TRUE(rig.tones(trace_from).empty());  // no jump sweep
    EXPECT_EQ(rig.pc.keyboard().size(), 1);      // "K" is left for the first step
}

struct FirstKeyCase {
    const char* name;
    std::vector<Key> keys;
    const char* direction;
};

class FirstKey : public testing::TestWithParam<FirstKeyCase> {};

TEST_P(FirstKey, SelectsTheDirectionOfTheFirstSteeringCode) {
    Rig rig;
    arena(rig, 160, 100);
    for (const Key& k : GetParam().keys) rig.press(k);
    ASSERT_TRUE(rig.run_until(Next::Entry));
    EXPECT_EQ(kDirections[GameTestAccess::direction(rig.game)].name, GetParam().direction);
    EXPECT_EQ(rig.state().player_x, 160.0f);
    EXPECT_EQ(rig.state().player_y, 100.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FirstKey,
    testing::Values(
        FirstKeyCase{"Up", {keys::kUp}, "up"}, FirstKeyCase{"Left", {keys::kLeft}, "left"},
        FirstKeyCase{"Right", {keys::kRight}, "right"}, FirstKeyCase{"Down", {keys::kDown}, "down"},
        FirstKeyCase{"Home", {keys::kHome}, "up-left"}, FirstKeyCase{"PgUp", {keys::kPgUp}, "up-right"},
        FirstKeyCase{"End", {keys::kEnd}, "down-left"}, FirstKeyCase{"PgDn", {keys::kPgDn}, "down-right"},
        FirstKeyCase{"letters", {ch('h'), ch('J'), ch('G')}, "up-left"}, FirstKeyCase{"K", {ch('K')}, "left"},
        FirstKeyCase{"M", {ch('M')}, "right"}, FirstKeyCase{"P", {ch('P')}, "down"},
        FirstKeyCase{"I", {ch('I')}, "up-right"}, FirstKeyCase{"O", {ch('O')}, "down-left"},
        FirstKeyCase{"junk_then_Q", {ch(' '), keys::kEnter, keys::ext(76), ch('5'), ch('Q')}, "down-right"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace
}  // namespace warptrail
