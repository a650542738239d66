// SPDX-License-Identifier: MIT
// What the board's SQLite store costs: board() and places() at 10,000 and 100,000 games (one ranked round
// each, every tenth game one unranked round more), and one add_game with its fsync. Medians and p99 of many
// calls, in microseconds.
//
// Usage: bench_store_board [--games N,N,...] [--calls N] [--postgres URL]
// With --postgres the store is PostgreSQL: URL names a server and user (postgresql://USER@HOST:PORT/), and
// each size is seeded into the empty database "boardN" there (made beforehand).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "server/core/seed_board.h"
#include "server/core/store.h"

namespace {

using namespace warptrail::server;
using Clock = std::chrono::steady_clock;

std::int64_t now_unix_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Median and p99 of `calls` runs of `work`, in microseconds.
void measure(const char* label, int calls, const std::function<void()>& work) {
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(calls));
    for (int i = 0; i < calls; ++i) {
        Clock::time_point start = Clock::now();
        work();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(us.begin(), us.end());
    std::printf("  %-44s median %8.1f us   p99 %8.1f us\n", label, us[us.size() / 2],
                us[std::min(us.size() - 1, us.size() * 99 / 100)]);
}

int usage() {
    std::fprintf(stderr, "usage: bench_store_board [--games N,N,...] [--calls N] [--postgres URL]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes{10'000, 100'000};
    int calls = 300;
    std::string postgres;  // a server and user: the store is PostgreSQL
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (i + 1 >= argc) return usage();
        std::string value = argv[++i];
        if (option == "--games") {
            sizes.clear();
            std::stringstream list(value);
            for (std::string item; std::getline(list, item, ',');) sizes.push_back(std::atoi(item.c_str()));
        } else if (option == "--postgres") {
            postgres = value;
        } else if (option == "--calls") {
            calls = std::max(1, std::atoi(value.c_str()));
        } else {
            return usage();
        }
    }
    if (sizes.empty() || std::any_of(sizes.begin(), sizes.end(), [](int n) { return n < 1; })) return usage();

    char folder_template[] = "/tmp/bench_store_board.XXXXXX";
    if (!::mkdtemp(folder_template)) return 1;
    std::filesystem::path folder(folder_template);
    std::printf("=== the board's %s store, %d calls each ===\n",
                postgres.empty() ? "SQLite (WAL, synchronous=FULL)" : "PostgreSQL (synchronous_commit on)",
                calls);
    for (int games : sizes) {
        std::string file = (folder / ("board" + std::to_string(games) + ".sqlite")).string();
        std::unique_ptr<ScoreStore> store =
            postgres.empty() ? open_sqlite_store(file)
                             : open_postgres_store(postgres + "board" + std::to_string(games));
        SeedPlan plan;
        plan.games = games;
        plan.now_unix_ms = now_unix_ms();
        Clock::time_point start = Clock::now();
        seed_board(*store, plan);
        std::printf("%d games (over %d days), seeded in %.1f s, file %.1f MB\n", games, plan.span_days,
                    std::chrono::duration<double>(Clock::now() - start).count(),
                    postgres.empty() ? static_cast<double>(std::filesystem::file_size(file)) / 1e6 : 0.0);
        std::int64_t now = plan.now_unix_ms;
        const std::pair<const char*, BoardQuery> queries[] = {
            {"board(all, any level, 20)", {Period::All, std::nullopt, 20, now}},
            {"board(all, any level, 100)", {Period::All, std::nullopt, 100, now}},
            {"board(week, any level, 20)", {Period::Week, std::nullopt, 20, now}},
            {"board(day, any level, 20)", {Period::Day, std::nullopt, 20, now}},
            {"board(all, level 3, 20)", {Period::All, 3, 20, now}},
            {"board(day, level 3, 20)", {Period::Day, 3, 20, now}},
        };
        for (const auto& [label, query] : queries) measure(label, calls, [&] { store->board(query); });
        // Places of a round at the top and of one at the bottom (the count walks past every round above it).
        BoardEntry top = store->board({Period::All, std::nullopt, 1, now}).front();
        measure("places(the best round)", calls, [&] { store->places(top.game_id, top.round, now); });
        std::int64_t last_id = store->add_game(seed_games({1, now, 1, 999'999}).front()).id;
        measure("places(a round of score 0..20000 at random)", calls,
                [&] { store->places(last_id, 0, now); });
        measure("game(id)", calls, [&] { store->game(top.game_id); });
        // A long game (1,039 rounds, each ended in a crash): stored, then the places of its entry on the
        // boards, as a submission asks them (one play, one entry: one round's places).
        std::vector<NewGame> long_games = seed_games({5, now, 1, 777'777});
        for (NewGame& game : long_games) {
            const VerifiedRound first = game.game.rounds.front();
            game.game.rounds.clear();
            for (int round = 0; round < 1039; ++round) {
                VerifiedRound next = first;
                next.start_ms = first.start_ms + round * 10'000;
                next.crash_ms = next.start_ms + 5'000;
                next.score = static_cast<float>((round * 7919) % 20'000);
                game.game.rounds.push_back(next);
            }
        }
        int long_added = 0;
        measure("add_game + places of a 1,039-round game", static_cast<int>(long_games.size()), [&] {
            const NewGame& game = long_games[static_cast<std::size_t>(long_added++)];
            const std::int64_t id = store->add_game(game).id;
            for (std::size_t round = 0; round < game.game.rounds.size(); ++round)
                if (round == ranked_round(game.game)) store->places(id, static_cast<int>(round), now);
        });
        int added = 0;
        std::vector<NewGame> fresh = seed_games({std::max(1, calls / 10), now, 1, 424'242});
        measure("add_game (one transaction, fsync)", static_cast<int>(fresh.size()),
                [&] { store->add_game(fresh[static_cast<std::size_t>(added++)]); });
    }
    std::filesystem::remove_all(folder);
    return 0;
}
