// SPDX-License-Identifier: MIT
// The round start: the playfield over many seeds, the order of its random draws, the pointer arrow, the
// status line and the first key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "tests/game/fake_platform.h"
#include "tests/game/fed_draws.h"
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
        EXPECT_EQ(s.pause_pitch, kPausePitchHz);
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

// The draws fed by hand: two spirals, the second's first centre on the first's arc; a square position refused
// for an odd x; a target position refused for parity, then one that the pointer arrow crosses. The round
// start must take them in this order, whatever order its drawing calls come in, and leave the playfield that
// a second PC draws here from the same numbers.
TEST(RoundStart, TakesItsDrawsInOrderAndLeavesItsPlayfield) {
    Rig rig;
    // clang-format off
    FedDraws fed(rig.pc, {0.15f,              // 2 spirals
                          0.1f,    0.1f,      // first centre (40, 27)
                          0.25f,              // its tone, 287 Hz
                          0.5f,               // its turn, 1 radian
                          0.1685f, 0.1032f,   // centre (60, 27): the first spiral's outermost arc starts there
                          0.8f,    0.8f,      // second centre (250, 146)
                          0.5f,               // its tone, 537 Hz
                          0.25f,              // its turn, half a radian
                          0.011f,  0.2f,      // square (13, 44): odd
                          0.1f,    0.05f,     // square (40, 18)
                          0.5f,    0.5f,      // target (160, 95): odd
                          0.0887f, 0.0306f}); // target (32, 10): under the pointer arrow's shaft
    // clang-format on
    Game game(fed);
    GameState& s = GameTestAccess::state(game);
    s.high_score = 77.0f;
    s.high_initials = "VOR";
    s.background_color = 3.0f;
    s.palette = 1.0f;
    s.step_delay = 20.0f;
    const std::size_t trace_from = rig.trace_size();
    GameTestAccess::set_next(game, Next::RoundStart);
    GameTestAccess::run_one(game);

    EXPECT_EQ(fed.draws_left(), 0u);
    EXPECT_EQ(s.spiral_count, 2.0f);
    EXPECT_EQ(s.spiral_x, 250.0f);
    EXPECT_EQ(s.spiral_y, 146.0f);
    EXPECT_EQ(s.player_x, 40.0f);
    EXPECT_EQ(s.player_y, 18.0f);
    EXPECT_EQ(s.target_x, 32.0f);
    EXPECT_EQ(s.target_y, 10.0f);
    EXPECT_EQ(s.step_delay, 19.5f);  // the first target's half count stays; its 100 points do not
    EXPECT_EQ(s.score, 0.0f);
    EXPECT_EQ(s.pause_pitch, kPausePitchHz);
    EXPECT_EQ(GameTestAccess::next(game), Next::FirstKey);
    EXPECT_EQ(fed.counts(), 10 + 1000);  // the target's flash, the arrow's wait

    // Reseeded from the clock's seconds, "07".
    EXPECT_EQ(rig.pc.random().state() >> 8, 14128u);
    // Tones from the first round on play in the background; the ones before that did not.
    EXPECT_TRUE(rig.pc.speaker().background_mode());
    std::vector<int> tones_hz;
    for (const Tone& t : rig.tones(trace_from)) tones_hz.push_back(t.hz);
    EXPECT_EQ(tones_hz,
              (std::vector<int>{287, 537, 100, 150, 200, 250, 300, 350, 400, 450, 500, kPauseToneHz}));

    // The square's image: four pixels of colour 3. Its corner is the reference point the steps put from.
    EXPECT_EQ(std::vector<int>(s.square_sprite.begin(), s.square_sprite.begin() + 6),
              (std::vector<int>{4, 0, 2, 0, 0xF0, 0xF0}));
    EXPECT_EQ(rig.pc.screen().reference, (Point{40, 18}));

    // The playfield as it should be: colours, status line, frames, the two spirals, the square, the target,
    // the pointer arrow erased over all of them, and the square's dark corner.
    HeadlessHost host(fast_config(), {});
    Pc expected(host);
    expected.set_graphics_mode();
    expected.set_colors(3, 1);
    expected.locate(25, 30);
    expected.print_number(77.0f, false);
    expected.print_text("VOR", true);
    for (const Frame& frame : kFrames) {
        expected.draw_box(frame.left, frame.top, frame.right, frame.bottom, color_of(frame.ink));
    }
    for (const auto& [cx, cy, turn] : {std::tuple{40, 27, 1.0f}, std::tuple{250, 146, 0.5f}}) {
        // Twenty arcs of a radian, radius 20 down to 1, each turned further round; the angles wrap at 6.28.
        float start = 0.0f;
        for (int radius = 20; radius >= 1; --radius) {
            const float end = start + 1.0f > 6.28f ? start + 1.0f - 6.28f : start + 1.0f;
            expected.draw_arc(cx, cy, radius, 2, start, end, 0.8333333f);
            start = start + turn > 6.28f ? start + turn - 6.28f : start + turn;
        }
    }
    ASSERT_EQ(rig.pixel(60, 27), 2);  // where the second spiral's first centre was refused
    expected.draw_box(40, 18, 41, 19, 3);
    expected.fill_box(32, 10, 33, 11, 1);
    expected.draw_line(37, 15, 17, -5, 0);
    expected.draw_line(37, 15, 33, 15, 0);
    expected.draw_line(37, 15, 37, 11, 0);
    expected.set_pixel(40, 18, 0);
    EXPECT_EQ(rig.pc.screen().background(), 3);
    EXPECT_EQ(rig.pc.screen().palette(), 1);
    EXPECT_EQ(rig.text(), text_rows(expected.screen()));
    int differing = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            if (rig.pixel(x, y) == expected.screen().pixel(x, y)) continue;
            if (++differing <= 10) ADD_FAILURE() << "pixel " << x << "," << y << ": " << rig.pixel(x, y);
        }
    }
    EXPECT_EQ(differing, 0);
    // The target was placed before the arrow was drawn and erased: the shaft, pulled onto the screen at
    // (17, 0), took its bottom-left pixel.
    EXPECT_EQ(cell(rig, 32, 10), (std::array<int, 4>{1, 1, 0, 1}));
}

// A spiral's arcs as draw_arc is asked for them: twenty arcs of one radian, radius 20 down to 1, each started
// the turn further round, with both angles wrapped at 6.28 rather than a full turn.
TEST(RoundStart, SpiralArcsTurnAndWrapAt628) {
    FakePlatform pc;
    // One spiral at (40, 27), its tone, a turn of 1 radian; the square; the target.
    pc.randoms = {0.05f, 0.1f, 0.1f, 0.25f, 0.5f, 0.1f, 0.05f, 0.1f, 0.15f};
    Game game(pc);
    GameTestAccess::state(game).high_initials = "VOR";
    GameTestAccess::set_next(game, Next::RoundStart);
    GameTestAccess::run_one(game);
    EXPECT_TRUE(pc.randoms.empty());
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
    GameTestAccess::draw_pointer_arrow(rig.game, Ink::Target);
    for (int k = 0; k <= 7; ++k) EXPECT_EQ(rig.pixel(k, k), 1) << k;
    GameTestAccess::draw_pointer_arrow(rig.game, Ink::Background);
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

void PrintTo(const FirstKeyCase& c, std::ostream* os) { *os << c.name; }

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
