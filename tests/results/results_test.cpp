// SPDX-License-Identifier: MIT
// The results of a run: the rounds as the game tells them, replayed from recordings, against known results;
// the JSON they are written as; and the same results from --results in the program.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>

#include "backends/headless/headless_host.h"
#include "game/game.h"
#include "game/playfield.h"
#include "game/rules.h"
#include "pc/pc.h"
#include "results/run_results.h"
#include "runner/run_program.h"
#include "tests/support/program.h"
#include "tests/support/scratch_dir.h"

namespace warptrail {
namespace {

struct Replayed {
    RunResults results;
    GameState state;  // as the run left it
};

// The recording replayed headless with a RoundLog watching, as the verifier and --results replay it.
Replayed replay(std::string_view text, std::optional<std::int64_t> stop_at_ns = std::nullopt) {
    auto read = read_script(text);
    if (const auto* error = std::get_if<ScriptError>(&read)) {
        ADD_FAILURE() << "script line " << error->line << ": " << error->message;
        return {};
    }
    const ScriptFile script = std::get<ScriptFile>(std::move(read));
    HeadlessConfig config;
    if (script.clock) config.clock = *script.clock;
    if (script.count_ns) config.count_ns = *script.count_ns;
    config.format = script.rules_format();
    config.script_end = script.end;
    config.stop_at_ns = stop_at_ns;
    HeadlessHost host(config, script.events);
    RoundLog log([&host] { return host.now_ns(); });
    Replayed replayed;
    const Game* game = nullptr;
    RunHooks hooks;
    hooks.rounds = &log;
    hooks.report_end = false;
    hooks.started = [&game](const Game& started) { game = &started; };
    hooks.ended = [&](const Pc&, const ProgramEnd& end) {
        replayed.results = log.results(end);
        replayed.state = game->state();
    };
    run_program(host, hooks, rules_of_format(script.rules_format()).value_or(kCurrentRules));
    return replayed;
}

// What the last round's square ran into, told from where it stopped and the colour it read ahead: the inner
// frames hold the square in x 3-316, y 3-187, so a square beside them that read the wall's ink hit a frame.
enum class Hit { Nothing, Frame, Trail, Spiral };

void PrintTo(Hit hit, std::ostream* out) {
    constexpr const char* kNames[] = {"nothing", "the frame", "the trail", "a spiral"};
    *out << kNames[static_cast<int>(hit)];
}

Hit hit_of(const GameState& state) {
    if (is_ink(state.lookahead_color, Ink::Obstacle)) return Hit::Spiral;
    if (!is_ink(state.lookahead_color, Ink::Wall)) return Hit::Nothing;
    const bool at_frame = state.player_x <= 4.0f || state.player_x >= 314.0f || state.player_y <= 4.0f ||
                          state.player_y >= 184.0f;
    return at_frame ? Hit::Frame : Hit::Trail;
}

struct RecordedCase {
    const char* name;
    std::string recording;
    std::optional<std::int64_t> stop_at_ns;
    Hit hit;               // what the last round crashed into (Nothing: it did not crash)
    std::string expected;  // the results document
};

class RecordedRounds : public ::testing::TestWithParam<RecordedCase> {};

TEST_P(RecordedRounds, GiveTheirKnownResults) {
    const RecordedCase& c = GetParam();
    const Replayed replayed = replay(c.recording, c.stop_at_ns);
    EXPECT_EQ(results_json(replayed.results), c.expected + "\n");
    EXPECT_EQ(hit_of(replayed.state), c.hit);
    for (const RoundResult& round : replayed.results.rounds) {
        // Every step counts a point and every target a hundred: the counts and the score agree.
        EXPECT_EQ(round.score, static_cast<float>(round.steps + 100 * round.targets));
        if (round.crash_ms) {
            EXPECT_GT(*round.crash_ms, round.start_ms);
        }
    }
}

std::string setup_then(std::string_view clock, std::string_view keys) {
    return "# warptrail recording: --format 2 --clock " + std::string(clock) +
           " --count-us 1000\n1000 Enter\n2000 \"1\" Enter\n3000 \"1\" Enter\n4000 \"0\" Enter\n" +
           std::string(keys);
}

// The clocks were found by playing: the seed is the clock's seconds, so they fix where spirals and targets
// lie.
INSTANTIATE_TEST_SUITE_P(
    Crashes, RecordedRounds,
    ::testing::Values(
        RecordedCase{"IntoTheFrame", setup_then("10:00:00.00", "8000 Right\n# warptrail end: 20000 normal\n"),
                     std::nullopt, Hit::Frame,
                     R"({"version":1,"rounds":[{"start_ms":4000,"crash_ms":10565,"skill":1,"background":1,)"
                     R"("palette":0,"score":136,"targets":0,"steps":136,"new_best":true,"initials":null}],)"
                     R"("end":"stop","message":null})"},
        RecordedCase{"IntoTheTrail",
                     setup_then("10:00:00.00",
                                "8000 Right\n8200 Down\n8400 Left\n8600 Up\n# warptrail end: 20000 normal\n"),
                     std::nullopt, Hit::Trail,
                     R"({"version":1,"rounds":[{"start_ms":4000,"crash_ms":8798,"skill":1,"background":1,)"
                     R"("palette":0,"score":43,"targets":0,"steps":43,"new_best":false,"initials":null}],)"
                     R"("end":"stop","message":null})"},
        RecordedCase{"IntoASpiral", setup_then("10:00:01.00", "8000 Left\n# warptrail end: 20000 normal\n"),
                     std::nullopt, Hit::Spiral,
                     R"({"version":1,"rounds":[{"start_ms":4000,"crash_ms":8323,"skill":1,"background":1,)"
                     R"("palette":0,"score":18,"targets":0,"steps":18,"new_best":false,"initials":null}],)"
                     R"("end":"stop","message":null})"},
        // A target on the way: its hundred points are in the score, and its step is one of the steps.
        RecordedCase{"PastATargetIntoTheFrame",
                     setup_then("10:00:47.00", "8000 Left\n# warptrail end: 20000 normal\n"), std::nullopt,
                     Hit::Frame,
                     R"({"version":1,"rounds":[{"start_ms":4000,"crash_ms":10233,"skill":1,"background":1,)"
                     R"("palette":0,"score":218,"targets":1,"steps":118,"new_best":true,"initials":null}],)"
                     R"("end":"stop","message":null})"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Games, RecordedRounds,
    ::testing::Values(
        // A new best: the initials as typed, PC characters as Unicode (code 1 is a smiling face). The second
        // round, 77 points, does not beat 136.
        RecordedCase{
            "NewBestWithInitials",
            setup_then("10:00:00.00",
                       "8000 Right\n30000 \"<&\"\n30100 chr 1\n30200 Enter\n34000 \"y\"\n35000 \"y\"\n"
                       "40000 Left\n60000 \"n\"\n# warptrail end: 70000 normal\n"),
            std::nullopt, Hit::Spiral,
            R"({"version":1,"rounds":[{"start_ms":4000,"crash_ms":10565,"skill":1,"background":1,)"
            R"("palette":0,"score":136,"targets":0,"steps":136,"new_best":true,"initials":"<&☺"},)"
            R"({"start_ms":35000,"crash_ms":41444,"skill":1,"background":1,"palette":0,"score":77,)"
            R"("targets":0,"steps":77,"new_best":false,"initials":null}],"end":"normal","message":null})"},
        // Break while the initials are asked for: the best was beaten, nothing was typed.
        RecordedCase{"BreakAtTheInitials",
                     setup_then("10:00:00.00", "8000 Right\n30000 CtrlBreak\n# warptrail end: 30000 break\n"),
                     std::nullopt, Hit::Frame,
                     R"({"version":1,"rounds":[{"start_ms":4000,"crash_ms":10565,"skill":1,"background":1,)"
                     R"("palette":0,"score":136,"targets":0,"steps":136,"new_best":true,"initials":null}],)"
                     R"("end":"break","message":"*Break*"})"},
        // The window closed in the middle of a round: no crash, the score as the last step left it.
        RecordedCase{"ClosedMidRound",
                     setup_then("10:00:00.00", "8000 Right\n9000 Down\n# warptrail end: 9500 quit\n"),
                     std::nullopt, Hit::Nothing,
                     R"({"version":1,"rounds":[{"start_ms":4000,"crash_ms":null,"skill":1,"background":1,)"
                     R"("palette":0,"score":79,"targets":0,"steps":79,"new_best":false,"initials":null}],)"
                     R"("end":"quit","message":null})"},
        // A plain script (no recording's first line) stopped by the stop time in the middle of a round.
        RecordedCase{
            "StopTimeMidRound",
            "1000 Enter\n2000 \"1\" Enter\n3000 \"1\" Enter\n4000 \"0\" Enter\n8000 Up\n30000 Left\n",
            8'500'000'000, Hit::Nothing,
            R"({"version":1,"rounds":[{"start_ms":4000,"crash_ms":null,"skill":1,"background":1,)"
            R"("palette":0,"score":27,"targets":0,"steps":27,"new_best":false,"initials":null}],)"
            R"("end":"stop","message":null})"},
        // A format-1 recording used up at "play again?"; the second setup's answers are fractional and are
        // written as typed.
        RecordedCase{
            "ScriptUsedUpWithFractionalAnswers",
            "# warptrail recording: --clock 10:00:00.00\n1000 Enter\n2000 \"1\" Enter\n3000 \"1\" Enter\n"
            "4000 \"0\" Enter\n8000 Right\n30000 \"AB\" Enter\n34000 \"y\"\n35000 \"n\"\n"
            "36000 \"2.5\" Enter\n37000 \"1.5\" Enter\n38000 \"0.5\" Enter\n40000 Up\n",
            std::nullopt, Hit::Frame,
            R"({"version":1,"rounds":[{"start_ms":4000,"crash_ms":10565,"skill":1,"background":1,)"
            R"("palette":0,"score":136,"targets":0,"steps":136,"new_best":true,"initials":"AB"},)"
            R"({"start_ms":38000,"crash_ms":42401,"skill":2.5,"background":1.5,"palette":0.5,"score":50,)"
            R"("targets":0,"steps":50,"new_best":false,"initials":null}],"end":"script","message":null})"},
        // Break at the first question: no round at all.
        RecordedCase{"BreakBeforeAnyRound",
                     "# warptrail recording: --format 2 --clock 10:00:00.00 --count-us 1000\n1000 Enter\n"
                     "2000 CtrlBreak\n# warptrail end: 2000 break\n",
                     std::nullopt, Hit::Nothing,
                     R"({"version":1,"rounds":[],"end":"break","message":"*Break*"})"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// The game's floats are written so that they read back to the very same float, whole ones as integers.
TEST(ResultsJson, FloatsReadBackToTheSameFloat) {
    const float values[] = {0.0f,     -0.0f,  1.0f,  2.5f,        2.3f,    0.1f, 1.0f / 3.0f,
                            4.99999f, 255.4f, 1e-7f, 16777216.0f, 3.4e38f, -1.5f};
    for (const float value : values) {
        RunResults results;
        RoundResult round;
        round.skill = value;
        results.rounds.push_back(round);
        const std::string text = results_json(results);
        const auto json = nlohmann::json::parse(text);
        const nlohmann::json& skill = json["rounds"][0]["skill"];
        EXPECT_EQ(skill.get<float>(), value) << text;
        EXPECT_EQ(skill.is_number_integer(), std::trunc(value) == value && std::fabs(value) < 1e15f) << text;
    }
    // The fewest digits: what was typed, not the float's expansion as a double.
    RunResults results;
    RoundResult round;
    round.skill = 2.3f;
    round.background = 0.1f;
    results.rounds.push_back(round);
    const std::string text = results_json(results);
    EXPECT_NE(text.find(R"("skill":2.3,"background":0.1,)"), std::string::npos) << text;
}

TEST(ResultsJson, NotANumberIsNullAndTextIsEscaped) {
    RunResults results;
    RoundResult round;
    round.palette = std::numeric_limits<float>::quiet_NaN();
    round.initials = "\"<\x01";
    results.rounds.push_back(round);
    results.end = EndReason::Fatal;
    results.message = "Overflow\n\x1b[2J";
    const std::string text = results_json(results);
    EXPECT_NE(text.find(R"("palette":null,)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("initials":"\"<\u0001")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("end":"fatal","message":"Overflow\n\u001b[2J")"), std::string::npos) << text;
    // One line: no raw control byte anywhere.
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        EXPECT_GE(static_cast<unsigned char>(text[i]), 32u) << i;
    EXPECT_EQ(text.back(), '\n');
}

TEST(RoundLog, CallsBeforeAnyRoundAndTheInitialsCodePage) {
    std::int64_t now_ns = 1'999'999;
    RoundLog log([&now_ns] { return now_ns; });
    // Nothing to hold these yet: a game always starts a round before it steps or crashes.
    log.stepped(1.0f);
    log.crashed(5.0f);
    log.new_best();
    EXPECT_TRUE(log.rounds().empty());
    log.skill_chosen(4.5f);
    log.round_started(2.0f, 1.0f);
    now_ns = 7'000'000'500;
    log.stepped(1.0f);
    log.target_collected();
    log.stepped(102.0f);
    log.crashed(102.0f);
    log.new_best();
    // Code page 437: 0x01 a face, 0x80 C cedilla, 0xDB a full block, 0xE1 sharp s.
    log.initials_typed("\x01\x80\xDB");
    ASSERT_EQ(log.rounds().size(), 1u);
    const RoundResult& round = log.rounds()[0];
    EXPECT_EQ(round.start_ms, 1);  // whole milliseconds, rounded down
    EXPECT_EQ(round.crash_ms, 7000);
    EXPECT_EQ(round.skill, 4.5f);
    EXPECT_EQ(round.background, 2.0f);
    EXPECT_EQ(round.palette, 1.0f);
    EXPECT_EQ(round.score, 102.0f);
    EXPECT_EQ(round.steps, 2);
    EXPECT_EQ(round.targets, 1);
    EXPECT_TRUE(round.new_best);
    EXPECT_EQ(round.initials, "\u263A\u00C7\u2588");
}

}  // namespace
}  // namespace warptrail
