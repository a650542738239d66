// SPDX-License-Identifier: MIT
#include "server/core/seed_board.h"

#include <algorithm>
#include <random>
#include <string>

namespace warptrail::server {

// Builds reproducible made-up games in memory, then writes them to a score store. One random
// generator, seeded from the plan, feeds the skills, scores, initials and ages in a fixed order,
// while the loop index sets the rest, so adding or moving a draw changes the games a seed gives.
// The finished list is sorted by submission time before seed_board cuts it into batches.
std::vector<NewGame> seed_games(const SeedPlan& plan) {
    std::mt19937 random(plan.seed);
    constexpr std::int64_t kDayMs = 24 * 60 * 60 * 1000;
    // At least 1, so a span of zero days gives the range 0..0 and each game is submitted exactly
    // at now.
    std::int64_t span_ms = std::max<std::int64_t>(1, plan.span_days * kDayMs);
    std::uniform_int_distribution<std::int64_t> age_ms(0, span_ms - 1);
    std::uniform_int_distribution<int> score_tens(0, 2000);
    std::uniform_int_distribution<int> skill_twentieths(20, 100);
    std::uniform_int_distribution<int> letter('A', 'Z');
    std::vector<NewGame> games;
    games.reserve(static_cast<std::size_t>(plan.games));
    for (int i = 0; i < plan.games; ++i) {
        NewGame made;
        VerifiedGame& game = made.game;
        game.format = 2;
        game.clock = "10:00:00.00";
        game.count_us = kRankedCountUs;
        game.end = "script";
        VerifiedRound round;
        // Each game a play of its own (the store keeps one game per play), whatever the seed.
        round.start_ms = 4000 + static_cast<std::int64_t>(plan.seed % 1000) * 100'000'000 + i;
        round.crash_ms = round.start_ms + 500 * (i % 600);
        round.skill = static_cast<float>(skill_twentieths(random)) / 20.0f;
        round.score = static_cast<float>(score_tens(random) * 10);
        // One target per 10 points: a draw of 1234 gives score 12340 and 1234 targets.
        round.targets = static_cast<int>(round.score) / 10;
        round.steps = 100 + i % 900;
        round.new_best = i % 3 == 0;
        // Names repeat every 97 games, so games 1 and 98 both belong to "player 1".
        if (round.new_best)
            round.initials = std::string{static_cast<char>(letter(random)), static_cast<char>(letter(random)),
                                         static_cast<char>(letter(random))};
        else
            made.name = "player " + std::to_string(i % 97);
        game.rounds.push_back(round);
        if (i % 10 == 0) {
            VerifiedRound unfinished = round;  // the run ended in this one: kept, not ranked
            // Starts 3 s after the crash, so the copy follows the first round in time.
            unfinished.start_ms = *round.crash_ms + 3000;
            unfinished.crash_ms.reset();
            unfinished.new_best = false;
            unfinished.initials.reset();
            game.rounds.push_back(unfinished);
        }
        game.end_ms = game.rounds.back().start_ms + 2000;
        game.canonical =
            "# warptrail recording: --format 2 --clock 10:00:00.00 --count-us 1000\n# seeded game " +
            std::to_string(plan.seed) + "-" + std::to_string(i) + "\n";
        // Taken once the text is complete; seed and index in it keep the digests apart.
        made.digest = digest_of(game.canonical);
        made.submitted_unix_ms = plan.now_unix_ms - age_ms(random);
        games.push_back(std::move(made));
    }
    // Stored in the order they were submitted, as a board grows.
    std::stable_sort(games.begin(), games.end(), [](const NewGame& a, const NewGame& b) {
        // Equal times keep their generation order, as the sort is stable.
        return a.submitted_unix_ms < b.submitted_unix_ms;
    });
    return games;
}

int seed_board(ScoreStore& store, const SeedPlan& plan) {
    std::vector<NewGame> games = seed_games(plan);
    constexpr std::size_t kBatch = 1000;
    int stored = 0;
    // 2,500 games go in as 1,000, 1,000 and 500; if a batch throws, the earlier ones stay
    // committed.
    for (std::size_t at = 0; at < games.size(); at += kBatch) {
        std::vector<NewGame> batch(
            games.begin() + static_cast<std::ptrdiff_t>(at),
            games.begin() + static_cast<std::ptrdiff_t>(std::min(games.size(), at + kBatch)));
        // A game the store already held adds 0.
        for (const StoredGame& game : store.add_games(batch)) stored += game.existed ? 0 : 1;
    }
    return stored;
}

}  // namespace warptrail::server
