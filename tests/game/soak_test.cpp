// SPDX-License-Identifier: MIT
// A long unattended run: random keys at random moments through whole programs (title, setup, rounds,
// crashes, high scores, "play again?"), under whatever sanitizers the build has. Only an "n" to "play
// again?" or the end of the step budget may end a program, and the speaker never holds more tones than its
// queue allows. The resident memory along the way is printed, not judged.
//
// Length: WARPTRAIL_SOAK_STEPS steps of play (default 5,000). CI runs 100,000 in the sanitizer build; the
// long soak of a million steps is one command, given in docs/performance.md.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/random_play.h"
#include "pc/speaker.h"

namespace warptrail {
namespace {

std::uint64_t soak_steps() {
    const char* text = std::getenv("WARPTRAIL_SOAK_STEPS");
    if (text == nullptr || *text == '\0') return 5'000;
    return std::strtoull(text, nullptr, 10);
}

long resident_kib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * 4;  // 4 KiB pages
}

TEST(Soak, RandomKeysPlayOnUntilTheStepBudgetWithTheToneQueueBounded) {
    bench::RandomPlayConfig config;
    config.seed = 20240601;
    config.max_steps = soak_steps();
    bench::RandomPlayHost host(config);

    std::uint64_t programs = 0;
    std::size_t most_tones_held = 0;
    // Resident memory after the first program (start-up allocations are behind it) and then whenever another
    // quarter of the steps has passed.
    std::string memory;
    std::uint64_t next_sample_steps = 0;
    while (!host.done()) {
        const ProgramEnd end = bench::play_program(host, [&](const Pc& pc) {
            most_tones_held = std::max(most_tones_held, pc.speaker().tones_held());
        });
        ++programs;
        ASSERT_TRUE(end.reason == EndReason::Normal || end.reason == EndReason::Stop)
            << "program " << programs << " ended with " << to_string(end.reason) << " " << end.message
            << " after " << host.steps() << " steps in all";
        if (host.steps() >= next_sample_steps) {
            memory +=
                " " + std::to_string(resident_kib()) + " KiB after " + std::to_string(host.steps()) + ";";
            next_sample_steps = host.steps() + config.max_steps / 4;
        }
    }

    memory += " " + std::to_string(resident_kib()) + " KiB at the end";

    EXPECT_GE(host.steps(), config.max_steps);
    EXPECT_GT(host.rounds(), 0u);
    EXPECT_LE(most_tones_held, static_cast<std::size_t>(kBackgroundQueueCapacity) + 2);
    std::printf("soak: %llu steps, %llu rounds, %llu programs; resident memory:%s\n",
                static_cast<unsigned long long>(host.steps()), static_cast<unsigned long long>(host.rounds()),
                static_cast<unsigned long long>(programs), memory.c_str());
}

}  // namespace
}  // namespace warptrail
