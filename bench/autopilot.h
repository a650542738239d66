// SPDX-License-Identifier: MIT
// A player in front of a real-time backend, for the load benchmarks: the game waits at its title for a while
// with nobody at the keys, then the autopilot types the setup answers (skill 3, background 1, palette 1) and
// plays, steering away from whatever the screen shows ahead of the square, until the play time is up. It
// notes the wall and CPU time of both phases.
//
// Header-only: each load benchmark links only its own backend.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "game/directions.h"
#include "game/game.h"
#include "pc/host_relay.h"
#include "pc/pc_keys.h"
#include "pc/screen.h"

namespace warptrail::bench {

using AutopilotClock = std::chrono::steady_clock;

inline double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

inline double seconds_between(AutopilotClock::time_point a, AutopilotClock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

struct Phase {
    AutopilotClock::time_point began{};
    AutopilotClock::time_point ended{};
    double cpu_began = 0.0;
    double cpu_ended = 0.0;
    double seconds() const { return seconds_between(began, ended); }
    double share() const { return (cpu_ended - cpu_began) / seconds(); }
};

class Autopilot final : public HostRelay {
  public:
    static constexpr int kStepToneHz = 30000;  // the pause tone every step queues
    static constexpr int kCrashToneHz = 60;    // the flashing of the crashed square
    static constexpr int kLookCells = 12;      // how far ahead the autopilot looks
    static constexpr int kTurnWhenCellsLeft = 3;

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
        if (seconds_between(play.began, AutopilotClock::now()) >= play_s_) {
            play.ended = AutopilotClock::now();
            play.cpu_ended = cpu_seconds();
            throw ProgramEnd{EndReason::Stop, ""};
        }
        steer();
    }
    void wait_for_input() override {
        const AutopilotClock::time_point now = AutopilotClock::now();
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
                play.began = AutopilotClock::now();
                play.cpu_began = cpu_seconds();
            }
        }
        if (freq_hz == kCrashToneHz && !crashed_after_s) {
            crashed_after_s = seconds_between(play.began, AutopilotClock::now());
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
    static Key typed(char c) { return Key{static_cast<std::uint8_t>(c), scan_code_for_char(c)}; }
    static Key extended(float code) { return Key{0, static_cast<std::uint8_t>(code)}; }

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

}  // namespace warptrail::bench
