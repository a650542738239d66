// SPDX-License-Identifier: MIT
// Whole games, headless, as fast as they go: random keys at random virtual times, counts of zero length, and
// the steps of play counted per second of CPU time. Also writes the same keys as a script for the real
// program (--script-out), so its memory can be measured on the same kind of run. With --phases, the same run
// again with a round's CPU time split into its phases (on the thread clock, read four times a round).
//
// Usage: bench_game_speed [--steps N] [--seed S] [--key-gap-ms MS] [--count-us US] [--player random|bot]
//                         [--phases]
//        bench_game_speed --script-out FILE [--script-keys N] [--seed S] [--key-gap-ms MS]
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "bench/random_play.h"

namespace {

using warptrail::RoundWatcher;

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double thread_cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// Where a round's time goes, by the game's own marks: from the round start to its first step (spirals,
// frames, target, arrow, the wait for the first key), the steps up to the crash, the crash and "GAME OVER" up
// to its closing tone, and then the score screen, the questions and any setup up to the next round start.
class PhaseClock final : public RoundWatcher {
  public:
    enum Phase { kRoundStart, kSteps, kCrash, kBetween, kPhases };
    static constexpr const char* kNames[kPhases] = {"round start (to the first step)", "steps of play",
                                                    "crash and GAME OVER", "score screen, questions, setup"};

    void skill_chosen(float) override {}
    void round_started(float, float) override { enter(kRoundStart); }
    void stepped(float) override {
        ++steps_;
        if (phase_ == kRoundStart) enter(kSteps);
    }
    void target_collected() override {}
    void crashed(float) override { enter(kCrash); }
    void new_best() override {}
    void initials_typed(std::string_view) override {}
    void round_over() { enter(kBetween); }
    void stop() { enter(kBetween); }

    void print(std::uint64_t rounds) const {
        double total = 0.0;
        for (const double ns : spent_ns_) total += ns;
        const auto per_round = [&](double ns) { return ns / static_cast<double>(rounds) * 1e-3; };
        std::printf(
            "  a round by phase (thread CPU time, %llu rounds; the clock read four times a round): "
            "%.1f us a round\n",
            static_cast<unsigned long long>(rounds), per_round(total));
        for (int p = 0; p < kPhases; ++p) {
            std::printf("    %-32s %7.2f us  %5.1f%%", kNames[p], per_round(spent_ns_[p]),
                        100.0 * spent_ns_[p] / total);
            if (p == kSteps) std::printf("  (%.0f ns a step)", spent_ns_[p] / static_cast<double>(steps_));
            std::printf("\n");
        }
    }

  private:
    void enter(Phase next) {
        const double now = thread_cpu_ns();
        if (since_ns_ > 0.0) spent_ns_[phase_] += now - since_ns_;
        since_ns_ = now;
        phase_ = next;
    }

    Phase phase_ = kBetween;
    double since_ns_ = 0.0;
    double spent_ns_[kPhases] = {};
    std::uint64_t steps_ = 0;
};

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
    bool phases = false;
    for (int i = 1; i < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--phases") {
            phases = true;
            --i;
            continue;
        }
        if (i + 1 >= argc) {
            std::cerr << "bench_game_speed: " << option << " needs a value\n";
            return 2;
        }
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

    if (phases) {
        bench::RandomPlayHost again(config);
        PhaseClock clock;
        again.on_round_over([&clock] { clock.round_over(); });
        while (!again.done())
            bench::play_program(
                again, [](const Pc&) {}, &clock);
        clock.stop();
        clock.print(again.rounds());
    }
    return 0;
}
