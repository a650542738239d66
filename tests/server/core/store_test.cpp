// SPDX-License-Identifier: MIT
// The board's store, through its interface: the same cases for every kind of store (a table of makers), and
// the SQLite file's own cases (schema versions, a full disk, a held write lock).
#include "server/core/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "server/core/seed_board.h"
#include "server/core/sql_store.h"
#include "support/scratch_dir.h"
#ifdef WARPTRAIL_TEST_POSTGRES
#include "support/postgres.h"
#endif

namespace warptrail::server {
namespace {

using ::testing::HasSubstr;

// Runs each kind of store through one set of cases, StoreTest, fed from the kStores table, then
// checks what belongs to one kind alone: reading a store's location, migration, a full disk, a
// held lock, an outage. Tests build games with make_game, whose label decides whether two games
// count as the same, add them, and read them back through board, places and game. Times are fixed
// around kNow, so the edges of the periods are known. Several handles opened on one store play the
// servers that share it.
constexpr std::int64_t kDayMs = 24 * 60 * 60 * 1000;
constexpr std::int64_t kNow = 1'797'501'600'000;  // 2026-12-17 10:00:00 UTC
// Midnight UTC of the day of kNow, ten hours before it. The day's board starts here: a game at
// kToday is on it, one at kToday - 1 is not.
constexpr std::int64_t kToday = kNow - 10 * 60 * 60 * 1000;

// The constructor is not explicit, so tests can write rounds as nested braces: {{100.0f}, {50.0f,
// 3.0f, false}} is two rounds. The defaults describe a crashed round, which is ranked when the
// game has the default count.
struct RoundPlan final {
    RoundPlan(float score_, float skill_ = 3.0f, bool crashed_ = true, bool new_best_ = false,
              std::optional<std::string> initials_ = std::nullopt)
        : score(score_),
          skill(skill_),
          crashed(crashed_),
          new_best(new_best_),
          initials(std::move(initials_)) {}
    float score = 0.0f;
    float skill = 3.0f;
    // Without a crash the round gets no crash_ms, and it stays off the boards whatever its score.
    bool crashed = true;
    // Set apart from the initials, so that a test can make a new best at which nothing was typed.
    bool new_best = false;
    std::optional<std::string> initials;
};

NewGame make_game(const std::string& label, std::vector<RoundPlan> rounds, std::int64_t submitted_unix_ms,
                  std::string name = "", std::int64_t count_us = kRankedCountUs) {
    NewGame made;
    made.name = std::move(name);
    made.submitted_unix_ms = submitted_unix_ms;
    VerifiedGame& game = made.game;
    game.format = 2;
    game.clock = "10:00:00.00";
    game.count_us = count_us;
    game.end = "script";
    // Each label its own play (the store keeps one game per play): its rounds start at a moment of its own.
    std::int64_t at_ms = 4000 + static_cast<std::int64_t>(std::hash<std::string>()(label) % 1'000'000);
    for (const RoundPlan& plan : rounds) {
        VerifiedRound round;
        round.start_ms = at_ms;
        if (plan.crashed) round.crash_ms = at_ms + 1000;
        round.skill = plan.skill;
        round.background = 1.0f;
        round.score = plan.score;
        round.targets = static_cast<int>(plan.score) / 10;
        round.steps = 40;
        round.new_best = plan.new_best;
        round.initials = plan.initials;
        game.rounds.push_back(round);
        at_ms += 5000;
    }
    game.end_ms = at_ms;
    game.canonical = "# warptrail recording: --format 2 --clock 10:00:00.00 --count-us " +
                     std::to_string(count_us) + "\n# " + label + "\n";
    made.digest = digest_of(game.canonical);
    return made;
}

// The slow reference: every entry of a board read from its rows in order (its pages), where the store gives
// places and sizes from its counts of the scores.
std::vector<BoardEntry> every_entry(ScoreStore& store, Period period, std::int64_t now_unix_ms) {
    std::vector<BoardEntry> entries;
    for (;;) {
        std::vector<BoardEntry> page =
            store.board({period, std::nullopt, 100, now_unix_ms, static_cast<std::int64_t>(entries.size())});
        entries.insert(entries.end(), page.begin(), page.end());
        if (page.size() < 100) return entries;
    }
}

// Every ranked round's places, and every board's size (each level and all), as the rows give them.
void expect_counts_match_rows(ScoreStore& store, std::int64_t now_unix_ms, const std::string& when) {
    SCOPED_TRACE(when);
    std::map<std::pair<std::int64_t, int>, Places> expected;
    for (Period period : {Period::Day, Period::Week, Period::All}) {
        const std::vector<BoardEntry> entries = every_entry(store, period, now_unix_ms);
        const std::string name = period == Period::Day ? "day" : period == Period::Week ? "week" : "all";
        EXPECT_EQ(store.board_size({period, std::nullopt, 20, now_unix_ms}),
                  static_cast<std::int64_t>(entries.size()))
            << name;
        for (int level = 1; level <= 5; ++level)
            EXPECT_EQ(store.board_size({period, level, 20, now_unix_ms}),
                      std::count_if(entries.begin(), entries.end(),
                                    [&](const BoardEntry& entry) { return entry.level == level; }))
                << name << " level " << level;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            Places& places = expected[{entries[i].game_id, entries[i].round}];
            (period == Period::Day    ? places.day
             : period == Period::Week ? places.week
                                      : places.all) = static_cast<int>(i) + 1;
        }
    }
    for (const auto& [entry, places] : expected) {
        const std::optional<Places> counted = store.places(entry.first, entry.second, now_unix_ms);
        ASSERT_TRUE(counted) << "game " << entry.first;
        EXPECT_EQ(counted->day, places.day) << "game " << entry.first;
        EXPECT_EQ(counted->week, places.week) << "game " << entry.first;
        EXPECT_EQ(counted->all, places.all) << "game " << entry.first;
    }
}

constexpr std::int64_t kLate = kNow + 5 * 60 * 60 * 1000;  // 15:00 UTC

// Games of equal and different scores, of several levels, sent on either side of a UTC midnight and of the
// week's start (the 7 x 24 h before kNow), some at the same moment (ties by game, then round).
std::vector<NewGame> games_around_the_boundaries() {
    struct Sent final {
        float score;
        float skill;
        std::int64_t at_ms;
    };
    const Sent sent[] = {
        {50.0f, 3.0f, kNow},
        {50.0f, 3.0f, kNow},
        {50.0f, 1.0f, kNow - 1},
        {80.0f, 5.0f, kNow},
        {50.0f, 3.0f, kToday},
        {50.0f, 2.0f, kToday - 1},
        {80.0f, 3.0f, kToday - 1},
        {20.0f, 4.0f, kNow - 3 * kDayMs},
        {50.0f, 3.0f, kNow - 7 * kDayMs},
        {50.0f, 3.0f, kNow - 7 * kDayMs - 1},
        {90.0f, 2.0f, kNow - 7 * kDayMs + 1},
        {50.0f, 5.0f, kToday - 7 * kDayMs},
        {50.0f, 3.0f, kToday - 7 * kDayMs - 1},
        {10.0f, 1.0f, kNow - 30 * kDayMs},
        // In the later half of the week's first day (read at kLate): its rows counted from the week's start.
        {60.0f, 4.0f, kLate - 7 * kDayMs},
        {60.0f, 2.0f, kLate - 7 * kDayMs - 1},
        {90.0f, 3.0f, kLate - 7 * kDayMs + 1},
        {50.0f, 3.0f, kNow + kDayMs},
    };
    std::vector<NewGame> games;
    int n = 0;
    for (const Sent& game : sent) {
        const std::string label = "bound " + std::to_string(n++);
        // Every other game has an unranked round before its ranked one.
        std::vector<RoundPlan> rounds;
        if (n % 2 == 0) rounds.emplace_back(game.score - 5.0f, game.skill);
        rounds.emplace_back(game.score, game.skill);
        games.push_back(make_game(label, rounds, game.at_ms));
    }
    return games;
}

// The moments the boards are read at: on and about each boundary of the games above.
constexpr std::int64_t kReadAt[] = {
    kLate,
    kLate + 1,
    kLate - 1,
    kNow,
    kNow - 1,
    kNow + 1,
    kToday,
    kToday - 1,
    kToday + kDayMs,
    kNow + 2 * kDayMs,
    kNow - 3 * kDayMs,
    kNow + 7 * kDayMs,
    kNow + 30 * kDayMs,
};

void expect_counts_match_rows_at_every_moment(ScoreStore& store, const std::string& after) {
    for (const std::int64_t now : kReadAt)
        expect_counts_match_rows(store, now, after + ", read at " + std::to_string(now));
}

// One row of the table that StoreTest is run from. The name becomes part of the test names, where
// gtest accepts only letters, digits and underscores.
struct StoreKind final {
    const char* name;
    // Opens the store of a test's scratch folder; called again, another handle on the same store (another
    // server sharing it).
    std::function<std::unique_ptr<ScoreStore>(const ScratchDir&)> open;
};

// gtest finds this through the argument's namespace when it prints a parameter; without it, it
// would print the raw bytes of the struct.
void PrintTo(const StoreKind& kind, std::ostream* out) { *out << kind.name; }

// Every case gets a fresh scratch folder and one open store. Cases that need a second server, or
// the store after a restart, call reopen() for another handle on the same data.
class StoreTest : public ::testing::TestWithParam<StoreKind> {
  protected:
    std::unique_ptr<ScoreStore> reopen() { return GetParam().open(scratch_); }

    // (game, round) of the board's entries, in order.
    std::vector<std::pair<std::int64_t, int>> order(const BoardQuery& query) {
        std::vector<std::pair<std::int64_t, int>> ids;
        for (const BoardEntry& entry : store_->board(query)) ids.emplace_back(entry.game_id, entry.round);
        return ids;
    }

    ScratchDir scratch_{"store"};
    // Must stay declared after scratch_: its initializer calls reopen(), which uses the folder.
    // Members are destroyed in reverse order, so the store is also closed before the folder object
    // goes.
    std::unique_ptr<ScoreStore> store_ = reopen();
};

// The first round has a crash time and initials, the second has neither, so both a value and its
// absence must survive storage. The initials mix a character outside ASCII with ones that HTML
// escapes, and must come back unescaped. Fractions such as 2.5 and 0.75 are exact in binary, so
// plain equality is enough.
TEST_P(StoreTest, KeepsTheGameAsTheReplayProducedIt) {
    NewGame made =
        make_game("exact", {{140.0f, 2.5f, true, true, "A\u263a<&\""}, {0.0f, 3.0f, false}}, kNow, "Zoë");
    made.game.rounds[0].palette = 0.75f;
    made.game.message = "Break at the prompt";
    StoredGame stored = store_->add_game(made);
    EXPECT_FALSE(stored.existed);
    std::optional<GameRecord> record = store_->game(stored.id);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->id, stored.id);
    EXPECT_EQ(record->name, "Zoë");
    EXPECT_EQ(record->submitted_unix_ms, kNow);
    const VerifiedGame& game = record->game;
    EXPECT_EQ(game.canonical, made.game.canonical);
    EXPECT_EQ(game.format, 2);
    EXPECT_EQ(game.clock, "10:00:00.00");
    EXPECT_EQ(game.count_us, 1000);
    EXPECT_EQ(game.end_ms, made.game.end_ms);
    EXPECT_EQ(game.end, "script");
    EXPECT_EQ(game.message, "Break at the prompt");
    ASSERT_EQ(game.rounds.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const VerifiedRound& want = made.game.rounds[i];
        const VerifiedRound& got = game.rounds[i];
        EXPECT_EQ(got.start_ms, want.start_ms);
        // Compares optionals: a missing crash time must come back missing, not as 0.
        EXPECT_EQ(got.crash_ms, want.crash_ms);
        EXPECT_EQ(got.skill, want.skill);
        EXPECT_EQ(got.background, want.background);
        EXPECT_EQ(got.palette, want.palette);
        EXPECT_EQ(got.score, want.score);
        EXPECT_EQ(got.targets, want.targets);
        EXPECT_EQ(got.steps, want.steps);
        EXPECT_EQ(got.new_best, want.new_best);
        EXPECT_EQ(got.initials, want.initials);
    }
    EXPECT_FALSE(store_->game(stored.id + 1));
    EXPECT_TRUE(store_->healthy());
}

// The second submission has another name and a later time but the same digest, so it gets the
// first one's id and changes nothing that is stored.
TEST_P(StoreTest, StoresTheSameGameOnce) {
    StoredGame first = store_->add_game(make_game("twice", {{100.0f}}, kNow, "first"));
    StoredGame second = store_->add_game(make_game("twice", {{100.0f}}, kNow + 5, "second"));
    EXPECT_EQ(second.id, first.id);
    EXPECT_TRUE(second.existed);
    EXPECT_EQ(store_->game(first.id)->name, "first");
    EXPECT_EQ(store_->board({Period::All, std::nullopt, 100, kNow}).size(), 1u);
}

// Every add of one game answered the same id, and one of them wrote it.
void expect_stored_once(const std::vector<StoredGame>& results) {
    int written = 0;
    for (const StoredGame& result : results) {
        EXPECT_EQ(result.id, results[0].id);
        written += result.existed ? 0 : 1;
    }
    EXPECT_EQ(written, 1);
}

// One play, one game: the same play written another way (another format, a comment, an end line later) is the
// game stored, not a new one; a play that differs in anything its replay proved is a game of its own.
NewGame reencoded(NewGame game, const std::string& how) {
    game.game.format = 1;
    game.game.end_ms += 1;
    game.game.canonical += "# " + how + "\n";
    game.digest = digest_of(game.game.canonical);
    return game;
}

TEST_P(StoreTest, KeepsOnePlayOnceHoweverItsRecordingIsWritten) {
    const NewGame played =
        make_game("play", {{120.0f, 2.0f, true, true, "ABC"}, {5.0f, 3.0f, false}}, kNow, "P1");
    const StoredGame first = store_->add_game(played);
    const StoredGame again = store_->add_game(reencoded(played, "written again"));
    EXPECT_TRUE(again.existed);
    EXPECT_EQ(again.id, first.id);
    EXPECT_EQ(store_->game(first.id)->game.canonical, played.game.canonical) << "the first stays as it was";
    NewGame better = reencoded(played, "another play");
    better.game.rounds[0].score = 130.0f;
    EXPECT_FALSE(store_->add_game(better).existed);
    EXPECT_EQ(store_->board({Period::All, std::nullopt, 100, kNow}).size(), 2u);
}

TEST_P(StoreTest, StoresOnePlayOnceWhenManyServersAddItsCopiesAtOnce) {
    constexpr int kThreads = 8;
    std::vector<std::unique_ptr<ScoreStore>> servers;
    for (int i = 0; i < kThreads; ++i) servers.push_back(reopen());
    const NewGame played = make_game("copies", {{50.0f}}, kNow);
    std::vector<StoredGame> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            results[static_cast<std::size_t>(i)] = servers[static_cast<std::size_t>(i)]->add_game(
                reencoded(played, "copy " + std::to_string(i)));
        });
    for (auto& thread : threads) thread.join();
    expect_stored_once(results);
}

TEST_P(StoreTest, CountsTheBytesOfTheStoredRecordings) {
    EXPECT_EQ(store_->recording_bytes(), 0u);
    const NewGame first = make_game("first \u263a", {{100.0f}}, kNow, "a");
    const NewGame second = make_game("second", {{90.0f}}, kNow, "b");
    store_->add_game(first);
    const StoredGame stored = store_->add_game(second);
    store_->add_game(first);  // stored once
    EXPECT_EQ(store_->recording_bytes(), first.game.canonical.size() + second.game.canonical.size());
    store_->remove_game(stored.id);
    EXPECT_EQ(store_->recording_bytes(), first.game.canonical.size());
}

TEST_P(StoreTest, StoresTheSameGameOnceWhenManyServersAddItAtOnce) {
    constexpr int kThreads = 8;
    std::vector<std::unique_ptr<ScoreStore>> servers;
    for (int i = 0; i < kThreads / 2; ++i) servers.push_back(reopen());
    std::vector<StoredGame> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            // Half on one handle (threads of one server), half each on its own (other servers).
            ScoreStore& store = i % 2 == 0 ? *store_ : *servers[static_cast<std::size_t>(i / 2)];
            results[static_cast<std::size_t>(i)] = store.add_game(make_game("race", {{50.0f}}, kNow));
        });
    for (auto& thread : threads) thread.join();
    expect_stored_once(results);
}

// One play, one entry: a game stands on the boards with its best round (the earliest of equal ones); its
// other rounds stay with the game.
TEST_P(StoreTest, BoardIsEachGamesBestRoundBestFirstThenEarlierSubmissionThenGame) {
    std::int64_t a = store_->add_game(make_game("a", {{100.0f}, {300.0f}}, kNow - 3000)).id;
    std::int64_t b = store_->add_game(make_game("b", {{300.0f}, {300.0f}}, kNow - 3000)).id;
    std::int64_t c = store_->add_game(make_game("c", {{300.0f}}, kNow - 4000)).id;
    std::int64_t d = store_->add_game(make_game("d", {{200.5f}}, kNow - 1000)).id;
    using Entries = std::vector<std::pair<std::int64_t, int>>;
    EXPECT_EQ(order({Period::All, std::nullopt, 20, kNow}), (Entries{{c, 0}, {a, 1}, {b, 0}, {d, 0}}));
    EXPECT_EQ(store_->game(a)->game.rounds.size(), 2u) << "the other round is kept";
    EXPECT_FALSE(store_->places(a, 0, kNow)) << "and is on no board";
    std::vector<BoardEntry> top = store_->board({Period::All, std::nullopt, 2, kNow});
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].score, 300.0f);
    EXPECT_EQ(top[0].submitted_unix_ms, kNow - 4000);
    EXPECT_EQ(top[0].level, 3);
    EXPECT_EQ(top[0].skill, 3.0f);
}

// The rounds that must not show have the highest scores, so either would take first place if let
// in: 900 belongs to a round without a crash, and 800 to a game with a count of 2000 instead of
// kRankedCountUs.
TEST_P(StoreTest, BoardHoldsRankedRoundsOnly) {
    std::int64_t ranked = store_->add_game(make_game("ranked", {{100.0f}, {900.0f, 3.0f, false}}, kNow)).id;
    store_->add_game(make_game("slow count", {{800.0f}}, kNow, "", 2000));
    EXPECT_EQ(order({Period::All, std::nullopt, 20, kNow}),
              (std::vector<std::pair<std::int64_t, int>>{{ranked, 0}}));
}

// Scores rise with age, so a game let into a period where it does not belong would head that
// board. The day starts at midnight UTC, while the week is a sliding one of seven times 24 hours:
// 1 ms inside that edge counts, 1 ms beyond it does not.
TEST_P(StoreTest, BoardKeepsToItsPeriodLevelAndLimit) {
    std::int64_t today = store_->add_game(make_game("today", {{10.0f, 1.0f}}, kToday)).id;
    std::int64_t yesterday = store_->add_game(make_game("yesterday", {{20.0f, 2.5f}}, kToday - 1)).id;
    std::int64_t six_days =
        store_->add_game(make_game("six days", {{30.0f, 5.0f}}, kNow - 7 * kDayMs + 1)).id;
    std::int64_t week_ago = store_->add_game(make_game("a week", {{40.0f, 1.05f}}, kNow - 7 * kDayMs - 1)).id;
    using Entries = std::vector<std::pair<std::int64_t, int>>;
    EXPECT_EQ(order({Period::Day, std::nullopt, 20, kNow}), (Entries{{today, 0}}));
    EXPECT_EQ(order({Period::Week, std::nullopt, 20, kNow}),
              (Entries{{six_days, 0}, {yesterday, 0}, {today, 0}}));
    EXPECT_EQ(order({Period::All, std::nullopt, 20, kNow}),
              (Entries{{week_ago, 0}, {six_days, 0}, {yesterday, 0}, {today, 0}}));
    EXPECT_EQ(order({Period::All, std::nullopt, 2, kNow}), (Entries{{week_ago, 0}, {six_days, 0}}));
    // A level takes in the skills above the level before it, up to its own number: 1.0 is level 1,
    // 1.05 is already level 2, 2.5 is level 3 and 5.0 is level 5.
    EXPECT_EQ(order({Period::All, 1, 20, kNow}), (Entries{{today, 0}}));
    EXPECT_EQ(order({Period::All, 2, 20, kNow}), (Entries{{week_ago, 0}}));   // 1.05 counts for level 2
    EXPECT_EQ(order({Period::All, 3, 20, kNow}), (Entries{{yesterday, 0}}));  // 2.5 for level 3
    EXPECT_EQ(order({Period::Week, 5, 20, kNow}), (Entries{{six_days, 0}}));
    // Period and level apply together: the only level 3 game is yesterday's, so nothing is left.
    EXPECT_EQ(order({Period::Day, 3, 20, kNow}), Entries{});
}

// The board's pages: an offset walks on from where the page before stopped, and the size counts the board.
TEST_P(StoreTest, BoardPagesThroughEveryEntryAndCountsThem) {
    SeedPlan plan;
    plan.games = 130;
    plan.now_unix_ms = kNow;
    plan.span_days = 10;
    ASSERT_EQ(seed_board(*store_, plan), 130);
    for (const std::optional<int> level : {std::optional<int>(), std::optional<int>(3)}) {
        for (Period period : {Period::Day, Period::Week, Period::All}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(period)) + " level " +
                         std::to_string(level.value_or(0)));
            BoardQuery query{period, level, 100, kNow};
            std::vector<std::pair<std::int64_t, int>> whole = order(query);
            query.offset = 100;
            for (const auto& entry : order(query)) whole.push_back(entry);
            // Paged by 7: the same entries in the same order, none twice, none left out.
            std::vector<std::pair<std::int64_t, int>> paged;
            for (query.offset = 0, query.limit = 7;; query.offset += 7) {
                const auto page = order(query);
                paged.insert(paged.end(), page.begin(), page.end());
                if (page.size() < 7) break;
            }
            EXPECT_EQ(paged, whole);
            EXPECT_EQ(store_->board_size(query), static_cast<std::int64_t>(whole.size()));
            if (period == Period::All && !level) {
                EXPECT_EQ(whole.size(), 130u);
            }
        }
    }
    EXPECT_TRUE(store_->board({Period::All, std::nullopt, 20, kNow, 130}).empty());
    // Held to the contract: a negative offset is none.
    EXPECT_EQ(store_->board({Period::All, std::nullopt, 5, kNow, -3}).size(), 5u);
}

// A player's games: those sent under the name's key, oldest first, each with its ranked round's score; the
// newest when there are more than asked; the board's entries carry the name for their link.
TEST_P(StoreTest, KeepsAPlayersGamesByTheirNameKey) {
    const auto named = [](NewGame game, const std::string& key) {
        game.name_key = key;
        return game;
    };
    const std::int64_t first =
        store_->add_game(named(make_game("p1", {{30.0f}, {50.0f}}, kToday, "Zo\u00eb"), "zo\u00eb")).id;
    const std::int64_t slow =
        store_->add_game(named(make_game("p2", {{90.0f}}, kToday + 1, "ZO\u00cb", 2000), "zo\u00eb")).id;
    const std::int64_t last =
        store_->add_game(named(make_game("p3", {{70.0f, 5.0f}}, kToday + 2, "zoë"), "zo\u00eb")).id;
    store_->add_game(named(make_game("other", {{99.0f}}, kToday, "Zoe"), "zoe"));
    const std::vector<PlayerGame> games = store_->player_games("zo\u00eb", 10);
    ASSERT_EQ(games.size(), 3u);
    EXPECT_EQ(games[0].game_id, first);
    EXPECT_EQ(games[0].score, 50.0f);
    EXPECT_EQ(games[0].name, "Zo\u00eb");
    EXPECT_EQ(games[1].game_id, slow);
    EXPECT_FALSE(games[1].score) << "not ranked: another count length";
    EXPECT_EQ(games[2].game_id, last);
    EXPECT_EQ(games[2].score, 70.0f);
    EXPECT_EQ(games[2].level, 5);
    const std::vector<PlayerGame> newest = store_->player_games("zo\u00eb", 2);
    ASSERT_EQ(newest.size(), 2u);
    EXPECT_EQ(newest[0].game_id, slow);
    EXPECT_TRUE(store_->player_games("nobody", 10).empty());
    const std::vector<BoardEntry> board = store_->board({Period::All, std::nullopt, 20, kNow});
    ASSERT_EQ(board.size(), 3u);
    EXPECT_EQ(board[1].name, "zoë");
    store_->blank_names(last);
    EXPECT_EQ(store_->board({Period::All, std::nullopt, 20, kNow})[1].name, "");
}

TEST_P(StoreTest, ANameIsClaimedOnceAndReleased) {
    EXPECT_EQ(store_->claim_name("ann", "hash-1", kNow), NameClaim::Claimed);
    EXPECT_EQ(store_->claim_name("ann", "hash-1", kNow), NameClaim::Held);
    EXPECT_EQ(store_->claim_name("ann", "hash-2", kNow), NameClaim::Taken);
    EXPECT_EQ(store_->claim_name("bob", "hash-2", kNow), NameClaim::Claimed);
    EXPECT_EQ(reopen()->claim_name("ann", "hash-2", kNow), NameClaim::Taken) << "kept on the board";
    EXPECT_FALSE(store_->release_name("ann", "hash-2")) << "only its own token's claim";
    EXPECT_TRUE(store_->release_name("ann", "hash-1"));
    EXPECT_FALSE(store_->release_name("ann"));
    EXPECT_EQ(store_->claim_name("ann", "hash-2", kNow), NameClaim::Claimed);
    EXPECT_TRUE(store_->release_name("bob"));
    EXPECT_EQ(store_->claim_name("bob", "hash-3", kNow), NameClaim::Claimed);
}

TEST_P(StoreTest, ShowsTheInitialsOfANewBestElseTheName) {
    const RoundPlan rounds[] = {{40.0f, 3.0f, true, true, "<&\"\u2591"},  // typed at a new best
                                {30.0f, 3.0f, true, false, std::nullopt},
                                {20.0f, 3.0f, true, true, ""},  // Enter alone at the prompt
                                {10.0f, 3.0f, true, true, std::nullopt}};
    std::vector<std::int64_t> ids;
    for (const RoundPlan& round : rounds)
        ids.push_back(
            store_->add_game(make_game("initials " + std::to_string(ids.size()), {round}, kNow, "name")).id);
    const std::int64_t id = ids.front();
    std::int64_t nameless = store_->add_game(make_game("nameless", {{5.0f}}, kNow)).id;
    std::vector<BoardEntry> board = store_->board({Period::All, std::nullopt, 20, kNow});
    ASSERT_EQ(board.size(), 5u);
    EXPECT_EQ(board[0].initials, "<&\"\u2591");
    EXPECT_EQ(board[1].initials, "name");
    EXPECT_EQ(board[2].initials, "name");
    EXPECT_EQ(board[3].initials, "name");
    EXPECT_EQ(board[4].game_id, nameless);
    EXPECT_EQ(board[4].initials, "");
    EXPECT_EQ(board[0].game_id, id);
}

// Holds places() against board(): each entry at index i must have place i + 1 in that period. The
// two therefore have to break ties in the same way, or equal scores would swap places between
// them.
TEST_P(StoreTest, PlacesAreTheRoundsPositionsOnTheBoards) {
    SeedPlan plan;
    plan.games = 300;
    plan.now_unix_ms = kNow;
    plan.span_days = 10;
    ASSERT_EQ(seed_board(*store_, plan), 300);
    // Seeded scores repeat (0..20000 in tens), so ties are among them.
    std::vector<BoardEntry> all = store_->board({Period::All, std::nullopt, 100, kNow});
    ASSERT_EQ(all.size(), 100u);
    // A limit outside 1..100 is held to it (a negative one must not read as "no limit").
    EXPECT_EQ(store_->board({Period::All, std::nullopt, 1000, kNow}).size(), 100u);
    // A negative limit is raised to the lower bound, so one entry comes back.
    EXPECT_EQ(store_->board({Period::All, std::nullopt, -1, kNow}).size(), 1u);
    for (Period period : {Period::Day, Period::Week, Period::All}) {
        // A board gives at most 100 entries, so the comparison covers the first hundred places of
        // each period.
        std::vector<BoardEntry> board = store_->board({period, std::nullopt, 100, kNow});
        ASSERT_FALSE(board.empty());
        for (std::size_t i = 0; i < board.size(); ++i) {
            std::optional<Places> places = store_->places(board[i].game_id, board[i].round, kNow);
            ASSERT_TRUE(places);
            int place = period == Period::Day    ? places->day
                        : period == Period::Week ? places->week
                                                 : places->all;
            EXPECT_EQ(place, static_cast<int>(i) + 1) << "period " << static_cast<int>(period);
        }
    }
    // Off the day's board: 0 there.
    const BoardEntry& old = all.back();
    // The board is sorted by score, so its last entry may be from any day; the check applies only
    // if that day is over.
    if (old.submitted_unix_ms < kToday) {
        EXPECT_EQ(store_->places(old.game_id, old.round, kNow)->day, 0);
    }
}

TEST_P(StoreTest, PlacesOfTiesAndOfRoundsOffTheBoards) {
    std::int64_t first = store_->add_game(make_game("first", {{100.0f}, {100.0f}}, kNow - 10)).id;
    std::int64_t second =
        store_->add_game(make_game("second", {{100.0f}, {50.0f, 3.0f, false}}, kNow - 10)).id;
    std::int64_t old = store_->add_game(make_game("old", {{90.0f}}, kNow - 8 * kDayMs)).id;
    EXPECT_EQ(store_->places(first, 0, kNow)->all, 1);
    EXPECT_FALSE(store_->places(first, 1, kNow));  // the game's other round: not its entry
    EXPECT_EQ(store_->places(second, 0, kNow)->all, 2);
    std::optional<Places> of_old = store_->places(old, 0, kNow);
    ASSERT_TRUE(of_old);
    EXPECT_EQ(of_old->day, 0);
    EXPECT_EQ(of_old->week, 0);
    EXPECT_EQ(of_old->all, 3);
    EXPECT_FALSE(store_->places(second, 1, kNow));  // not ranked
    EXPECT_FALSE(store_->places(second, 2, kNow));  // no such round
    EXPECT_FALSE(store_->places(old + 1, 0, kNow));
}

// Places and sizes come from counts of the scores the writes keep: they equal the rows' own, on every board,
// after every write that changes the boards.
TEST_P(StoreTest, PlacesAndSizesFromTheCountsAreThoseOfTheRows) {
    const std::vector<NewGame> games = games_around_the_boundaries();
    std::vector<StoredGame> stored = store_->add_games({games.begin(), games.begin() + 8});
    for (auto game = games.begin() + 8; game != games.end(); ++game)
        stored.push_back(store_->add_game(*game));
    expect_counts_match_rows_at_every_moment(*store_, "stored");
    // Written again (existed) and refused plays change nothing.
    EXPECT_TRUE(store_->add_game(games[0]).existed);
    ASSERT_TRUE(store_->remove_game(stored[1].id));
    ASSERT_TRUE(store_->remove_game(stored[9].id));
    EXPECT_TRUE(store_->add_game(games[1]).refused);
    expect_counts_match_rows_at_every_moment(*store_, "removed");
    ASSERT_TRUE(store_->blank_names(stored[2].id));
    expect_counts_match_rows_at_every_moment(*store_, "blanked");
    ASSERT_TRUE(store_->allow_game(stored[1].id));
    EXPECT_FALSE(store_->add_game(games[1]).existed);
    expect_counts_match_rows_at_every_moment(*store_, "allowed and sent again");
}

// Several servers storing games of one score at once, then removing the same games at once (each its own
// handle on the board): no count lost, none taken twice.
TEST_P(StoreTest, CountsStayExactWhenManyServersStoreAndRemoveAtOnce) {
    constexpr int kServers = 4;
    constexpr int kGamesEach = 6;
    std::vector<std::unique_ptr<ScoreStore>> servers;
    for (int i = 0; i < kServers; ++i) servers.push_back(reopen());
    std::vector<std::thread> threads;
    for (int i = 0; i < kServers; ++i)
        threads.emplace_back([&, i] {
            for (int j = 0; j < kGamesEach; ++j)
                servers[i]->add_game(make_game("at once " + std::to_string(i) + " " + std::to_string(j),
                                               {{70.0f, 1.0f + static_cast<float>(j % 3)}}, kNow - j));
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(store_->board_size({Period::All, std::nullopt, 20, kNow}), kServers * kGamesEach);
    expect_counts_match_rows(*store_, kNow, "stored at once");
    // Every server removing the same games at once: each entry taken off once.
    std::vector<std::int64_t> removed;
    for (const BoardEntry& entry : store_->board({Period::All, std::nullopt, 5, kNow}))
        removed.push_back(entry.game_id);
    threads.clear();
    std::atomic<int> removals{0};
    for (int i = 0; i < kServers; ++i)
        threads.emplace_back([&, i] {
            for (const std::int64_t id : removed) {
                try {
                    if (servers[i]->remove_game(id)) ++removals;
                } catch (const std::exception& error) {
                    ADD_FAILURE() << error.what();
                }
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(removals, std::ssize(removed));
    EXPECT_EQ(store_->board_size({Period::All, std::nullopt, 20, kNow}),
              kServers * kGamesEach - std::ssize(removed));
    expect_counts_match_rows(*store_, kNow, "removed at once");
}

TEST_P(StoreTest, RemoveTakesAGameOffEveryBoardAndItsIdIsNotUsedAgain) {
    std::int64_t kept = store_->add_game(make_game("kept", {{10.0f}}, kNow)).id;
    std::int64_t removed = store_->add_game(make_game("removed", {{20.0f}, {30.0f}}, kNow)).id;
    EXPECT_TRUE(store_->remove_game(removed));
    EXPECT_FALSE(store_->remove_game(removed));
    EXPECT_FALSE(store_->game(removed));
    EXPECT_FALSE(store_->places(removed, 0, kNow));
    EXPECT_EQ(order({Period::All, std::nullopt, 20, kNow}),
              (std::vector<std::pair<std::int64_t, int>>{{kept, 0}}));
    std::int64_t next = store_->add_game(make_game("next", {{5.0f}}, kNow)).id;
    EXPECT_GT(next, removed);
    // The removed play is refused when sent again (as it was, or written anew), until the operator allows
    // it: then it is a new entry.
    const NewGame again = make_game("removed", {{20.0f}, {30.0f}}, kNow);
    for (const NewGame& sent : {again, reencoded(again, "written anew")}) {
        const StoredGame refused = store_->add_game(sent);
        EXPECT_TRUE(refused.refused);
        EXPECT_FALSE(refused.existed);
        EXPECT_EQ(refused.id, removed);
    }
    EXPECT_EQ(order({Period::All, std::nullopt, 20, kNow}).size(), 2u) << "nothing stored";
    EXPECT_FALSE(store_->allow_game(kept)) << "not a removed game";
    EXPECT_TRUE(store_->allow_game(removed));
    EXPECT_FALSE(store_->allow_game(removed)) << "allowed already";
    const StoredGame stored = store_->add_game(again);
    EXPECT_FALSE(stored.refused || stored.existed);
    EXPECT_GT(stored.id, next);
}

TEST_P(StoreTest, BlankEmptiesTheInitialsAndNameOfEveryRound) {
    std::int64_t id =
        store_->add_game(make_game("blank", {{40.0f, 3.0f, true, true, "BAD"}, {30.0f}}, kNow, "rude")).id;
    std::int64_t other = store_->add_game(make_game("other", {{20.0f}}, kNow, "fine")).id;
    EXPECT_TRUE(store_->blank_names(id));
    EXPECT_FALSE(store_->blank_names(other + 100));
    std::vector<BoardEntry> board = store_->board({Period::All, std::nullopt, 20, kNow});
    ASSERT_EQ(board.size(), 2u);
    EXPECT_EQ(board[0].initials, "");
    EXPECT_EQ(board[1].initials, "fine");
    std::optional<GameRecord> record = store_->game(id);
    EXPECT_EQ(record->name, "");
    EXPECT_EQ(record->game.rounds[0].initials, "");
    EXPECT_EQ(record->game.rounds[1].initials, std::nullopt);
    EXPECT_EQ(record->game.rounds[0].score, 40.0f);
}

TEST_P(StoreTest, KeepsTheBoardWhenOpenedAgain) {
    std::int64_t id = store_->add_game(make_game("kept", {{70.0f, 2.0f, true, true, "ABC"}}, kNow)).id;
    // Closes the first handle, so that what is read next comes from storage and not from anything
    // held in memory.
    store_.reset();
    std::unique_ptr<ScoreStore> again = reopen();
    std::vector<BoardEntry> board = again->board({Period::All, std::nullopt, 20, kNow});
    ASSERT_EQ(board.size(), 1u);
    EXPECT_EQ(board[0].game_id, id);
    EXPECT_EQ(board[0].initials, "ABC");
    // Skill and initials differ from the first submission, but the label is the same, and the
    // digest recognises the game after reopening.
    EXPECT_TRUE(again->add_game(make_game("kept", {{70.0f}}, kNow)).existed);
}

// Each opener works out its location from the scratch folder alone, so a second call with the same
// folder reaches the same store.
const StoreKind kStores[] = {
    {"sqlite", [](const ScratchDir& dir) { return open_sqlite_store(dir.file("board.sqlite")); }},
#ifdef WARPTRAIL_TEST_POSTGRES
    // A schema of the test's own in the fixture's cluster.
    {"postgres",
     [](const ScratchDir& dir) {
         return open_postgres_store(testing::schema_url(testing::shared_cluster_url(), dir.string()));
     }},
#endif
};
// Names the cases by their kind, giving StoreTest.StoresTheSameGameOnce/sqlite in place of a bare
// index.
INSTANTIATE_TEST_SUITE_P(Stores, StoreTest, ::testing::ValuesIn(kStores),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A bare path and the sqlite: prefix lead to the same kind, and the prefix is not part of the
// target. With nothing left after the prefix, or nothing given at all, the location is refused.
TEST(StoreLocation, ReadsEachFormOfDb) {
    struct Case {
        const char* given;
        std::optional<StoreLocation::Kind> kind;  // none: refused
        const char* target_or_error;              // the target, or a part of the error
    };
    const Case cases[] = {
        {"/var/lib/board.db", StoreLocation::Kind::Sqlite, "/var/lib/board.db"},
        {"board.db", StoreLocation::Kind::Sqlite, "board.db"},
        {"sqlite:/tmp/x.db", StoreLocation::Kind::Sqlite, "/tmp/x.db"},
        {"sqlite:", std::nullopt, "needs a path"},
        {"", std::nullopt, "needs a path"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.given);
        std::string error;
        const std::optional<StoreLocation> location = parse_store_location(each.given, error);
        // Stops the test when the two disagree, so the branches below may read the location, or
        // the error, without a further check.
        ASSERT_EQ(location.has_value(), each.kind.has_value()) << error;
        if (location) {
            EXPECT_EQ(location->kind, *each.kind);
            EXPECT_EQ(location->target, each.target_or_error);
        } else {
            EXPECT_THAT(error, HasSubstr(each.target_or_error));
        }
    }
}

TEST(StoreLocation, ADatabaseUrlIsReadByLibpqAndNeverCarriesAPassword) {
    if (!postgres_supported()) GTEST_SKIP() << "built without libpq";
    std::string error;
    std::optional<StoreLocation> location =
        parse_store_location("postgresql://board@db.internal:5433/scores?sslmode=require", error);
    ASSERT_TRUE(location) << error;
    EXPECT_EQ(location->kind, StoreLocation::Kind::Postgres);
    EXPECT_EQ(location->target, "postgresql://board@db.internal:5433/scores?sslmode=require");
    // The shown form leaves out the settings after the question mark, while the target above keeps
    // them for connecting.
    EXPECT_EQ(location->shown, "postgresql://board@db.internal:5433/scores");
    ASSERT_TRUE(parse_store_location("postgres://board@db/scores", error)) << error;
    // A password, in the user part or as a setting, is refused, and the message does not repeat it.
    for (const char* url :
         {"postgresql://board:Sesame42@db/scores", "postgresql://board@db/scores?password=Sesame42",
          "postgresql://board:Sesame42@db:notaport/scores"}) {
        // The third URL also has a port that is not a number, so a complaint about the port must
        // keep the password out of its message as well.
        SCOPED_TRACE(url);
        // Emptied so that the check for a message cannot pass on the one left by the URL before.
        error.clear();
        EXPECT_FALSE(parse_store_location(url, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find("Sesame42"), std::string::npos) << error;
    }
    EXPECT_FALSE(parse_store_location("postgresql://board@db/scores?nosuchsetting=1", error));
    EXPECT_THAT(error, HasSubstr("nosuchsetting"));
}

// A raw connection to the file, beside the store, for what the interface does not show.
class RawDb final {
  public:
    // SQLite creates a missing file on opening, so let the store make the file first; otherwise
    // the queries would run on an empty database.
    explicit RawDb(const std::string& path) { sqlite3_open(path.c_str(), &db_); }
    ~RawDb() { sqlite3_close(db_); }
    // A copy would close the same connection a second time.
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;
    // Runs one or more statements separated by semicolons and returns SQLite's result code.
    int exec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }
    // Returns the first column of the first row, or an empty text when the statement does not
    // compile or gives no row. The text belongs to the statement, so it is copied before the
    // statement is finalized.
    std::string text(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        std::string answer;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            answer = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
        return answer;
    }

  private:
    sqlite3* db_ = nullptr;
};

TEST(SqliteStore, MakesAWriteAheadLogAndRecordsItsSchemaVersion) {
    ScratchDir dir("sqlite");
    open_sqlite_store(dir.file("board.sqlite"));
    RawDb raw(dir.file("board.sqlite"));
    EXPECT_EQ(raw.text("PRAGMA journal_mode"), "wal");
    std::string every_step = "1";
    for (int step = 2; step <= kSchemaVersion; ++step) every_step += "," + std::to_string(step);
    EXPECT_EQ(
        raw.text(
            "SELECT group_concat(version) FROM (SELECT version FROM schema_migrations ORDER BY version)"),
        every_step);
}

// A board made before games had an identity: the step that adds it fills it in for every stored game, and
// the step that adds the recordings' bytes counts theirs.
TEST(SqliteStore, GivesTheGamesStoredBeforeTheirIdentityAndTheirBytes) {
    ScratchDir dir("sqlite");
    const NewGame made = make_game("older \u263a", {{120.0f}, {30.0f, 3.0f, false}}, kNow, "OLD");
    const NewGame other = make_game("other", {{80.0f}}, kNow);
    {
        auto store = open_sqlite_store(dir.file("board.sqlite"));
        store->add_game(made);
        store->add_game(other);
    }
    {
        // Back to the board of version 1.
        RawDb raw(dir.file("board.sqlite"));
        ASSERT_EQ(
            raw.exec(
                "DROP INDEX games_by_identity; ALTER TABLE games DROP COLUMN identity; "
                "ALTER TABLE games DROP COLUMN canonical_bytes; DROP TABLE refused_games; DROP TABLE names; "
                "DROP INDEX games_by_name_key; ALTER TABLE games DROP COLUMN name_key; "
                "DROP TABLE score_counts; DELETE FROM schema_migrations WHERE version > 1"),
            SQLITE_OK);
    }
    auto store = open_sqlite_store(dir.file("board.sqlite"));
    EXPECT_TRUE(store->healthy());
    EXPECT_EQ(store->recording_bytes(), made.game.canonical.size() + other.game.canonical.size());
    RawDb raw(dir.file("board.sqlite"));
    EXPECT_EQ(raw.text("SELECT identity FROM games WHERE name = 'OLD'"), identity_of(made.game));
    EXPECT_EQ(raw.text("SELECT count(*) FROM games WHERE identity IS NULL"), "0");
    EXPECT_EQ(raw.text("SELECT count(DISTINCT identity) FROM games"), "2");
}

// A board from before one entry per play (every finished round ranked, a play stored twice): the step that
// brings it leaves each play its first game's best round.
TEST(SqliteStore, LeavesEachPlayOfAnOlderBoardOneEntry) {
    ScratchDir dir("sqlite");
    std::int64_t first = 0;
    std::int64_t copy = 0;
    {
        auto store = open_sqlite_store(dir.file("board.sqlite"));
        first = store->add_game(make_game("first", {{10.0f}, {30.0f}, {20.0f}}, kNow)).id;
        copy = store->add_game(make_game("copy", {{50.0f}}, kNow)).id;
    }
    {
        RawDb raw(dir.file("board.sqlite"));
        ASSERT_EQ(raw.exec("UPDATE rounds SET ranked = 1 WHERE crash_ms IS NOT NULL; "
                           "UPDATE games SET identity = (SELECT identity FROM games WHERE id = " +
                           std::to_string(first) + ") WHERE id = " + std::to_string(copy) +
                           "; ALTER TABLE games DROP COLUMN canonical_bytes; DROP TABLE names; "
                           "DROP INDEX games_by_name_key; ALTER TABLE games DROP COLUMN name_key; "
                           "DROP TABLE score_counts; DELETE FROM schema_migrations WHERE version >= 4"),
                  SQLITE_OK);
    }
    auto store = open_sqlite_store(dir.file("board.sqlite"));
    const std::vector<BoardEntry> board = store->board({Period::All, std::nullopt, 20, kNow});
    ASSERT_EQ(board.size(), 1u);
    EXPECT_EQ(board[0].game_id, first);
    EXPECT_EQ(board[0].round, 1);
    EXPECT_TRUE(store->game(copy)) << "the copy keeps its id and its film";
}

// A board stored by the schema before the counts of the scores: the step that adds them counts its rows.
TEST(SqliteStore, CountsTheScoresOfABoardStoredBefore) {
    ScratchDir dir("sqlite");
    const std::vector<NewGame> games = games_around_the_boundaries();
    open_sqlite_store(dir.file("board.sqlite"))->add_games(games);
    {
        RawDb raw(dir.file("board.sqlite"));
        ASSERT_EQ(raw.exec("DROP TABLE score_counts; DELETE FROM schema_migrations WHERE version = 8"),
                  SQLITE_OK);
    }
    auto store = open_sqlite_store(dir.file("board.sqlite"));
    EXPECT_EQ(store->board_size({Period::All, std::nullopt, 20, kNow}), std::ssize(games));
    expect_counts_match_rows_at_every_moment(*store, "migrated");
}

// Six openers race to create the tables in one new file. Each must end up with a healthy store,
// and the table must hold one row for each step up to kSchemaVersion, with none recorded twice.
TEST(SqliteStore, MigratesANewFileOnceWhenOpenedByManyAtOnce) {
    ScratchDir dir("sqlite");
    std::vector<std::thread> threads;
    std::atomic<int> opened{0};
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&] {
            if (open_sqlite_store(dir.file("board.sqlite"))->healthy()) ++opened;
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(opened, 6);
    RawDb raw(dir.file("board.sqlite"));
    EXPECT_EQ(raw.text("SELECT count(*) FROM schema_migrations"), std::to_string(kSchemaVersion));
}

TEST(SqliteStore, RefusesASchemaNewerThanItKnows) {
    ScratchDir dir("sqlite");
    open_sqlite_store(dir.file("board.sqlite"));
    {
        // The inner block closes this connection before the store opens the file again.
        RawDb raw(dir.file("board.sqlite"));
        // Leaves a gap in the versions, so the store has to go by the highest one recorded and not
        // by the next one it expects.
        ASSERT_EQ(
            raw.exec("INSERT INTO schema_migrations VALUES (" + std::to_string(kSchemaVersion + 6) + ", 0)"),
            SQLITE_OK);
    }
    try {
        open_sqlite_store(dir.file("board.sqlite"));
        FAIL() << "a newer schema was opened";
    } catch (const StoreUnusable& e) {
        EXPECT_THAT(e.what(),
                    HasSubstr("the board's schema is version " + std::to_string(kSchemaVersion + 6) +
                              "; this program knows up to " + std::to_string(kSchemaVersion)));
    }
}

TEST(SqliteStore, RefusesWhatIsNotAStore) {
    ScratchDir dir("sqlite");
    // SQLite takes an empty file for a new database, so the file needs enough text to be read and
    // rejected as something else.
    std::ofstream(dir.file("notes.txt")) << "these are not the board\n" << std::string(5000, 'x');
    EXPECT_THROW(open_sqlite_store(dir.file("notes.txt")), StoreUnusable);
    // SQLite can create a file but not the folder it should be in.
    EXPECT_THROW(open_sqlite_store(dir.file("no such folder/board.sqlite")), StoreUnusable);
    // The text file is as it was.
    std::ifstream notes(dir.file("notes.txt"));
    std::string first;
    std::getline(notes, first);
    EXPECT_EQ(first, "these are not the board");
}

TEST(SqliteStore, AFullDiskLosesNothingAndLeavesTheFileWhole) {
    ScratchDir dir("sqlite");
    SqliteStoreOptions options;
    options.max_bytes = 96 * 1024;
    std::unique_ptr<ScoreStore> store = open_sqlite_store(dir.file("board.sqlite"), options);
    std::vector<std::int64_t> stored;
    bool full = false;
    for (int i = 0; i < 200 && !full; ++i) {
        NewGame game = make_game("game " + std::to_string(i), {{static_cast<float>(i)}, {1.0f}}, kNow);
        game.game.canonical += std::string(2000, 'k');  // a long recording fills the file sooner
        game.digest = digest_of(game.game.canonical);
        try {
            stored.push_back(store->add_game(game).id);
        } catch (const StoreUnavailable& e) {
            EXPECT_THAT(e.what(), HasSubstr("full"));
            EXPECT_EQ(e.reason(), "the disk is full");  // what the client is told with its 503
            full = true;
        }
    }
    ASSERT_TRUE(full) << "the bound was never reached";
    ASSERT_FALSE(stored.empty());
    // Every game stored before is whole (its entry on the board, both rounds kept); the one that did not fit
    // left no round behind.
    EXPECT_EQ(store->board({Period::All, std::nullopt, 100, kNow}).size(), stored.size());
    for (std::int64_t id : stored) EXPECT_EQ(store->game(id)->game.rounds.size(), 2u);
    EXPECT_TRUE(store->healthy());
    // Room again (an operator removed a game): writing works again.
    EXPECT_TRUE(store->remove_game(stored.front()));
    EXPECT_FALSE(store->add_game(make_game("small", {{1.0f}}, kNow)).existed);
    store.reset();
    RawDb raw(dir.file("board.sqlite"));
    EXPECT_EQ(raw.text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(raw.text("SELECT count(*) FROM rounds WHERE game_id NOT IN (SELECT id FROM games)"), "0");
}

TEST(SqliteStore, ReadsGoOnWhileAnotherProcessWritesAndAWriteWaitsOnlySoLong) {
    ScratchDir dir("sqlite");
    SqliteStoreOptions options;
    options.busy_timeout_ms = 200;
    std::unique_ptr<ScoreStore> store = open_sqlite_store(dir.file("board.sqlite"), options);
    std::int64_t before = store->add_game(make_game("before", {{10.0f}}, kNow)).id;
    RawDb writer(dir.file("board.sqlite"));
    ASSERT_EQ(writer.exec("BEGIN IMMEDIATE; UPDATE games SET name = 'held'"), SQLITE_OK);
    EXPECT_EQ(store->board({Period::All, std::nullopt, 20, kNow}).size(), 1u);  // not blocked by the writer
    EXPECT_EQ(store->game(before)->name, "");                                   // and not seeing its change
    EXPECT_THROW(store->add_game(make_game("during", {{20.0f}}, kNow)), StoreUnavailable);
    ASSERT_EQ(writer.exec("COMMIT"), SQLITE_OK);
    EXPECT_FALSE(store->add_game(make_game("during", {{20.0f}}, kNow)).existed);
    EXPECT_EQ(store->game(before)->name, "held");
}

// ---- The one writer (SQLite): games waiting for the write lock stored together, each answered after its
// commit.

// What the test makes the SQLite driver do: hold commits until let go, fail one commit, or fail the statement
// that binds a given text.
struct Faults final {
    std::mutex mutex;
    std::condition_variable changed;
    int commits_let_go = std::numeric_limits<int>::max();  // commits that may go before the next is held
    int commits_held = 0;
    int commits_tried = 0;
    int commits = 0;
    int fail_commit = -1;  // the commit (counted from 0 as tried) that fails
    std::string poison;    // a statement binding this text fails
    std::size_t most_waiting = 0;

    template <typename Until>
    void wait(Until until) {
        std::unique_lock lock(mutex);
        changed.wait(lock, until);
    }
};

class FaultyConnection final : public SqlConnection {
  public:
    FaultyConnection(std::unique_ptr<SqlConnection> inner, Faults& faults)
        : inner_(std::move(inner)), faults_(faults) {}
    void prepare(const SqlText& sql) override { inner_->prepare(sql); }
    void bind_null(int index) override { inner_->bind_null(index); }
    void bind_integer(int index, std::int64_t value) override { inner_->bind_integer(index, value); }
    void bind_number(int index, float value) override { inner_->bind_number(index, value); }
    void bind_boolean(int index, bool value) override { inner_->bind_boolean(index, value); }
    void bind_text(int index, std::string_view value) override {
        {
            std::lock_guard lock(faults_.mutex);
            if (!faults_.poison.empty() && value == faults_.poison) poisoned_ = true;
        }
        inner_->bind_text(index, value);
    }
    bool step() override {
        if (poisoned_) {
            poisoned_ = false;
            throw std::runtime_error("a statement the test fails");
        }
        return inner_->step();
    }
    bool is_null(int column) const override { return inner_->is_null(column); }
    std::int64_t integer(int column) const override { return inner_->integer(column); }
    float number(int column) const override { return inner_->number(column); }
    bool boolean(int column) const override { return inner_->boolean(column); }
    std::string text(int column) const override { return inner_->text(column); }
    std::int64_t changes() const override { return inner_->changes(); }
    void finish() noexcept override {
        poisoned_ = false;
        inner_->finish();
    }
    void execute(const char* sql) override { inner_->execute(sql); }
    void begin() override { inner_->begin(); }
    void commit() override {
        {
            std::unique_lock lock(faults_.mutex);
            const int number = faults_.commits_tried++;
            ++faults_.commits_held;
            faults_.changed.notify_all();
            faults_.changed.wait(lock, [&] { return faults_.commits_let_go > 0; });
            --faults_.commits_let_go;
            --faults_.commits_held;
            if (number == faults_.fail_commit) throw StoreUnavailable("a commit the test fails");
        }
        inner_->commit();
        std::lock_guard lock(faults_.mutex);
        ++faults_.commits;
        faults_.changed.notify_all();
    }
    void rollback() noexcept override { inner_->rollback(); }
    bool open() const override { return inner_->open(); }
    bool idle() const override { return inner_->idle(); }
    bool still_open() override { return inner_->still_open(); }

  private:
    std::unique_ptr<SqlConnection> inner_;
    Faults& faults_;
    bool poisoned_ = false;
};

class FaultyDriver final : public SqlDriver {
  public:
    FaultyDriver(std::unique_ptr<SqlDriver> inner, Faults& faults)
        : inner_(std::move(inner)), faults_(faults) {}
    std::unique_ptr<SqlConnection> connect() override {
        return std::make_unique<FaultyConnection>(inner_->connect(), faults_);
    }
    const SqlDialect& dialect() const override { return inner_->dialect(); }
    std::string noun() const override { return inner_->noun(); }
    std::string where() const override { return inner_->where(); }
    std::size_t idle_connections() const override { return inner_->idle_connections(); }
    int reconnect_pause_ms() const override { return inner_->reconnect_pause_ms(); }
    bool one_writer() const override { return inner_->one_writer(); }

  private:
    std::unique_ptr<SqlDriver> inner_;
    Faults& faults_;
};

// A board on SQLite through the faulty driver. Its first game's commit is held while the games after it
// queue, so they reach the writer as one group.
class OneWriterBoard final {
  public:
    OneWriterBoard() {
        SqlStoreOptions options;
        options.on_write_waiting = [this](std::size_t waiting) {
            std::lock_guard lock(faults_.mutex);
            faults_.most_waiting = std::max(faults_.most_waiting, waiting);
            faults_.changed.notify_all();
        };
        store_ = open_sql_store(
            std::make_unique<FaultyDriver>(sqlite_driver(dir_.file("board.sqlite"), {}), faults_),
            std::move(options));
        std::lock_guard lock(faults_.mutex);
        faults_.commits_tried = faults_.commits = 0;  // the schema's
        faults_.most_waiting = 0;
    }

    // Stores `first` alone and `group` together, with each add_game on a thread of its own; an answer is
    // its stored game, or the text of what it threw. Each commit is held until the test saw that nothing
    // after it was answered.
    struct Answer final {
        std::optional<StoredGame> stored;
        std::string error;
        bool found_when_answered = false;  // the game could be read the moment its add_game returned
        int commits_when_answered = 0;     // the commits done then
    };
    std::vector<Answer> store_as_group(const NewGame& first, const std::vector<NewGame>& group) {
        const auto let_go = [&](int commits) {
            std::lock_guard lock(faults_.mutex);
            faults_.commits_let_go = commits;
            faults_.changed.notify_all();
        };
        let_go(0);
        std::vector<Answer> answers(group.size() + 1);
        std::atomic<int> answered{0};
        std::vector<std::thread> threads;
        const auto add = [&](const NewGame& game, Answer& answer) {
            try {
                answer.stored = store_->add_game(game);
                {
                    std::lock_guard lock(faults_.mutex);
                    answer.commits_when_answered = faults_.commits;
                }
                answer.found_when_answered = store_->game(answer.stored->id).has_value();
            } catch (const std::exception& error) {
                answer.error = error.what();
            }
            ++answered;
        };
        threads.emplace_back(add, std::cref(first), std::ref(answers[0]));
        faults_.wait([&] { return faults_.commits_held == 1; });
        for (std::size_t i = 0; i < group.size(); ++i)
            threads.emplace_back(add, std::cref(group[i]), std::ref(answers[i + 1]));
        faults_.wait([&] { return faults_.most_waiting == group.size(); });
        EXPECT_EQ(answered, 0) << "answered before its commit";
        EXPECT_TRUE(store_->board({Period::All, std::nullopt, 100, kNow}).empty());
        // The first commits; the next commit (the group's, or the first write's tried alone) is held.
        let_go(1);
        faults_.wait([&] { return faults_.commits == 1 && faults_.commits_held == 1; });
        EXPECT_EQ(store_->board({Period::All, std::nullopt, 100, kNow}).size(), 1u);
        let_go(std::numeric_limits<int>::max());
        for (std::thread& thread : threads) thread.join();
        return answers;
    }

    ScratchDir dir_{"one-writer"};
    Faults faults_;
    std::unique_ptr<ScoreStore> store_;
};
using Answer = OneWriterBoard::Answer;

std::vector<NewGame> games_named(const std::vector<std::string>& names) {
    std::vector<NewGame> games;
    for (const std::string& name : names) games.push_back(make_game("game " + name, {{50.0f}}, kNow, name));
    return games;
}

TEST(OneWriter, StoresTheGamesThatWaitInOneTransactionEachAnsweredAfterItsCommit) {
    OneWriterBoard board;
    const std::vector<NewGame> group = games_named({"B", "C", "D", "E", "F", "G", "H"});
    std::vector<NewGame> with_a_copy = group;
    with_a_copy.push_back(group[2]);  // the same play twice in one group: stored once
    const std::vector<Answer> answers =
        board.store_as_group(make_game("first", {{90.0f}}, kNow), with_a_copy);
    EXPECT_EQ(board.faults_.commits, 2) << "the first alone, the group together";
    std::set<std::int64_t> ids;
    for (const Answer& answer : answers) {
        ASSERT_TRUE(answer.stored) << answer.error;
        EXPECT_TRUE(answer.found_when_answered);
        // At least its own commit: a thread answered after the first commit may look only after the next.
        EXPECT_GE(answer.commits_when_answered, &answer == &answers[0] ? 1 : 2)
            << "answered before its commit";
        ids.insert(answer.stored->id);
    }
    EXPECT_EQ(ids.size(), answers.size() - 1);
    EXPECT_NE(answers[3].stored->existed, answers.back().stored->existed) << "one of the copies wrote it";
    EXPECT_EQ(board.store_->board({Period::All, std::nullopt, 100, kNow}).size(), answers.size() - 1);
    // Each answer carries the boards' sizes its commit left, counted once for the group: the first's alone,
    // the group's with every game of it (the copy once).
    for (const Answer& answer : answers) {
        const std::int64_t expected = &answer == &answers[0] ? 1 : static_cast<std::int64_t>(ids.size());
        ASSERT_TRUE(answer.stored->sizes);
        EXPECT_EQ(answer.stored->sizes->day, expected);
        EXPECT_EQ(answer.stored->sizes->week, expected);
        EXPECT_EQ(answer.stored->sizes->all, expected);
    }
}

// The sizes of a group whose games were sent on two days: each game's day board is its own day's.
TEST(OneWriter, CountsTheBoardsSizesForTheDayEachGameOfAGroupWasSentOn) {
    OneWriterBoard board;
    const std::int64_t today = kNow - kNow % kDayMs + 60'000;
    const std::vector<NewGame> group = {make_game("yesterday", {{40.0f}}, today - 120'000, "Y"),
                                        make_game("today", {{60.0f}}, today, "T")};
    const std::vector<Answer> answers =
        board.store_as_group(make_game("first", {{90.0f}}, today - 180'000), group);
    ASSERT_TRUE(answers[1].stored && answers[1].stored->sizes) << answers[1].error;
    ASSERT_TRUE(answers[2].stored && answers[2].stored->sizes) << answers[2].error;
    // As board_size tells them at each game's moment: yesterday's day board from yesterday's start.
    for (const auto& [answer, at] : {std::pair{answers[1], today - 120'000}, std::pair{answers[2], today}}) {
        const BoardSizes& sizes = *answer.stored->sizes;
        EXPECT_EQ(sizes.day, board.store_->board_size({Period::Day, std::nullopt, 1, at}));
        EXPECT_EQ(sizes.week, board.store_->board_size({Period::Week, std::nullopt, 1, at}));
        EXPECT_EQ(sizes.all, 3);
    }
    EXPECT_EQ(answers[2].stored->sizes->day, 1) << "today's board holds today's game only";
    EXPECT_EQ(answers[1].stored->sizes->day, 3);
}

// A group whose transaction fails: when the store cannot be written now (its commit fails), each of its
// writes fails with that, and the store writes again after; when one write faults, each is tried again alone,
// so only that one fails and every other is stored once.
TEST(OneWriter, FailsEachWriteOfAGroupTheStoreCannotTakeAndTriesEachAloneAfterAFault) {
    struct Case final {
        const char* what;
        int fail_commit;
        std::string poison;
        std::set<std::size_t> failing;  // the writes of the group that fail
        const char* error;
    };
    for (const Case& test :
         {Case{"the group's commit fails", 1, "", {0, 1, 2, 3}, "a commit the test fails"},
          Case{"one game of the group faults", -1, "poison", {1}, "a statement the test fails"}}) {
        SCOPED_TRACE(test.what);
        OneWriterBoard fresh;
        {
            std::lock_guard lock(fresh.faults_.mutex);
            fresh.faults_.fail_commit = test.fail_commit;
            fresh.faults_.poison = test.poison;
        }
        const std::vector<NewGame> group = games_named({"B", "poison", "D", "E"});
        const std::vector<Answer> answers = fresh.store_as_group(make_game("first", {{90.0f}}, kNow), group);
        std::size_t stored = 0;
        for (std::size_t i = 1; i < answers.size(); ++i) {
            const Answer& answer = answers[i];
            if (test.failing.count(i - 1) > 0) {
                EXPECT_FALSE(answer.stored);
                EXPECT_THAT(answer.error, HasSubstr(test.error));
                continue;
            }
            ASSERT_TRUE(answer.stored) << answer.error;
            EXPECT_FALSE(answer.stored->existed);
            EXPECT_TRUE(answer.found_when_answered);
            EXPECT_GE(answer.commits_when_answered, 2) << "answered before its commit";
            ++stored;
        }
        EXPECT_EQ(fresh.store_->board({Period::All, std::nullopt, 100, kNow}).size(), stored + 1);
        EXPECT_FALSE(fresh.store_->add_game(make_game("after", {{20.0f}}, kNow)).existed) << "written after";
    }
}

#ifdef WARPTRAIL_TEST_POSTGRES

// Six openers race on an empty schema and must all succeed. A version beyond kSchemaVersion is
// then recorded by hand, and the next opening must refuse it with the same words as the SQLite
// store.
TEST(PostgresStore, MigratesANewDatabaseOnceAndRefusesANewerSchema) {
    ScratchDir dir("pg");
    const std::string url = testing::schema_url(testing::shared_cluster_url(), dir.string());
    std::vector<std::thread> threads;
    std::atomic<int> opened{0};
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&] {
            if (open_postgres_store(url)->healthy()) ++opened;
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(opened, 6);
    testing::run_sql(url,
                     "INSERT INTO schema_migrations VALUES (" + std::to_string(kSchemaVersion + 6) + ", 0)");
    try {
        open_postgres_store(url);
        FAIL() << "a newer schema was opened";
    } catch (const StoreUnusable& e) {
        EXPECT_THAT(e.what(),
                    HasSubstr("the board's schema is version " + std::to_string(kSchemaVersion + 6) +
                              "; this program knows up to " + std::to_string(kSchemaVersion)));
    }
    // Every step but the newer one was applied once.
    EXPECT_THROW(testing::run_sql(url, "INSERT INTO schema_migrations VALUES (1, 0)"), std::runtime_error);
}

TEST(PostgresStore, CountsTheScoresOfABoardStoredBefore) {
    ScratchDir dir("postgres");
    const std::string url = testing::schema_url(testing::shared_cluster_url(), dir.string());
    const std::vector<NewGame> games = games_around_the_boundaries();
    open_postgres_store(url)->add_games(games);
    testing::run_sql(url, "DROP TABLE score_counts; DELETE FROM schema_migrations WHERE version = 8");
    auto store = open_postgres_store(url);
    EXPECT_EQ(store->board_size({Period::All, std::nullopt, 20, kNow}), std::ssize(games));
    expect_counts_match_rows_at_every_moment(*store, "migrated");
}

// A database out of reach when the store is opened gives StoreUnusable; the same trouble on a
// store already open gives StoreUnavailable, as the next test shows.
TEST(PostgresStore, ADatabaseThatCannotBeReachedAtStartIsUnusable) {
    // A port nobody listens on: the message says what failed, and no password could be in it.
    EXPECT_THROW(open_postgres_store("postgresql://postgres@127.0.0.1:1/none?connect_timeout=2"),
                 StoreUnusable);
}

// The database restarted, or stopped for a while: calls answer StoreUnavailable meanwhile (quickly), and the
// store connects again by itself; nothing acknowledged is lost.
TEST(PostgresStore, ComesBackByItselfAfterTheDatabaseWasAway) {
    // A cluster of its own, because pausing the shared one would stall every other test that uses
    // it.
    testing::PrivateCluster cluster;
    std::unique_ptr<ScoreStore> store = open_postgres_store(cluster.url());
    std::int64_t first = store->add_game(make_game("first", {{10.0f}}, kNow)).id;
    ASSERT_EQ(store->board({Period::All, std::nullopt, 20, kNow}).size(), 1u);

    // Its connections ended by the server (an administrator, a fail-over): the next call uses a new one.
    testing::run_sql(cluster.url(),
                     "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = "
                     "'warptrail-server'");
    // The caller must not notice the lost connections: this read has to succeed at the first try.
    EXPECT_EQ(store->board({Period::All, std::nullopt, 20, kNow}).size(), 1u);

    ASSERT_TRUE(cluster.pause());
    // One clock runs over the addition, the board and the health check, so the three together must
    // give up within 3 s.
    const auto begun = std::chrono::steady_clock::now();
    try {
        store->add_game(make_game("while away", {{20.0f}}, kNow));
        FAIL() << "stored while the database was away";
    } catch (const StoreUnavailable& e) {
        EXPECT_EQ(e.reason(), "the database cannot be reached");
    }
    EXPECT_THROW(store->board({Period::All, std::nullopt, 20, kNow}), StoreUnavailable);
    EXPECT_FALSE(store->healthy());
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(3));

    ASSERT_TRUE(cluster.resume());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Asks again every 100 ms for up to 10 s, since the store may need a moment to connect after
    // the database is back.
    while (!store->healthy() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(store->healthy());
    // Not there yet, so the addition that failed during the outage had left nothing behind.
    EXPECT_FALSE(store->add_game(make_game("while away", {{20.0f}}, kNow)).existed);
    EXPECT_EQ(store->game(first)->game.rounds.size(), 1u);
    EXPECT_EQ(store->board({Period::All, std::nullopt, 20, kNow}).size(), 2u);
}

#endif

}  // namespace
}  // namespace warptrail::server
