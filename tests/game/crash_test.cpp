// SPDX-License-Identifier: MIT
// The crash: what ends a round, the animation, "GAME OVER", the score screen and the day's best.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/game/rig.h"

namespace warptrail {
namespace {

using keys::ch;

constexpr std::int64_t kLater = 1000 * 1'000'000'000LL;  // long after any crash sequence

struct CrashCase {
    const char* name;
    int x, y;                           // the square's start
    std::function<void(Rig&)> prepare;  // draws the obstacle and presses the keys
    int crash_x, crash_y;               // the cell the square is in when it crashes
    float score;
    float lookahead;
};

void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.name; }

class CrashInto : public testing::TestWithParam<CrashCase> {};

TEST_P(CrashInto, EndsTheRoundInTheCellBeforeIt) {
    const CrashCase& c = GetParam();
    Rig rig;
    arena(rig, c.x, c.y);
    c.prepare(rig);
    for (int i = 0; i < 50 && rig.next() != Next::Crash; ++i) rig.take_step();
    ASSERT_EQ(rig.next(), Next::Crash);
    EXPECT_EQ(rig.state().player_x, static_cast<float>(c.crash_x));
    EXPECT_EQ(rig.state().player_y, static_cast<float>(c.crash_y));
    // The crashing step counts and shows.
    EXPECT_EQ(rig.state().score, c.score);
    EXPECT_EQ(rig.row(25), " " + std::to_string(static_cast<int>(c.score)));
    EXPECT_EQ(rig.state().lookahead_color, c.lookahead);
}

INSTANTIATE_TEST_SUITE_P(
    Obstacles, CrashInto,
    testing::Values(
        // Up through the free interior into the wall pair at y 1 and 2: the square may overlap y 2.
        CrashCase{"wall", 160, 8, [](Rig& rig) { rig.press(keys::kUp); }, 160, 2, 4.0f, 3.0f},
        // A tight loop back into the start cell, whose bottom-left pixel is trail.
        CrashCase{"trail", 160, 100,
                  [](Rig& rig) {
                      for (const Key& k : {keys::kRight, keys::kDown, keys::kLeft, keys::kUp}) rig.press(k);
                  },
                  160, 102, 4.0f, 3.0f},
        // The bottom of a circle of colour 2 around (160, 81) lies on y 89, the look-ahead row from y 90.
        CrashCase{"spiral", 160, 100,
                  [](Rig& rig) {
                      rig.pc.draw_arc(160, 81, 10, 2, std::nullopt, std::nullopt, 0.8333333f);
                      ASSERT_EQ(rig.pixel(160, 89), 2);
                      rig.back_to_square();
                      rig.press(keys::kUp);
                  },
                  160, 90, 6.0f, 2.0f},
        CrashCase{"wall_corner_diagonal", 10, 10, [](Rig& rig) { rig.press(keys::kHome); }, 2, 2, 5.0f,
                  3.0f}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// A round that crashes on its first step, from (160, 100) into a wall cell above, with the score it had
// before that step.
void crash_on_first_step(Rig& rig, float score_before) {
    arena(rig, 160, 100);
    rig.pc.fill_box(160, 98, 161, 99, 3);
    rig.back_to_square();
    rig.state().score = score_before;
    rig.press(keys::kUp);
    rig.take_step();
    ASSERT_EQ(rig.next(), Next::Crash);
}

TEST(CrashSequence, FlashSparksAndCrossThenGameOverThenTheScore) {
    Rig rig;
    crash_on_first_step(rig, 41.0f);
    const std::size_t from = rig.trace_size();
    Random draws = rig.pc.random();  // the sparks' pitches are the generator's next draws
    ASSERT_TRUE(rig.run_until(Next::GameOver));

    // The cross spans the screen through the crash cell.
    for (int x = 0; x < 320; ++x) ASSERT_EQ(rig.pixel(x, 100), 2) << x;
    for (int y = 0; y < 200; ++y) ASSERT_EQ(rig.pixel(160, y), 2) << y;
    // The sparks' start pixels were erased; the cross went over three of them.
    EXPECT_EQ(cell(rig, 160, 100), (std::array<int, 4>{2, 2, 2, 0}));
    EXPECT_EQ(rig.pixel(159, 101), 0);
    // Each spark leaves a dark diagonal, through the walls and the frame too, and rests where its 200th
    // frame put it.
    for (int k = 1; k <= 98; ++k) {
        EXPECT_EQ(rig.pixel(160 - k, 100 - k), 0) << k;
        EXPECT_EQ(rig.pixel(161 + k, 100 - k), 0) << k;
        EXPECT_EQ(rig.pixel(161 + k, 101 + k), 0) << k;
        EXPECT_EQ(rig.pixel(159 - k, 101 + k), 0) << k;
    }
    EXPECT_EQ(rig.pixel(0, 0), 3);      // spark 1, from (160, 100) up-left: slid along the top edge
    EXPECT_EQ(rig.pixel(319, 0), 3);    // spark 2
    EXPECT_EQ(rig.pixel(319, 199), 3);  // spark 3
    EXPECT_EQ(rig.pixel(0, 199), 3);    // spark 4

    // Flash: 100 times silence, 60 Hz, silence, 200 Hz, a tenth of a tick each. Sparks: 200 frames of a
    // random pitch from 37 Hz over a span that narrows from 1000 by 10 a frame and stays at 10 from the 100th
    // frame on, each followed by a silence of 0.05 tick.
    const std::vector<Tone> tones = rig.tones(from);
    ASSERT_EQ(tones.size(), 400u + 400u);
    for (std::size_t i = 0; i < 400; ++i) {
        EXPECT_EQ(tones[i].hz, (std::array<int, 4>{32767, 60, 32767, 200})[i % 4]);
        EXPECT_EQ(tones[i].fast_ticks, 3);
    }
    int lowest_growl_hz = 99999;
    int highest_growl_hz = 0;
    for (int frame = 1; frame <= 200; ++frame) {
        const Tone& spark = tones[400 + 2 * static_cast<std::size_t>(frame - 1)];
        const float span = static_cast<float>(std::max(1000 - 10 * (frame - 1), 10));
        EXPECT_EQ(spark.hz, static_cast<int>(std::lround(draws.next_unit() * span + 37.0f)))
            << "frame " << frame;
        EXPECT_EQ(spark.fast_ticks, 2);
        EXPECT_EQ(tones[401 + 2 * static_cast<std::size_t>(frame - 1)].hz, 32767);
        if (frame >= 100) {
            lowest_growl_hz = std::min(lowest_growl_hz, spark.hz);
            highest_growl_hz = std::max(highest_growl_hz, spark.hz);
        }
    }
    // The last hundred frames keep a span of 10: they still spread over 37 to 47 Hz.
    EXPECT_EQ(lowest_growl_hz, 37);
    EXPECT_EQ(highest_growl_hz, 47);

    const std::size_t game_over_from = rig.trace_size();
    ASSERT_TRUE(rig.run_until(Next::ScoreScreen));
    EXPECT_EQ(rig.row(10).substr(14, 9), "GAME OVER");
    const std::vector<Tone> last = rig.tones(game_over_from);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].hz, 37);
    EXPECT_EQ(last[0].fast_ticks, 64);

    ASSERT_TRUE(rig.run_until(Next::PlayAgain));
    const auto rows = rig.text();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        EXPECT_EQ(rows[r], r == 9 ? "         yer score be: 42" : "") << "row " << r + 1;
    }
}

// ---- "GAME OVER" on the screen ----

// When the words go up after a crash on the first step (score 11), when the score screen clears them, and
// when the low tone after them starts.
struct GameOverSpan {
    std::int64_t shown_ns = 0;
    std::int64_t cleared_ns = 0;
    std::int64_t low_tone_ns = 0;
};

GameOverSpan game_over_span(const HeadlessConfig& config, const GameRules& rules) {
    GameOverSpan span;
    Rig rig(Script{}, config, rules);
    crash_on_first_step(rig, 10.0f);
    EXPECT_TRUE(rig.run_until(Next::GameOver));
    span.shown_ns = rig.host.now_ns();
    const std::size_t from = rig.trace_size();
    EXPECT_TRUE(rig.run_until(Next::ScoreScreen));
    span.cleared_ns = rig.host.now_ns();
    const std::vector<Tone> tones = rig.tones(from);
    EXPECT_EQ(tones.size(), 1u);
    if (!tones.empty()) span.low_tone_ns = tones[0].ns;
    return span;
}

HeadlessConfig counting(std::int64_t count_ns) {
    HeadlessConfig config = fast_config();
    config.count_ns = count_ns;
    return config;
}

struct HoldCase {
    const char* name;
    std::int64_t count_ns;
    std::int64_t held_ns;  // the eleven prints' 30 counts each
};

void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.name; }

class GameOverWords : public testing::TestWithParam<HoldCase> {};

TEST_P(GameOverWords, StayUpForTheirCountsThenTheScoreClearsThem) {
    const HoldCase& c = GetParam();
    const GameOverSpan span = game_over_span(counting(c.count_ns), kCurrentRules);
    EXPECT_EQ(span.cleared_ns - span.shown_ns, c.held_ns);

    // The run stopped just after the words go up and at the end of their last count shows them over the
    // round's status line; a nanosecond later it shows the score alone. Nothing the game keeps moves
    // meanwhile.
    struct Look {
        std::int64_t stop_ns;
        const char* row10;
        const char* row25;
    };
    const Look looks[] = {
        {span.shown_ns + 1, "              GAME OVER", " 11"},
        {span.shown_ns + c.held_ns, "              GAME OVER", " 11"},
        {span.shown_ns + c.held_ns + 1, "         yer score be: 11", ""},
    };
    for (const Look& look : looks) {
        HeadlessConfig config = counting(c.count_ns);
        config.stop_at_ns = look.stop_ns;
        Rig rig(Script{}, config);
        crash_on_first_step(rig, 10.0f);
        EXPECT_FALSE(rig.run_until(Next::PlayAgain));
        EXPECT_EQ(rig.ended.reason, EndReason::Stop);
        const auto rows = rig.text();
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const char* expected = r == 9 ? look.row10 : r == 24 ? look.row25 : "";
            EXPECT_EQ(rows[r], expected) << "row " << r + 1 << " at " << look.stop_ns;
        }
        EXPECT_EQ(rig.state().loop_counter, 201.0f) << "left by the sparks' frames";
    }

    // Keys typed while the words show are thrown away with those of the animation: were a "y" read, "n"
    // would answer "same setup?" and the program would not end.
    std::vector<ScriptEvent> events{{span.shown_ns + c.held_ns / 2, ch('y'), false},
                                    {span.shown_ns + c.held_ns - c.count_ns / 2, ch('y'), false},
                                    {kLater, ch('n'), false}};
    Rig rig(Script::of(std::move(events)), counting(c.count_ns));
    crash_on_first_step(rig, 10.0f);
    EXPECT_EQ(rig.run().reason, EndReason::Normal);
}

INSTANTIATE_TEST_SUITE_P(Counts, GameOverWords,
                         testing::Values(HoldCase{"default_count", 1'000'000, 330'000'000},
                                         HoldCase{"tenth_count", 100'000, 33'000'000}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// Recordings of the first format replay by its rules: the words go at once, in less than the shortest frame
// of an animated picture. Either way the low tone after them keeps its moment at the end of the sparks'
// queued tones, so the sound stays as it was.
TEST(GameOverWordsFormat1, GoAtOnceAndTheLowToneKeepsItsMoment) {
    const GameOverSpan old_span = game_over_span(counting(1'000'000), kFormat1Rules);
    const GameOverSpan span = game_over_span(counting(1'000'000), kCurrentRules);
    EXPECT_EQ(old_span.shown_ns, span.shown_ns);
    EXPECT_LT(old_span.cleared_ns - old_span.shown_ns, 20'000'000);
    EXPECT_EQ(old_span.low_tone_ns, span.low_tone_ns);
    EXPECT_GT(span.low_tone_ns, span.cleared_ns);
}

TEST(CrashSequence, NearACornerSparksSlideAlongTheEdgesAndRestInCorners) {
    // Up from (4, 6): the square reaches (4, 2) and crashes into the wall row y 1.
    Rig rig;
    arena(rig, 4, 6);
    rig.press(keys::kUp);
    for (int i = 0; i < 5 && rig.next() != Next::Crash; ++i) rig.take_step();
    ASSERT_EQ(rig.next(), Next::Crash);
    ASSERT_EQ(rig.state().player_y, 2.0f);
    ASSERT_TRUE(rig.run_until(Next::GameOver));
    EXPECT_EQ(rig.pixel(0, 0), 3);      // spark 1 left the screen over the corner
    EXPECT_EQ(rig.pixel(205, 0), 3);    // spark 2 slid along the top edge to x 5 + 200
    EXPECT_EQ(rig.pixel(205, 199), 3);  // spark 3 slid along the bottom edge
    EXPECT_EQ(rig.pixel(0, 199), 3);    // spark 4 slid down the left edge into the corner
    EXPECT_EQ(rig.pixel(100, 0), 0);    // the outer frame where spark 2 slid
    EXPECT_EQ(rig.pixel(206, 0), 2);    // and beyond it, untouched
    EXPECT_EQ(rig.pixel(0, 100), 0);    // the outer frame where spark 4 slid
    // The cross ends at the edges.
    EXPECT_EQ(rig.pixel(319, 2), 2);
    EXPECT_EQ(rig.pixel(4, 199), 2);
}

// ---- The day's best ----

TEST(HighScore, EqualScoreSkipsTheEntry) {
    Rig rig;
    crash_on_first_step(rig, 76.0f);
    ASSERT_TRUE(rig.run_until(Next::PlayAgain));  // no keys: an entry would have ended the run
    EXPECT_EQ(rig.state().high_score, 77.0f);
    EXPECT_EQ(rig.state().high_initials, "VOR");
}

struct InitialsCase {
    const char* name;
    std::vector<std::string> lines;
    std::string initials;
};

void PrintTo(const InitialsCase& c, std::ostream* os) { *os << c.name; }

class Initials : public testing::TestWithParam<InitialsCase> {};

TEST_P(Initials, OneMoreThanTheBestTakesInitialsOfAtMostThree) {
    Script script;
    script.at(kLater);
    for (const std::string& line : GetParam().lines) script.line(line);
    Rig rig(script);
    crash_on_first_step(rig, 77.0f);
    ASSERT_TRUE(rig.run_until(Next::PlayAgain));
    EXPECT_EQ(rig.state().high_score, 78.0f);
    EXPECT_EQ(rig.state().high_initials, GetParam().initials);
    for (const std::string& row : rig.text()) EXPECT_EQ(row, "");
}

INSTANTIATE_TEST_SUITE_P(Entries, Initials,
                         testing::Values(InitialsCase{"three", {"aB7"}, "aB7"},
                                         InitialsCase{"four_then_two", {"ABCD", "xy"}, "xy"},
                                         InitialsCase{"long_then_three", {"vor fenk", "ZZZ"}, "ZZZ"},
                                         InitialsCase{"empty", {""}, ""},
                                         InitialsCase{"quoted", {"\"a,b\""}, "a,b"}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(HighScore, TooLongInitialsClearTheScreenAndAskAgain) {
    Rig rig(Script{}.at(kLater).line("ABCD"));
    crash_on_first_step(rig, 100.0f);
    EXPECT_FALSE(rig.run_until(Next::PlayAgain));
    EXPECT_EQ(rig.ended.reason, EndReason::Script);
    const auto rows = rig.text();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        EXPECT_EQ(rows[r], r == 0 ? "enter yer initials:" : "") << "row " << r + 1;
    }
    EXPECT_EQ(rig.state().high_score, 77.0f);  // not yet
}

TEST(HighScore, CongratulationStaysUpAndKeysTypedMeanwhileStartTheInitials) {
    // First run: when the score screen starts. Its wait takes 5 ms here, the congratulation's 6 ms after it.
    std::int64_t score_at = 0;
    {
        Rig rig;
        crash_on_first_step(rig, 77.0f);
        ASSERT_TRUE(rig.run_until(Next::ScoreScreen));
        score_at = rig.host.now_ns();
    }
    const std::int64_t during = score_at + 8'000'000;
    {
        HeadlessConfig config = fast_config();
        config.stop_at_ns = during;
        Rig rig(Script{}, config);
        crash_on_first_step(rig, 77.0f);
        EXPECT_FALSE(rig.run_until(Next::PlayAgain));
        EXPECT_EQ(rig.ended.reason, EndReason::Stop);
        EXPECT_EQ(rig.row(1), "not bad -- you beat todays high score...");
        for (int r = 2; r <= 25; ++r) EXPECT_EQ(rig.row(r), "") << r;
    }
    {
        std::vector<ScriptEvent> events{{during, ch('Z'), false}};
        Script later = Script{}.at(kLater).line("AB");
        events.insert(events.end(), later.events().begin(), later.events().end());
        Rig rig(Script::of(events));
        crash_on_first_step(rig, 77.0f);
        ASSERT_TRUE(rig.run_until(Next::PlayAgain));
        EXPECT_EQ(rig.state().high_initials, "ZAB");
    }
}

TEST(HighScore, NewBestShowsOnTheNextRoundsStatusLine) {
    Rig rig(Script{}.at(kLater).line("ME").key(ch('y')).key(ch('y')));
    crash_on_first_step(rig, 122.0f);
    rig.run();
    ASSERT_EQ(rig.next(), Next::FirstKey);
    EXPECT_EQ(rig.state().high_score, 123.0f);
    EXPECT_EQ(rig.state().high_initials, "ME");
    EXPECT_NE(rig.row(25).find(" 123 ME"), std::string::npos) << rig.row(25);
}

}  // namespace
}  // namespace warptrail
