// SPDX-License-Identifier: MIT
// The screens around the rounds: title, instructions, setup questions, "play again?", "same setup?", exit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/texts.h"
#include "tests/game/rig.h"

namespace warptrail {
namespace {

using keys::ch;

TEST(TitleScreen, ShowsCreditsAndPromptAndWaits) {
    Rig rig;
    const ProgramEnd end = rig.run();
    EXPECT_EQ(end.reason, EndReason::Script);
    EXPECT_EQ(rig.pc.screen().mode(), Mode::Text);

    const auto rows = rig.text();
    EXPECT_EQ(rows[0], "dis here game writ by vor fenk, yup.");
    EXPECT_EQ(rows[1], "");
    EXPECT_EQ(rows[2], "if you can think of a neato name for this game, please tell me, because i cant.");
    EXPECT_EQ(rows[3], "");
    EXPECT_EQ(rows[4], "");
    EXPECT_EQ(rows[5], "");
    // Exactly 80 characters: it fills its row and the two empty lines follow on rows 8 and 9.
    EXPECT_EQ(rows[6], "if you like this game, or even if you dont, send any spare cash you may have to:");
    EXPECT_EQ(rows[7], "");
    EXPECT_EQ(rows[8], "");
    EXPECT_EQ(rows[9], "vor fenk");
    EXPECT_EQ(rows[10], "1 nowhere lane");
    EXPECT_EQ(rows[11], "imaginary falls, xx");
    EXPECT_EQ(rows[12], "00000");
    for (int r = 13; r < 24; ++r) EXPECT_EQ(rows[static_cast<std::size_t>(r)], "") << "row " << r + 1;
    EXPECT_EQ(rows[24], "hit any key, or hit `i' for instructions...");

    EXPECT_EQ(rig.game.state().high_score, 77.0f);
    EXPECT_EQ(rig.game.state().high_initials, "VOR");
}

struct TitleKeyCase {
    const char* name;
    Key key;
    bool instructions;
};

void PrintTo(const TitleKeyCase& c, std::ostream* os) { *os << c.name; }

class TitleKey : public testing::TestWithParam<TitleKeyCase> {};

TEST_P(TitleKey, LowerOrUpperIShowsInstructionsAnythingElseGoesToSetup) {
    Rig rig(Script{}.key(GetParam().key));
    rig.run();
    if (GetParam().instructions) {
        EXPECT_EQ(rig.pc.screen().mode(), Mode::Text);
        EXPECT_EQ(rig.row(1), "real simple stuff:");
    } else {
        EXPECT_EQ(rig.pc.screen().mode(), Mode::Graphics);
        EXPECT_EQ(rig.row(1), "enter skill level (1-5)");
    }
    EXPECT_EQ(rig.game.state().menu_key, key_text(GetParam().key));
}

INSTANTIATE_TEST_SUITE_P(Keys, TitleKey,
                         testing::Values(TitleKeyCase{"i", ch('i'), true}, TitleKeyCase{"I", ch('I'), true},
                                         TitleKeyCase{"x", ch('x'), false}, TitleKeyCase{"j", ch('j'), false},
                                         TitleKeyCase{"Enter", keys::kEnter, false},
                                         TitleKeyCase{"Up", keys::kUp, false},
                                         TitleKeyCase{"F1", keys::kF1, false}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(Instructions, LongTextWrapsCharacterByCharacterAtColumn80) {
    Rig rig(Script{}.key(ch('i')));
    rig.run();
    const auto rows = rig.text();
    EXPECT_EQ(rows[0], "real simple stuff:");
    EXPECT_EQ(rows[1], "");
    EXPECT_EQ(rows[2], "");
    EXPECT_EQ(rows[3], "the green arrow points to you; use the cursor keys to start moving, then use the");
    EXPECT_EQ(rows[4], "cursor keys to turn (diagnals included).  hit any other key to jump to another");
    EXPECT_EQ(rows[5], "place (hyperspace style).");
    EXPECT_EQ(rows[6], "");
    EXPECT_EQ(rows[24], "hit any key...");
    EXPECT_EQ(texts::kInstructions.size(), 185u);
}

TEST(Instructions, AnyKeyGoesOnToTheSkillQuestion) {
    Rig rig(Script{}.key(ch('i')).key(keys::kF1));
    rig.run();
    EXPECT_EQ(rig.pc.screen().mode(), Mode::Graphics);
    EXPECT_EQ(rig.row(1), "enter skill level (1-5)");
    EXPECT_EQ(rig.row(2), "1 is hardest, 5 is easiest:");
}

// ---- Setup ----

struct SetupCase {
    const char* name;
    std::vector<std::string> lines;  // typed at the questions in turn
    float step_delay;  // as the round start leaves it: skill x 20, less 0.5 for the first target
    float background;
    float palette;
};

void PrintTo(const SetupCase& c, std::ostream* os) { *os << c.name; }

class Setup : public testing::TestWithParam<SetupCase> {};

// Refused answers are asked again; if one were taken, the following answers would land on the wrong
// questions and the values would differ.
TEST_P(Setup, RangesAreCheckedAndRefusedAnswersAskedAgain) {
    Script script;
    script.key(ch('a'));
    for (const std::string& line : GetParam().lines) script.line(line);
    Rig rig(script);
    const ProgramEnd end = rig.run();
    EXPECT_EQ(end.reason, EndReason::Script);  // waiting for the first direction key: no fatal error
    EXPECT_EQ(rig.next(), Next::FirstKey);
    EXPECT_EQ(rig.game.state().step_delay, GetParam().step_delay);
    EXPECT_EQ(rig.game.state().background_color, GetParam().background);
    EXPECT_EQ(rig.game.state().palette, GetParam().palette);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Setup,
    testing::Values(SetupCase{"plain", {"3", "0", "1"}, 59.5f, 0.0f, 1.0f},
                    SetupCase{"skill_just_below_1", {"0.99", "1", "0", "0"}, 19.5f, 0.0f, 0.0f},
                    SetupCase{"skill_just_above_5", {"5.01", "5", "0", "0"}, 99.5f, 0.0f, 0.0f},
                    SetupCase{"skill_fraction", {"2.5", "0", "0"}, 49.5f, 0.0f, 0.0f},
                    SetupCase{"skill_enter_alone_is_0", {"", "4", "", ""}, 79.5f, 0.0f, 0.0f},
                    SetupCase{"background_negative", {"1", "-1", "8", "0"}, 19.5f, 8.0f, 0.0f},
                    SetupCase{"background_256", {"1", "256", "20", "0"}, 19.5f, 20.0f, 0.0f},
                    SetupCase{
                        "background_rounding_to_256", {"1", "255.5", "255.4", "0"}, 19.5f, 255.4f, 0.0f},
                    SetupCase{"background_255", {"1", "255", "1"}, 19.5f, 255.0f, 1.0f},
                    SetupCase{"palette_above_1", {"1", "0", "1.5", "0.5"}, 19.5f, 0.0f, 0.5f},
                    SetupCase{"palette_negative", {"1", "0", "-0.1", "1"}, 19.5f, 0.0f, 1.0f}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

struct RefusalCase {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> screen;  // rows from 1 on, the rest of the screen blank
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class SetupRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(SetupRefusal, ClearsTheScreenAndAsksTheSameQuestion) {
    Script script;
    script.key(ch('a'));
    for (const std::string& line : GetParam().lines) script.line(line);
    Rig rig(script);
    rig.run();
    const auto rows = rig.text();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::string expected = r < GetParam().screen.size() ? GetParam().screen[r] : "";
        EXPECT_EQ(rows[r], expected) << "row " << r + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Questions, SetupRefusal,
    testing::Values(
        RefusalCase{"skill", {"0.99"}, {"enter skill level (1-5)", "1 is hardest, 5 is easiest:"}},
        RefusalCase{"background", {"2", "-1"}, {"enter BACKground color:"}},
        RefusalCase{"background_too_big", {"2", "256"}, {"enter BACKground color:"}},
        RefusalCase{"palette", {"2", "3", "1.5"}, {"enter pallette-(0 OR 1):"}}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(Setup, NotANumberIsRefusedByTheInputWithoutClearing) {
    Rig rig(Script{}.key(ch('a')).line("abc"));
    rig.run();
    EXPECT_EQ(rig.row(1), "enter skill level (1-5)");
    EXPECT_EQ(rig.row(2), "1 is hardest, 5 is easiest:abc");
    EXPECT_EQ(rig.row(3), "?Redo from start");
    EXPECT_EQ(rig.row(4), "1 is hardest, 5 is easiest:");
}

// ---- After a round ----

// A round that ends at once: after its round start the cell above the square is made a wall and Up is the
// first key, so the first step crashes with the score 1 (no new best). The keys for the questions after it
// come long after the crash sequence.
constexpr std::int64_t kLater = 1000 * 1'000'000'000LL;

Script round_then(const std::vector<Key>& later) {
    Script script;
    script.key(ch('a')).setup("1", "0", "1").at(kLater);
    for (const Key& k : later) script.key(k);
    return script;
}

ProgramEnd play_crashing_round(Rig& rig) {
    EXPECT_TRUE(rig.run_until(Next::FirstKey));
    const int x = static_cast<int>(rig.state().player_x);
    const int y = static_cast<int>(rig.state().player_y);
    rig.pc.fill_box(x, y - 2, x + 1, y - 1, 3);
    rig.back_to_square();
    rig.press(keys::kUp);
    return rig.run();
}

TEST(PlayAgain, NoEndsTheProgramThroughTheExit) {
    Rig rig(round_then({ch('n')}));
    const ProgramEnd end = play_crashing_round(rig);
    EXPECT_EQ(end.reason, EndReason::Normal);
    EXPECT_EQ(rig.pc.screen().mode(), Mode::Text);
    EXPECT_EQ(rig.game.state().score, 1.0f);
}

TEST(PlayAgain, ExitShowsItsTextDuringTheWait) {
    // The exit starts as "n" is read, one millisecond after kLater; its 4000 counts take 4 ms here.
    HeadlessConfig config = fast_config();
    config.stop_at_ns = kLater + 3'000'000;
    Rig rig(round_then({ch('n')}), config);
    const ProgramEnd end = play_crashing_round(rig);
    EXPECT_EQ(end.reason, EndReason::Stop);
    EXPECT_EQ(rig.pc.screen().mode(), Mode::Text);
    EXPECT_EQ(rig.row(1), "coming soon:  two player version...");
    EXPECT_EQ(rig.row(2), "");
}

TEST(PlayAgain, OtherKeysAreReadAndDroppedAndYesWritesSameSetupOverIt) {
    Rig rig(round_then({ch('x'), keys::kEnter, keys::kUp, ch('q'), ch('Y')}));
    play_crashing_round(rig);
    EXPECT_EQ(rig.next(), Next::SameSetup);
    EXPECT_EQ(rig.pc.screen().mode(), Mode::Graphics);
    EXPECT_EQ(rig.row(1), "same setup?");
}

TEST(PlayAgain, SameSetupNoAsksTheSkillLevelWithoutTheTitle) {
    Rig rig(round_then({ch('y'), ch('x'), ch('N')}));
    play_crashing_round(rig);
    EXPECT_EQ(rig.pc.screen().mode(), Mode::Graphics);
    EXPECT_EQ(rig.row(1), "enter skill level (1-5)");
    EXPECT_EQ(rig.row(2), "1 is hardest, 5 is easiest:");
}

TEST(PlayAgain, SameSetupYesStartsARoundAtThePaceTheLastOneLeft) {
    Rig rig(round_then({ch('y'), ch('y')}));
    play_crashing_round(rig);
    EXPECT_EQ(rig.next(), Next::FirstKey);
    // Skill 1 made 20; each round start's target took 0.5 off.
    EXPECT_EQ(rig.game.state().step_delay, 19.0f);
    EXPECT_EQ(rig.game.state().score, 0.0f);
    EXPECT_EQ(rig.game.state().background_color, 0.0f);
    EXPECT_EQ(rig.game.state().palette, 1.0f);
}

TEST(PlayAgain, KeysTypedDuringTheCrashNeverAnswer) {
    // "y" waits in the keyboard buffer through the animation: were it read, "n" would answer "same setup?"
    // and the program would not end.
    Rig rig(round_then({ch('n')}));
    ASSERT_TRUE(rig.run_until(Next::FirstKey));
    const int x = static_cast<int>(rig.state().player_x);
    const int y = static_cast<int>(rig.state().player_y);
    rig.pc.fill_box(x, y - 2, x + 1, y - 1, 3);
    rig.back_to_square();
    rig.press(keys::kUp);
    ASSERT_TRUE(rig.run_until(Next::Crash));
    rig.press(ch('y'));
    EXPECT_EQ(rig.run().reason, EndReason::Normal);
}

TEST(PlayAgain, KeysTypedWhileTheScoreIsShownNeverAnswer) {
    // First run: when does the score screen start? The second run types "y" in the middle of its wait and
    // during its very last count; the run is the same up to there, so the keys land inside the wait.
    std::int64_t shown_at = 0;
    {
        Rig rig(round_then({ch('n')}));
        ASSERT_TRUE(rig.run_until(Next::FirstKey));
        const int x = static_cast<int>(rig.state().player_x);
        const int y = static_cast<int>(rig.state().player_y);
        rig.pc.fill_box(x, y - 2, x + 1, y - 1, 3);
        rig.back_to_square();
        rig.press(keys::kUp);
        ASSERT_TRUE(rig.run_until(Next::ScoreScreen));
        shown_at = rig.host.now_ns();
    }
    Script script;
    script.key(ch('a')).setup("1", "0", "1");
    std::vector<ScriptEvent> events = script.events();
    events.push_back(ScriptEvent{shown_at + 2'500'000, ch('y'), false});  // 2500 of the 5000 counts
    events.push_back(ScriptEvent{shown_at + 4'999'500, ch('y'), false});  // during the last count
    events.push_back(ScriptEvent{kLater, ch('n'), false});
    Rig replay(Script::of(std::move(events)));
    EXPECT_EQ(play_crashing_round(replay).reason, EndReason::Normal);
}

}  // namespace
}  // namespace warptrail
