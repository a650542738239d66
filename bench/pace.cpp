// SPDX-License-Identifier: MIT
// The pace of the PC model on the real clock (CLOCK_MONOTONIC, read by this program: never the host's own
// now_ns(), which for a real-time host is the ideal schedule and would only measure itself), against its own
// model of time:
//   - 2000 steps of play at step delays of 20 and 100 counts of 1000 us: time per step against 20 and 100 ms;
//   - one delay of 5000 counts: how far it ends from 5 s;
//   - 1000 tones of 0.1 clock tick (3 fast ticks, 5.149 ms each) queued in background mode: the timeline they
//     make against 1000 x 3 fast ticks, and how late each waiting call came back after room appeared.
// The host is the bare core on the steady clock (--host steady, the default) or the window backend (--host
// window; run it with SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy where there is no display).
//
// Usage: bench_pace [--host steady|window] [--steps N] [--count-us US] [--delay-counts N] [--tones N]
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "pc/host_relay.h"
#include "pc/pc.h"
#include "pc/speaker.h"
#ifdef WARPTRAIL_HAVE_SDL
#include "backends/window/private/sdl_host.h"
#endif

namespace warptrail {
namespace {

using Clock = std::chrono::steady_clock;

// The core on the real clock: sleeps to each deadline with an absolute sleep, and has no input or output.
class SteadyClockHost final : public Host {
  public:
    explicit SteadyClockHost(std::int64_t count_ns) : count_ns_(count_ns) {
        clock_gettime(CLOCK_MONOTONIC, &started_);
    }

    void connect(InputSink&, const Screen&) override {}
    std::int64_t now_ns() override {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return (now.tv_sec - started_.tv_sec) * 1'000'000'000LL + (now.tv_nsec - started_.tv_nsec);
    }
    void begin_operation() override {}
    void wait_until(std::int64_t deadline_ns) override {
        const std::int64_t at = started_.tv_nsec + deadline_ns;
        timespec wake{started_.tv_sec + at / 1'000'000'000, at % 1'000'000'000};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) != 0) {
        }
    }
    void wait_for_input() override { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
    WallClock wall_clock() override { return {}; }
    std::int64_t count_ns() const override { return count_ns_; }
    void tone_scheduled(std::int64_t, std::int64_t, int, std::uint16_t, int) override {}
    void tones_silenced(std::int64_t) override {}
    void key_taken(Key, std::int64_t) override {}
    void finish(const ProgramEnd&) override {}

  private:
    std::int64_t count_ns_ = 0;
    timespec started_{};
};

// Any host, with the tone timeline it is told kept aside for the tone measurement.
class TimelineTap final : public HostRelay {
  public:
    using HostRelay::HostRelay;
    struct Tone {
        std::int64_t start_ns = 0;
        std::int64_t end_ns = 0;
    };
    std::vector<Tone> tones;

    void tone_scheduled(std::int64_t start_ns, std::int64_t end_ns, int freq_hz, std::uint16_t divisor,
                        int fast_ticks) override {
        tones.push_back(Tone{start_ns, end_ns});
        HostRelay::tone_scheduled(start_ns, end_ns, freq_hz, divisor, fast_ticks);
    }
};

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double ms(std::int64_t ns) { return static_cast<double>(ns) * 1e-6; }

// The real clock, in nanoseconds.
std::int64_t real_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// More than the 50 ms after which a chain of counts starts afresh, so each measurement starts its own chain.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(120)); }

void measure_steps(Pc& pc, Host& host, int steps, float step_delay) {
    std::array<std::uint8_t, 16> square{};
    pc.fill_box(100, 100, 101, 101, 3);
    pc.capture_sprite(100, 100, 101, 101, std::span<std::uint8_t>(square));
    pc.set_pixel(100, 100, 0);
    settle();

    std::vector<std::int64_t> ends;
    ends.reserve(static_cast<std::size_t>(steps));
    float score = 0.0f;
    const double cpu_before = cpu_seconds();
    const std::int64_t start = real_ns();
    for (int n = 1; n <= steps; ++n) {
        // The step of the direction loops, going right and back left.
        const int dx = (n & 1) != 0 ? 2 : -2;
        score += 1.0f;
        pc.locate(25, 1);
        pc.print_number(score, false);
        const Point at = pc.screen().reference;
        pc.read_pixel(at.x + (dx > 0 ? 2 : -1), at.y);
        pc.play_tone(30000, 0.1f);
        pc.put_sprite(std::span<const std::uint8_t>(square), dx, 0, Place::Relative, PutMode::Or);
        for (float c = 1.0f; c <= step_delay; c += 1.0f) pc.delay_count();
        pc.read_key();
        ends.push_back(real_ns());
    }
    const double cpu = cpu_seconds() - cpu_before;

    const double model_ms = static_cast<double>(step_delay) * ms(host.count_ns());
    const double total_ms = ms(ends.back() - start);
    const double per_step_ms = total_ms / steps;
    double longest_ms = 0.0;
    double shortest_ms = 1e300;
    std::int64_t previous = start;
    for (const std::int64_t end : ends) {
        longest_ms = std::max(longest_ms, ms(end - previous));
        shortest_ms = std::min(shortest_ms, ms(end - previous));
        previous = end;
    }
    std::printf(
        "  %d steps at step_delay %.0f: %.4f ms a step against %.4f ms (%+.4f%%); steps took %.3f to "
        "%.3f ms; CPU %.2f%% of a core\n",
        steps, static_cast<double>(step_delay), per_step_ms, model_ms,
        100.0 * (per_step_ms - model_ms) / model_ms, shortest_ms, longest_ms,
        100.0 * cpu / (total_ms * 1e-3));
}

void measure_long_delay(Pc& pc, Host& host, int counts) {
    settle();
    const std::int64_t start = real_ns();
    for (int c = 0; c < counts; ++c) pc.delay_count();
    const std::int64_t took = real_ns() - start;
    const std::int64_t model = counts * host.count_ns();
    std::printf("  a delay of %d counts: %.4f ms against %.4f ms (drift %+.4f ms, %+.5f%%)\n", counts,
                ms(took), ms(model), ms(took - model),
                100.0 * static_cast<double>(took - model) / static_cast<double>(model));
}

void measure_tones(Pc& pc, TimelineTap& tap, int count) {
    settle();
    tap.tones.clear();
    std::vector<std::int64_t> returned;
    returned.reserve(static_cast<std::size_t>(count));
    // Where the host's time stands on the real clock once the first tone is queued (it starts at once, and
    // the call brought the host's time up to date): the timeline's moments are the host's, each call's return
    // is the real clock's.
    pc.play_tone(1000, 0.1f);
    const std::int64_t real_less_host = real_ns() - tap.now_ns();
    returned.push_back(tap.now_ns());
    for (int i = 1; i < count; ++i) {
        pc.play_tone(1000, 0.1f);
        returned.push_back(real_ns() - real_less_host);
    }
    const std::int64_t tone_ns = 3 * kFastTickNs;
    const std::int64_t first = tap.tones.front().start_ns;
    std::int64_t worst_gap = 0;
    for (std::size_t i = 0; i < tap.tones.size(); ++i) {
        const std::int64_t off = tap.tones[i].start_ns - (first + static_cast<std::int64_t>(i) * tone_ns);
        worst_gap = std::max(worst_gap, off < 0 ? -off : off);
    }
    // A call that found 256 tones waiting comes back when the first of them starts.
    std::vector<std::int64_t> late;
    for (std::size_t i = kBackgroundQueueCapacity + 1; i < returned.size(); ++i) {
        late.push_back(returned[i] - tap.tones[i - kBackgroundQueueCapacity].start_ns);
    }
    std::sort(late.begin(), late.end());
    const auto at_fraction = [&](double f) {
        return late.empty() ? 0.0
                            : ms(late[static_cast<std::size_t>(f * static_cast<double>(late.size() - 1))]);
    };
    const std::int64_t span = tap.tones.back().end_ns - first;
    // Waits out the queue on the real clock, to see the speaker fall quiet when the timeline says.
    while (tap.now_ns() < tap.tones.back().end_ns) tap.wait_until(tap.tones.back().end_ns);
    const std::int64_t quiet_late = real_ns() - real_less_host - tap.tones.back().end_ns;
    std::printf(
        "  %d tones of 0.1 tick: timeline %.4f ms against %d x 3 fast ticks = %.4f ms (drift %+.6f ms, worst "
        "start off its place %.6f ms);\n    %zu calls waited for room and came back late by %.3f ms "
        "(median), "
        "%.3f ms (99th percentile), %.3f ms (worst);\n    the host woke %.3f ms after the last tone's end\n",
        count, ms(span), count, ms(count * tone_ns), ms(span - count * tone_ns), ms(worst_gap), late.size(),
        at_fraction(0.5), at_fraction(0.99), at_fraction(1.0), ms(quiet_late));
}

}  // namespace
}  // namespace warptrail

int main(int argc, char** argv) {
    using namespace warptrail;
    std::string host_kind = "steady";
    int steps = 2000;
    std::int64_t count_us = 1000;
    int delay_counts = 5000;
    int tones = 1000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--host") {
            host_kind = argv[i + 1];
        } else if (option == "--steps") {
            steps = std::atoi(argv[i + 1]);
        } else if (option == "--count-us") {
            count_us = std::atoll(argv[i + 1]);
        } else if (option == "--delay-counts") {
            delay_counts = std::max(1, std::atoi(argv[i + 1]));
        } else if (option == "--tones") {
            // Past the queue's 256, so that calls wait for room.
            tones = std::max(kBackgroundQueueCapacity + 2, std::atoi(argv[i + 1]));
        } else {
            std::fprintf(stderr, "bench_pace: unknown option %s\n", option.c_str());
            return 2;
        }
    }

    std::unique_ptr<Host> inner;
    if (host_kind == "steady") {
        inner = std::make_unique<SteadyClockHost>(count_us * 1000);
#ifdef WARPTRAIL_HAVE_SDL
    } else if (host_kind == "window") {
        SdlConfig config;
        RealtimeConfig realtime;
        realtime.count_ns = count_us * 1000;
        config.scale = 2;
        std::string error;
        inner = SdlBackend::open(realtime, config, error);
        if (!inner) {
            std::fprintf(stderr, "bench_pace: %s\n", error.c_str());
            return 1;
        }
#endif
    } else {
        std::fprintf(stderr, "bench_pace: no host '%s' in this build\n", host_kind.c_str());
        return 2;
    }

    TimelineTap tap(*inner);
    Pc pc(tap);
    std::printf("pace on the real clock (this program's CLOCK_MONOTONIC), %s host, counts of %lld us:\n",
                host_kind.c_str(), static_cast<long long>(count_us));
    try {
        pc.set_graphics_mode();
        pc.play_melody("MB");  // as in play: the steps' tones go to the queue
        measure_steps(pc, tap, steps, 20.0f);
        measure_steps(pc, tap, steps, 100.0f);
        measure_long_delay(pc, tap, delay_counts);
        measure_tones(pc, tap, tones);
    } catch (const ProgramEnd& end) {
        std::fprintf(stderr, "bench_pace: the run ended: %s %s\n", to_string(end.reason),
                     end.message.c_str());
        return 1;
    }
    return 0;
}
