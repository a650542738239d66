// SPDX-License-Identifier: MIT
// Fills a board's store with made-up verified games for the server's benchmarks: bench_server_seed DB COUNT,
// where DB is what --db takes (an SQLite file, or a postgresql:// URL).
#include "server/core/seed_board.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "server/core/store.h"

int main(int argc, char** argv) {
    using namespace warptrail::server;
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_server_seed DB COUNT\n");
        return 2;
    }
    try {
        std::string error;
        const std::optional<StoreLocation> location = parse_store_location(argv[1], error);
        if (!location) {
            std::fprintf(stderr, "bench_server_seed: %s\n", error.c_str());
            return 2;
        }
        const auto store = open_store(*location);
        SeedPlan plan;
        plan.games = std::atoi(argv[2]);
        plan.now_unix_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        std::printf("seeded %d games\n", seed_board(*store, plan));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_server_seed: %s\n", error.what());
        return 1;
    }
    return 0;
}
