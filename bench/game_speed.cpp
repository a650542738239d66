// SPDX-License-Identifier: MIT
// Whole games, headless, as fast as they go: random keys at random virtual times, counts of zero length, and
// the steps of play counted per second of CPU time. Also writes the same keys as a script for the real
// program (--script-out), so its memory can be measured on the same kind of run.
//
// Usage: bench_game_speed [--steps N] [--seed S] [--key-gap-ms MS] [--count-us US] [--player random|bot]
//        bench_game_speed --script-out FILE [--script-keys N] [--seed S] [--key-gap-ms MS]
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>

#include "bench/random_play.h"

namespace {

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace warptrail;
    bench::RandomPlayConfig config;
    config.max_steps = 2'000'000;
    std::string script_out;
    int script_keys = 2000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const char* value = argv[i + 1];
        if (option == "--steps") {
            config.max_steps = std::strtoull(value, nullptr, 10);
        } else if (option == "--seed") {
            config.seed = std::strtoull(value, nullptr, 10);
        } else if (option == "--key-gap-ms") {
            config.mean_key_gap_ns = static_cast<std::int64_t>(std::strtod(value, nullptr) * 1e6);
        } else if (option == "--count-us") {
            config.count_ns = std::strtoll(value, nullptr, 10) * 1000;
        } else if (option == "--player") {
            config.player = std::string(value) == "bot" ? bench::Player::Bot : bench::Player::Random;
        } else if (option == "--script-out") {
            script_out = value;
        } else if (option == "--script-keys") {
            script_keys = std::atoi(value);
        } else {
            std::cerr << "bench_game_speed: unknown option " << option << "\n";
            return 2;
        }
    }

    if (!script_out.empty()) {
        std::ofstream(script_out) << bench::random_play_script(config.seed, config.mean_key_gap_ns,
                                                               script_keys);
        return 0;
    }

    bench::RandomPlayHost host(config);
    std::uint64_t programs = 0;
    std::size_t most_tones_held = 0;
    const double cpu_start = cpu_seconds();
    while (!host.done()) {
        const ProgramEnd end = bench::play_program(host, [&](const Pc& pc) {
            most_tones_held = std::max(most_tones_held, pc.speaker().tones_held());
        });
        ++programs;
        if (end.reason != EndReason::Normal && end.reason != EndReason::Stop) {
            std::cerr << "bench_game_speed: a program ended with " << to_string(end.reason) << ": "
                      << end.message << "\n";
            return 1;
        }
    }
    const double cpu = cpu_seconds() - cpu_start;

    const double virtual_s = static_cast<double>(host.now_ns()) * 1e-9;
    std::cout << "whole game, headless, "
              << (config.player == bench::Player::Bot ? "bot steering" : "random keys") << ": "
              << host.steps() << " steps in " << host.rounds() << " rounds of " << programs << " programs, "
              << host.keys_pressed() << " random keys, " << virtual_s << " s of virtual time\n";
    std::cout << "  CPU time " << cpu << " s: " << static_cast<double>(host.steps()) / cpu
              << " steps per CPU second (" << 1e9 * cpu / static_cast<double>(host.steps())
              << " ns a step, everything between the steps included)\n";
    std::cout << "  steps per round "
              << static_cast<double>(host.steps()) / static_cast<double>(host.rounds()) << ", peak RSS "
              << peak_rss_kib() << " KiB, at most " << most_tones_held << " tones held by the speaker\n";
    return 0;
}
