// SPDX-License-Identifier: MIT
// Boards filled with made-up verified games, for benchmarks and load tests: the store is written directly
// (no replay), many games to a transaction.
#pragma once

#include <cstdint>
#include <vector>

#include "server/core/store.h"

namespace warptrail::server {

struct SeedPlan final {
    int games = 10'000;            // each with one ranked round (and every tenth an unranked one more)
    std::int64_t now_unix_ms = 0;  // the newest submission; the others spread over `span_days` before it
    int span_days = 60;
    std::uint32_t seed = 1;  // the same seed makes the same games
};

// Made-up games: a distinct canonical text each (so each is stored), scores 0..20000 in steps of 10, skills
// 1..5 with fractions, initials on the new bests and names on the rest.
std::vector<NewGame> seed_games(const SeedPlan& plan);

// Stores seed_games(plan) in batches of 1,000 games a transaction; returns the games stored.
int seed_board(ScoreStore& store, const SeedPlan& plan);

}  // namespace warptrail::server
