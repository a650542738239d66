// CPU and memory of the window backend: the game waits at its title for a while with nobody at the keys, then
// an autopilot types the setup answers (skill 3) and plays, steering away from whatever the screen shows
// ahead of the square. Prints the CPU share of each phase and the peak resident memory.
//
// Usage: bench_window_load [--title-s S] [--play-s S]
// Where there is no display: SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy, or under xvfb-run.
#include <SDL.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>

#include "app/run_program.h"
#include "game/directions.h"
#include "game/game.h"
#include "platform/core/host_relay.h"
#include "platform/core/pc_keys.h"
#include "platform/core/screen.h"
#include "platform/sdl/sdl_host.h"

namespace warptrail {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStepToneHz = 30000;  // the pause tone every step queues
constexpr int kCrashToneHz = 60;    // the flashing of the crashed square
constexpr int kLookCells = 12;      // how far ahead the autopilot looks
constexpr int kTurnWhenCellsLeft = 3;

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double seconds_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

Key typed(char c) { return Key{static_cast<std::uint8_t>(c), scan_code_for_char(c)}; }
Key extended(float code) { return Key{0, static_cast<std::uint8_t>(code)}; }

struct Phase {
    Clock::time_point began{};
    Clock::time_point ended{};
    double cpu_began = 0.0;
    double cpu_ended = 0.0;
    double share() const { return (cpu_ended - cpu_began) / seconds_between(began, ended); }
};

// The window backend with a player in front of it.
class Autopilot final : public HostRelay {
  public:
    Autopilot(Host& inner, double title_s, double play_s)
        : HostRelay(inner), title_s_(title_s), play_s_(play_s) {
        for (char c : std::string("x3\r1\r1\r")) setup_keys_.push_back(c == '\r' ? Key{13, 28} : typed(c));
    }
    void watch(const GameState& state) { state_ = &state; }

    void connect(InputSink& input, const Screen& screen) override {
        input_ = &input;
        screen_ = &screen;
        HostRelay::connect(input, screen);
    }
    void begin_operation() override {
        HostRelay::begin_operation();
        if (!playing_) return;
        if (seconds_between(play.began, Clock::now()) >= play_s_) {
            play.ended = Clock::now();
            play.cpu_ended = cpu_seconds();
            throw ProgramEnd{EndReason::Stop, ""};
        }
        steer();
    }
    void wait_for_input() override {
        const Clock::time_point now = Clock::now();
        if (!title_started_) {
            title_started_ = true;
            title.began = now;
            title.cpu_began = cpu_seconds();
        }
        if (seconds_between(title.began, now) >= title_s_ && pending_ == std::nullopt) {
            if (title.cpu_ended == 0.0) {
                title.ended = now;
                title.cpu_ended = cpu_seconds();
            }
            if (!setup_keys_.empty()) {
                press(setup_keys_.front());
                setup_keys_.pop_front();
            } else {
                press(best_turn().value_or(typed('y')));  // the first key of a round, or an answer
            }
        }
        HostRelay::wait_for_input();
    }
    void tone_scheduled(std::int64_t start_ns, std::int64_t end_ns, int freq_hz, std::uint16_t divisor,
                        int fast_ticks) override {
        if (freq_hz == kStepToneHz) {
            ++steps;
            if (!playing_) {
                playing_ = true;
                play.began = Clock::now();
                play.cpu_began = cpu_seconds();
            }
        }
        if (freq_hz == kCrashToneHz && !crashed_after_s) {
            crashed_after_s = seconds_between(play.began, Clock::now());
        }
        HostRelay::tone_scheduled(start_ns, end_ns, freq_hz, divisor, fast_ticks);
    }
    void key_taken(Key key, std::int64_t at_ns) override {
        if (pending_ && *pending_ == key) {
            pending_.reset();
            for (std::size_t d = 0; d < kDirections.size(); ++d) {
                if (key.ch == 0 && key == extended(kDirections[d].code)) direction_ = d;
            }
        }
        HostRelay::key_taken(key, at_ns);
    }

    Phase title;
    Phase play;
    std::uint64_t steps = 0;
    std::optional<double> crashed_after_s;

  private:
    void press(Key key) {
        pending_ = key;
        input_->key_pressed(key);
    }

    // Free cells ahead in a direction, by the pixels the game itself looks at.
    int free_run(const Direction& d) const {
        int run = 0;
        for (int k = 0; k < kLookCells; ++k) {
            const float x = state_->player_x + static_cast<float>(k) * d.dx + d.look_dx;
            const float y = state_->player_y + static_cast<float>(k) * d.dy + d.look_dy;
            const int color = screen_->pixel(static_cast<int>(x), static_cast<int>(y));
            if (color != 0 && color != 1) break;
            ++run;
        }
        return run;
    }

    // The direction with the longest way free, not back the way the square came; nothing when every way is
    // blocked at once.
    std::optional<Key> best_turn() const {
        if (state_ == nullptr || screen_ == nullptr || screen_->mode() != Mode::Graphics) return std::nullopt;
        int best_run = 0;
        std::optional<Key> best;
        for (std::size_t d = 0; d < kDirections.size(); ++d) {
            if (direction_ && (d == *direction_ || kDirections[d].code == kDirections[*direction_].opposite))
                continue;
            const int run = free_run(kDirections[d]);
            if (run > best_run) {
                best_run = run;
                best = extended(kDirections[d].code);
            }
        }
        return best;
    }

    void steer() {
        if (pending_ || !direction_ || state_ == nullptr) return;
        if (state_->player_x == seen_x_ && state_->player_y == seen_y_) return;
        seen_x_ = state_->player_x;
        seen_y_ = state_->player_y;
        if (free_run(kDirections[*direction_]) >= kTurnWhenCellsLeft) return;
        press(best_turn().value_or(typed(' ')));  // boxed in: a hyperspace jump
    }

    double title_s_ = 0.0;
    double play_s_ = 0.0;
    InputSink* input_ = nullptr;
    const Screen* screen_ = nullptr;
    const GameState* state_ = nullptr;
    std::deque<Key> setup_keys_;
    std::optional<Key> pending_;
    std::optional<std::size_t> direction_;
    bool title_started_ = false;
    bool playing_ = false;
    float seen_x_ = -1.0f;
    float seen_y_ = -1.0f;
};

}  // namespace
}  // namespace warptrail

int main(int argc, char** argv) {
    using namespace warptrail;
    double title_s = 10.0;
    double play_s = 10.0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--title-s") {
            title_s = std::atof(argv[i + 1]);
        } else if (option == "--play-s") {
            play_s = std::atof(argv[i + 1]);
        } else {
            std::fprintf(stderr, "bench_window_load: unknown option %s\n", option.c_str());
            return 2;
        }
    }

    SdlConfig config;
    std::string error;
    std::unique_ptr<SdlHost> window = SdlHost::open(config, error);
    if (!window) {
        std::fprintf(stderr, "bench_window_load: %s\n", error.c_str());
        return 1;
    }
    const bool sound_on = window->sound_on();
    // Asked now: the sound closes as the run finishes.
    const char* audio_driver = SDL_GetCurrentAudioDriver();
    const std::string audio = audio_driver != nullptr ? audio_driver : "none";
    Autopilot pilot(*window, title_s, play_s);
    ProgramEnd end;
    RunHooks hooks;
    hooks.started = [&](const Game& game) { pilot.watch(game.state()); };
    hooks.ended = [&](const Pc&, const ProgramEnd& e) { end = e; };
    run_program(pilot, hooks);
    if (end.reason != EndReason::Stop) {
        std::fprintf(stderr, "bench_window_load: the game ended early: %s %s\n", to_string(end.reason),
                     end.message.c_str());
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("window backend, video driver %s, audio driver %s, sound %s:\n", SDL_GetCurrentVideoDriver(),
                audio.c_str(), sound_on ? "on" : "off");
    std::printf("  waiting at the title %.1f s: CPU %.2f%% of a core\n",
                seconds_between(pilot.title.began, pilot.title.ended), 100.0 * pilot.title.share());
    std::printf(
        "  playing at skill 3 %.1f s (%llu steps, %s): CPU %.2f%% of a core\n",
        seconds_between(pilot.play.began, pilot.play.ended), static_cast<unsigned long long>(pilot.steps),
        pilot.crashed_after_s ? ("crashed after " + std::to_string(*pilot.crashed_after_s) + " s").c_str()
                              : "no crash",
        100.0 * pilot.play.share());
    std::printf("  peak RSS %ld KiB, %llu pictures presented\n", usage.ru_maxrss,
                static_cast<unsigned long long>(window->frames_presented()));
    return 0;
}
