// SPDX-License-Identifier: MIT
#include "server/core/game_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "text/printable.h"

namespace warptrail::server {
namespace {

using ::testing::HasSubstr;

// Both ends are held to 1..5: 0.5 gives level 1 and 9.0 gives level 5. Between them the table fits
// whole counts of skill x 20: 1.01 gives 20.2, still the 20 of level 1, while 2.5 gives 50, past
// the 40 of level 2, so level 3.
TEST(SkillLevel, GroupsAFractionalSkillWithTheNearestLevelNotHarder) {
    struct Case final {
        float skill;
        int level;
    };
    // 1.05 x 20 is 21 in float (20.999... in double): one count more than level 1's pace, so level 2.
    const Case cases[] = {{1.0f, 1},  {1.01f, 1}, {1.05f, 2}, {2.0f, 2}, {2.5f, 3},
                          {3.04f, 3}, {4.96f, 5}, {5.0f, 5},  {0.5f, 1}, {9.0f, 5}};
    for (const Case& c : cases) EXPECT_EQ(skill_level(c.skill), c.level) << "skill " << c.skill;
}

// Two conditions must hold together, so each refusal below breaks just one of them: first the
// crash is missing, then the count length differs.
TEST(IsRanked, OnlyCrashedRoundsAtTheStandardCount) {
    VerifiedGame game;
    game.count_us = kRankedCountUs;
    VerifiedRound crashed;
    crashed.crash_ms = 5000;
    VerifiedRound unfinished;
    EXPECT_TRUE(is_ranked(game, crashed));
    EXPECT_FALSE(is_ranked(game, unfinished));
    // The count length belongs to the game and not to the round, so the same crashed round loses
    // its rank when only this changes.
    game.count_us = 2000;
    EXPECT_FALSE(is_ranked(game, crashed));
}

TEST(DigestOf, IsLowerCaseHexSha256) {
    EXPECT_EQ(digest_of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digest_of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// A results document as the verifier writes it, with one field replaced where a case says so.
std::string document(const std::string& round_fields = R"("score": 140, "targets": 3)",
                     const std::string& end = R"("normal")", const std::string& version = "1",
                     const std::string& recording = R"({"format": 2, "clock": "10:00:00.00", "count_us": 1000,
                       "end_ms": 61234, "canonical": "# warptrail recording: --format 2\n0 a\n"})") {
    return R"({"version": )" + version + R"(, "rounds": [
        {"start_ms": 4520, "crash_ms": 15870, "skill": 2.5, "background": 1, "palette": 0, )" +
           round_fields + R"(, "steps": 412, "new_best": true, "initials": "A\u263a<"},
        {"start_ms": 17000, "crash_ms": null, "skill": 3, "background": 1, "palette": 0, "score": 0,
         "targets": 0, "steps": 9, "new_best": false, "initials": null}],
      "end": )" +
           end + R"(, "message": null, "recording": )" + recording + "}";
}

// The identity follows what the replay proved: the same play re-encoded keeps it, any proved fact changes it.
TEST(IdentityOf, IsThePlayNotTheRecording) {
    VerifiedGame played;
    played.clock = "10:00:00.00";
    played.count_us = kRankedCountUs;
    played.format = 2;
    played.end = "script";
    played.end_ms = 9000;
    played.canonical = "# warptrail recording: --format 2\n1000 a\n";
    VerifiedRound first;
    first.start_ms = 4000;
    first.crash_ms = 6000;
    first.skill = 2.5f;
    first.background = 1.0f;
    // 140.1 has no exact float, which suits the case below that moves the score by a single float
    // step: an identity made from a rounded score would miss it.
    first.score = 140.1f;
    first.targets = 3;
    first.steps = 40;
    first.new_best = true;
    first.initials = "ABC";
    // crash_ms stays unset, which is what makes this round unfinished. The table needs one such
    // round: its steps may change freely, but giving it a crash time makes another play.
    VerifiedRound unfinished;
    unfinished.start_ms = 8000;
    unfinished.score = 3.0f;
    played.rounds = {first, unfinished};
    const std::string identity = identity_of(played);
    EXPECT_EQ(identity.size(), 64u);

    struct Case final {
        const char* change;
        // A lambda without captures converts to this plain function pointer, so a row can change
        // only the game it is handed.
        void (*apply)(VerifiedGame&);
        bool same;
    };
    // Skill 2.5 and 2.55 both fall in level 3, yet the identity must differ: it has to follow the
    // skill itself, not its level.
    const Case cases[] = {
        {"another format", [](VerifiedGame& g) { g.format = 1; }, true},
        {"another canonical text", [](VerifiedGame& g) { g.canonical += "1001 b\n"; }, true},
        {"an end line later", [](VerifiedGame& g) { g.end_ms += 1; }, true},
        {"another end", [](VerifiedGame& g) { g.end = "normal"; }, true},
        {"the unfinished round went on", [](VerifiedGame& g) { g.rounds[1].steps = 9; }, true},
        {"other initials typed", [](VerifiedGame& g) { g.rounds[0].initials = "XYZ"; }, true},
        {"another start clock", [](VerifiedGame& g) { g.clock = "10:00:00.01"; }, false},
        {"another count length", [](VerifiedGame& g) { g.count_us = 2000; }, false},
        {"a crash a moment later", [](VerifiedGame& g) { g.rounds[0].crash_ms = 6001; }, false},
        {"another skill", [](VerifiedGame& g) { g.rounds[0].skill = 2.55f; }, false},
        {"a score a float step higher",
         [](VerifiedGame& g) { g.rounds[0].score = std::nextafter(140.1f, 200.0f); }, false},
        {"one target more", [](VerifiedGame& g) { g.rounds[0].targets = 4; }, false},
        {"not a new best", [](VerifiedGame& g) { g.rounds[0].new_best = false; }, false},
        {"the last round finished", [](VerifiedGame& g) { g.rounds[1].crash_ms = 9000; }, false},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy. If changes piled up, every row after the first one
        // that alters the identity would differ too.
        VerifiedGame changed = played;
        c.apply(changed);
        EXPECT_EQ(identity_of(changed) == identity, c.same) << c.change;
    }
}

TEST(ParseVerifierOutput, ReadsEveryField) {
    std::string error;
    std::optional<VerifiedGame> game = parse_verifier_output(document(), error);
    // Fatal, as is the size check after it, because the lines below dereference the game and index
    // both rounds.
    ASSERT_TRUE(game) << error;
    ASSERT_EQ(game->rounds.size(), 2u);
    const VerifiedRound& first = game->rounds[0];
    EXPECT_EQ(first.start_ms, 4520);
    EXPECT_EQ(first.crash_ms, 15870);
    // 2.5, like the 1 and 140 below, is exact in a float, so plain equality is right here.
    EXPECT_EQ(first.skill, 2.5f);
    EXPECT_EQ(first.background, 1.0f);
    EXPECT_EQ(first.score, 140.0f);
    EXPECT_EQ(first.targets, 3);
    EXPECT_EQ(first.steps, 412);
    EXPECT_TRUE(first.new_best);
    EXPECT_EQ(first.initials, "A\u263a<");
    // A JSON null stays distinguishable here as nullopt, whereas the null message further down is
    // read as an empty string.
    EXPECT_EQ(game->rounds[1].crash_ms, std::nullopt);
    EXPECT_EQ(game->rounds[1].initials, std::nullopt);
    EXPECT_EQ(game->end, "normal");
    EXPECT_EQ(game->message, "");
    EXPECT_EQ(game->format, 2);
    EXPECT_EQ(game->clock, "10:00:00.00");
    EXPECT_EQ(game->count_us, 1000);
    EXPECT_EQ(game->end_ms, 61234);
    EXPECT_EQ(game->canonical, "# warptrail recording: --format 2\n0 a\n");
}

TEST(ParseVerifierOutput, RefusesWhatTheVerifierDoesNotWrite) {
    struct Case final {
        const char* what;
        std::string json;
        const char* reason;
    };
    // Each row spoils one thing in an otherwise good document. 1e39 is a valid double but above
    // the largest float, about 3.4e38, so it must be caught when narrowing. The byte \xff can
    // never occur in UTF-8, so that text already fails as JSON, before any field is looked at.
    const Case cases[] = {
        {"not JSON", "Segmentation fault", "not JSON"},
        {"torn", document().substr(0, 100), "not JSON"},
        {"an array", "[1, 2]", "not a JSON object"},
        {"another version", document(R"("score": 140, "targets": 3)", R"("normal")", "2"), "\"version\""},
        {"a score as text", document(R"("score": "140", "targets": 3)"), "\"score\" is not a number"},
        {"a score beyond a float", document(R"("score": 1e39, "targets": 3)"), "\"score\" is out of range"},
        {"fractional targets", document(R"("score": 140, "targets": 3.5)"), "\"targets\" is not a whole"},
        {"negative targets", document(R"("score": 140, "targets": -1)"), "\"targets\" is negative"},
        {"a missing field", document(R"("score": 140)"), "\"targets\" is missing"},
        {"an unknown end", document(R"("score": 140, "targets": 3)", R"("exploded")"), "\"end\""},
        {"an end as a number", document(R"("score": 140, "targets": 3)", "0"), "\"end\" is not a string"},
        {"no recording", document(R"("score": 140, "targets": 3)", R"("normal")", "1", "null"),
         "\"recording\" is not an object"},
        {"an empty canonical text",
         document(R"("score": 140, "targets": 3)", R"("normal")", "1",
                  R"({"format": 2, "clock": "10:00:00.00", "count_us": 1000,
                                                 "end_ms": 1, "canonical": ""})"),
         "\"canonical\" is empty"},
        {"bad UTF-8", document(std::string(R"("score": 140, "targets": 3, "x": ")") + "\xff\""), "not JSON"},
    };
    for (const Case& c : cases) {
        // Declared inside the loop, so a reason left by an earlier case cannot satisfy the check
        // of a later one.
        std::string error;
        EXPECT_FALSE(parse_verifier_output(c.json, error)) << c.what;
        EXPECT_THAT(error, HasSubstr(c.reason)) << c.what;
    }
}

TEST(PlainLine, KeepsOnePrintableLine) {
    struct Case final {
        std::string text;
        std::size_t max_bytes;
        std::string line;
    };
    // Control characters vanish but the printable rest of an escape sequence stays, hence "[31m";
    // a tab becomes a space. Each byte of a broken sequence turns into its own replacement
    // character: three for \xed\xa0\x80, two for \xc0\xaf. The limit counts bytes but never splits
    // a character: of three two-byte letters, 5 bytes hold two, which is 4 bytes.
    const Case cases[] = {
        {"refused: line 3\nsecond line", 300, "refused: line 3"},
        {"bad\x1b[31m\x01 line\r\n", 300, "bad[31m line"},
        {"tab\there", 300, "tab here"},
        {"c1 \xc2\x85 gone, \xe2\x98\xba kept", 300, "c1  gone, \xe2\x98\xba kept"},
        {"broken \xff \xc3 \xed\xa0\x80 \xc0\xaf", 300,
         "broken \xef\xbf\xbd \xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd"},
        {"\xc3\xa9\xc3\xa9\xc3\xa9", 5, "\xc3\xa9\xc3\xa9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(printable(c.text, kFirstLine.at_most(c.max_bytes)), c.line) << c.text;
}

}  // namespace
}  // namespace warptrail::server
