// SPDX-License-Identifier: MIT
// The PC model's hot operations, each as the game calls them: a spiral, the score on the status row, a whole
// step of play, and a tone call against a full queue. Each runs on a Pc over the headless backend with counts
// of zero length; the "bare host" variants run on a host that only keeps the clock, which shows how much of a
// figure is the backend's bookkeeping rather than the PC model's work.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "backends/headless/headless_host.h"
#include "pc/pc.h"
#include "pc/private/number_format.h"

namespace warptrail {
namespace {

// A virtual clock and nothing else: no input, no record of tones or keys.
class BareHost final : public Host {
  public:
    void connect(InputSink&, const Screen&) override {}
    std::int64_t now_ns() override { return now_ns_; }
    void begin_operation() override {}
    void wait_until(std::int64_t deadline_ns) override { now_ns_ = std::max(now_ns_, deadline_ns); }
    void wait_for_input() override {}
    WallClock wall_clock() override { return {}; }
    std::int64_t count_ns() const override { return 0; }
    void tone_scheduled(std::int64_t, std::int64_t, int, std::uint16_t, int) override {}
    void tones_silenced(std::int64_t) override {}
    void key_taken(Key, std::int64_t) override {}
    void finish(const ProgramEnd&) override {}

  private:
    std::int64_t now_ns_ = 0;
};

// The headless backend as the program sets it up without --trace: no trace lines kept.
HeadlessConfig zero_counts() {
    HeadlessConfig config;
    config.count_ns = 0;
    return config;
}

// A Pc in graphics mode on either host. The benchmarks that play tones make a fresh one now and then, so a
// host that records what it is told (a trace) cannot grow without end.
template <typename HostT>
struct Rig {
    Rig() : host(make_host()), pc(*host) { pc.set_graphics_mode(); }
    static std::unique_ptr<HostT> make_host() {
        if constexpr (std::is_same_v<HostT, HeadlessHost>) {
            return std::make_unique<HeadlessHost>(zero_counts(), std::vector<ScriptEvent>{});
        } else {
            return std::make_unique<HostT>();
        }
    }
    std::unique_ptr<HostT> host;
    Pc pc;
};

constexpr std::int64_t kFreshRigEvery = 1 << 20;

// ---- One spiral: twenty arcs of one radian, each turned further round and one pixel further in ----

template <typename HostT>
void spiral(benchmark::State& state) {
    Rig<HostT> rig;
    const float turn = 1.2345f;  // the game draws it at random in 0..2
    for (auto _ : state) {
        float start = 0.0f;
        for (float radius = 20.0f; radius >= 1.0f; radius -= 1.0f) {
            float end = start + 1.0f;
            if (end > 6.28f) end -= 6.28f;
            rig.pc.draw_arc(160, 100, static_cast<int>(radius), 2, start, end, 0.8333333f);
            start += turn;
            if (start > 6.28f) start -= 6.28f;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(spiral<HeadlessHost>)->Name("spiral_20_arcs");

// ---- The score on the status row, as every step prints it ----

template <typename HostT>
void print_score(benchmark::State& state) {
    Rig<HostT> rig;
    float score = 0.0f;
    for (auto _ : state) {
        score += 1.0f;
        if (score > 99999.0f) score = 1.0f;
        rig.pc.locate(25, 1);
        rig.pc.print_number(score, false);
    }
}
BENCHMARK(print_score<HeadlessHost>)->Name("locate_print_number_row_25");

// Its two halves: the number format alone, and the same six cells printed from a text.
void format_score(benchmark::State& state) {
    float score = 0.0f;
    for (auto _ : state) {
        score += 1.0f;
        if (score > 99999.0f) score = 1.0f;
        benchmark::DoNotOptimize(format_number(score));
    }
}
BENCHMARK(format_score)->Name("format_number_score");

template <typename HostT>
void print_six_cells(benchmark::State& state) {
    Rig<HostT> rig;
    for (auto _ : state) {
        rig.pc.locate(25, 1);
        rig.pc.print_text(" 1234 ", false);
    }
}
BENCHMARK(print_six_cells<HeadlessHost>)->Name("locate_print_text_6_cells_row_25");

// ---- A whole step of play ----

// The step as the direction loops make it: score, look-ahead pixel, pause tone, relative put, the counted
// delay, the key read. The square goes right and back left, so it never leaves the screen; the tone queue
// is full after the first 256 steps, as it is in play with counts of zero length.
template <typename HostT>
void step(benchmark::State& state) {
    const auto counts = static_cast<int>(state.range(0));
    std::optional<Rig<HostT>> rig;
    std::array<std::uint8_t, 16> square{};
    float score = 0.0f;
    const auto fresh_rig = [&] {
        rig.emplace();
        rig->pc.play_melody("MB");
        rig->pc.fill_box(100, 100, 101, 101, 3);
        rig->pc.capture_sprite(100, 100, 101, 101, std::span<std::uint8_t>(square));
        rig->pc.set_pixel(100, 100, 0);
    };
    fresh_rig();
    std::int64_t n = 0;
    for (auto _ : state) {
        if (++n % kFreshRigEvery == 0) {
            state.PauseTiming();
            fresh_rig();
            state.ResumeTiming();
        }
        Pc& pc = rig->pc;
        const int dx = (n & 1) != 0 ? 2 : -2;
        score += 1.0f;
        pc.locate(25, 1);
        pc.print_number(score, false);
        const Point at = pc.screen().reference;
        benchmark::DoNotOptimize(pc.read_pixel(at.x + (dx > 0 ? 2 : -1), at.y));
        pc.play_tone(30000, 0.1f);
        pc.put_sprite(std::span<const std::uint8_t>(square), dx, 0, Place::Relative, PutMode::Or);
        for (int c = 0; c < counts; ++c) pc.delay_count();
        benchmark::DoNotOptimize(pc.read_key());
    }
    state.SetItemsProcessed(state.iterations());
}
// One count; 20 and 100 are the step delays of skill 1 and skill 5.
BENCHMARK(step<HeadlessHost>)->Name("step/headless")->Arg(1)->Arg(20)->Arg(100);
BENCHMARK(step<BareHost>)->Name("step/bare_host")->Arg(1)->Arg(20)->Arg(100);

// ---- A tone call against a full queue of 256 waiting tones ----

template <typename HostT>
void tone_queue_full(benchmark::State& state) {
    std::optional<Rig<HostT>> rig;
    const auto fresh_rig = [&] {
        rig.emplace();
        rig->pc.play_melody("MB");
        for (int i = 0; i < 257; ++i) rig->pc.play_tone(30000, 0.1f);
    };
    fresh_rig();
    std::int64_t n = 0;
    for (auto _ : state) {
        if (++n % kFreshRigEvery == 0) {
            state.PauseTiming();
            fresh_rig();
            state.ResumeTiming();
        }
        rig->pc.play_tone(30000, 0.1f);  // waits for a place, then queues
    }
    state.counters["waiting"] = rig->pc.speaker().waiting(rig->host->now_ns());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(tone_queue_full<HeadlessHost>)->Name("play_tone_queue_256/headless");
BENCHMARK(tone_queue_full<BareHost>)->Name("play_tone_queue_256/bare_host");

}  // namespace
}  // namespace warptrail

BENCHMARK_MAIN();
