// SPDX-License-Identifier: MIT
// What an animated GIF of a game costs: a game of a chosen virtual length, played at the real count (1 ms) by
// the steering bot (random keys through the screens and questions), run once alone and once made into a GIF.
// Prints the CPU seconds of both, the GIF's bytes, frames and the time its delays add up to.
//
// Usage: bench_animation --out FILE.gif [--seconds S] [--seed N]
#include "formats/animation/animation.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>

#include "bench/random_play.h"
#include "pc/host_relay.h"
#include "runner/run_program.h"

namespace {

using namespace warptrail;

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The headless backend's way of feeding the animation: the screen before every wait that moves the clock,
// and at the end. Ends the run at the chosen virtual time.
class AnimatedRun final : public HostRelay {
  public:
    AnimatedRun(Host& inner, GifAnimation* animation, std::int64_t stop_ns)
        : HostRelay(inner), animation_(animation), stop_ns_(stop_ns) {}

    void connect(InputSink& input, const Screen& screen) override {
        HostRelay::connect(input, screen);
        screen_ = &screen;
        show();
    }
    void begin_operation() override {
        if (now_ns() >= stop_ns_) throw ProgramEnd{EndReason::Stop, ""};
        HostRelay::begin_operation();
    }
    void wait_until(std::int64_t deadline_ns) override {
        show();
        HostRelay::wait_until(deadline_ns);
    }
    void wait_for_input() override {
        show();
        HostRelay::wait_for_input();
    }
    void finish(const ProgramEnd& end) override {
        show();
        if (animation_ != nullptr && !animation_->finish(now_ns())) {
            std::cerr << "bench_animation: " << animation_->reason() << "\n";
        }
        end_ns_ = now_ns();
        HostRelay::finish(end);
    }
    std::int64_t end_ns() const { return end_ns_; }

  private:
    void show() {
        if (animation_ != nullptr && screen_ != nullptr) animation_->show(*screen_, now_ns());
    }

    GifAnimation* animation_;
    std::int64_t stop_ns_;
    const Screen* screen_ = nullptr;
    std::int64_t end_ns_ = 0;
};

struct Outcome {
    double cpu_s = 0;
    std::int64_t end_ns = 0;
    std::uint64_t steps = 0;
};

Outcome play(std::uint64_t seed, std::int64_t stop_ns, GifAnimation* animation) {
    bench::RandomPlayConfig config;
    config.seed = seed;
    config.player = bench::Player::Bot;
    config.count_ns = 1'000'000;
    config.max_steps = ~0ULL;
    bench::RandomPlayHost inner(config);
    AnimatedRun host(inner, animation, stop_ns);
    RunHooks hooks;
    hooks.started = [&](const Game& game) { inner.watch(game.state()); };
    const double start = cpu_seconds();
    run_program(host, hooks);
    return Outcome{cpu_seconds() - start, host.end_ns(), inner.steps()};
}

}  // namespace

int main(int argc, char** argv) {
    std::string out;
    double seconds = 60;
    std::uint64_t seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--out") {
            out = argv[i + 1];
        } else if (option == "--seconds") {
            seconds = std::stod(argv[i + 1]);
        } else if (option == "--seed") {
            seed = std::stoull(argv[i + 1]);
        } else {
            std::cerr << "bench_animation: unknown option " << option << "\n";
            return 2;
        }
    }
    if (out.empty()) {
        std::cerr << "usage: bench_animation --out FILE.gif [--seconds S] [--seed N]\n";
        return 2;
    }
    const auto stop_ns = static_cast<std::int64_t>(seconds * 1e9);
    const Outcome alone = play(seed, stop_ns, nullptr);
    GifAnimation animation;
    if (!animation.open(out)) {
        std::cerr << "bench_animation: cannot write '" << out << "': " << animation.reason() << "\n";
        return 1;
    }
    const Outcome animated = play(seed, stop_ns, &animation);
    std::printf(
        "  animated GIF of %.1f s of a game (bot, %llu steps): %.3f s CPU (the game alone %.3f s), %llu "
        "bytes, %d "
        "frames, delays adding up to %.2f s\n",
        static_cast<double>(animated.end_ns) * 1e-9, static_cast<unsigned long long>(animated.steps),
        animated.cpu_s, alone.cpu_s, static_cast<unsigned long long>(std::filesystem::file_size(out)),
        animation.frames_written(), static_cast<double>(animation.delay_written_cs()) / 100.0);
    return 0;
}
