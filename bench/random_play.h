// SPDX-License-Identifier: MIT
// A player for long unattended runs: presses random keys at random moments of a virtual clock, so games go
// through their screens, setup answers, rounds, crashes and high scores with nobody scripting them, and the
// run ends after a chosen number of steps. The same seed gives the same keys at the same virtual times.
//
// Header-only because the benchmarks and the soak test both use it and neither should need the other's build.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "game/directions.h"
#include "game/game.h"
#include "game/game_state.h"
#include "game/round_watcher.h"
#include "pc/errors.h"
#include "pc/host.h"
#include "pc/pc.h"
#include "pc/pc_keys.h"
#include "pc/screen.h"
#include "runner/run_program.h"

namespace warptrail::bench {

// Every step of play queues one pause tone of this pitch, and nothing else the game plays comes near it, so
// the speaker's timeline counts the steps without looking inside the game.
inline constexpr int kStepToneHz = 30000;
// The tone that ends "GAME OVER": one per finished round.
inline constexpr int kGameOverToneHz = 37;
inline constexpr int kGameOverFastTicks = 64;

// Random: every key random. Bot: random keys through the screens and questions, but in play a bot steers
// (random keys are dropped then): before each step it looks along the way ahead and turns towards the longest
// free run when the next cell is taken, so rounds last long and the steps' own cost shows.
enum class Player { Random, Bot };

struct RandomPlayConfig {
    Player player = Player::Random;
    std::uint64_t seed = 1;
    std::int64_t count_ns = 0;                   // one count of the game's counted delay
    std::int64_t mean_key_gap_ns = 150'000'000;  // keys come as a Poisson process with this mean gap
    std::uint64_t max_steps = 1'000'000;         // the run ends as the last of these steps queues its tone
};

// A key and how often it comes, out of the sum of all weights.
struct WeightedKey {
    Key key;
    int weight = 0;
};

// Mostly steering (a round needs a direction to start and turns to live), enough digits and Enter to get
// through the setup questions, "y" for the questions after a round and a little "n" so that whole programs
// end and start again; the rest are stray keys: hyperspace jumps in play, refused or typed keys in the
// editor.
inline const std::array<WeightedKey, 26>& random_play_keys() {
    static const std::array<WeightedKey, 26> keys = [] {
        const auto typed = [](char c, int weight) {
            return WeightedKey{Key{static_cast<std::uint8_t>(c), scan_code_for_char(c)}, weight};
        };
        const auto extended = [](std::uint8_t scan, int weight) { return WeightedKey{Key{0, scan}, weight}; };
        return std::array<WeightedKey, 26>{{
            extended(72, 6),
            extended(80, 6),
            extended(75, 6),
            extended(77, 6),  // Up Down Left Right
            extended(71, 4),
            extended(73, 4),
            extended(79, 4),
            extended(81, 4),  // Home PgUp End PgDn
            typed('1', 3),
            typed('2', 2),
            typed('3', 2),
            typed('4', 2),
            typed('5', 2),
            typed('0', 2),
            WeightedKey{Key{13, 28}, 8},  // Enter
            typed('y', 5),
            typed('n', 1),
            typed('i', 1),
            typed(' ', 3),
            typed('x', 2),
            typed('.', 1),
            WeightedKey{Key{8, 14}, 1},  // Backspace
            WeightedKey{Key{27, 1}, 1},  // Esc
            extended(59, 1),
            extended(82, 1),
            extended(83, 1),  // F1 Ins Del
        }};
    }();
    return keys;
}

// splitmix64: small, fast, and the same numbers on every platform and standard library.
class SplitMix64 final {
  public:
    explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    std::uint64_t below(std::uint64_t n) { return next() % n; }

  private:
    std::uint64_t state_ = 0;
};

// The keys of a random player, one after another, each with its virtual time.
class RandomKeys final {
  public:
    RandomKeys(std::uint64_t seed, std::int64_t mean_gap_ns) : random_(seed), mean_gap_ns_(mean_gap_ns) {
        for (const WeightedKey& k : random_play_keys()) total_weight_ += k.weight;
        advance();
    }

    std::int64_t next_at_ns() const { return next_at_ns_; }
    Key next_key() const { return next_key_; }

    void advance() {
        // An exponential gap; the floor of one microsecond keeps two keys from ever sharing a time.
        const double gap = -std::log(1.0 - random_.unit()) * static_cast<double>(mean_gap_ns_);
        next_at_ns_ += std::max<std::int64_t>(1000, static_cast<std::int64_t>(gap));
        auto pick = static_cast<int>(random_.below(static_cast<std::uint64_t>(total_weight_)));
        for (const WeightedKey& k : random_play_keys()) {
            if (pick < k.weight) {
                next_key_ = k.key;
                break;
            }
            pick -= k.weight;
        }
    }

  private:
    SplitMix64 random_;
    std::int64_t mean_gap_ns_ = 0;
    int total_weight_ = 0;
    std::int64_t next_at_ns_ = 0;
    Key next_key_;
};

// The keys of a seed as a script for the headless backend ("TIME KEY" lines), for runs of the real program.
// Without the "n" keys: a program cannot start again after answering "play again?" with one, so a script
// keeps it going until the keys run out instead.
inline std::string random_play_script(std::uint64_t seed, std::int64_t mean_gap_ns, int key_count) {
    RandomKeys keys(seed, mean_gap_ns);
    std::string text;
    for (int i = 0; i < key_count; ++i, keys.advance()) {
        if (keys.next_key().ch == 'n') continue;
        const std::int64_t ns = keys.next_at_ns();
        char time[40];
        std::snprintf(time, sizeof time, "%lld.%06lld ", static_cast<long long>(ns / 1'000'000),
                      static_cast<long long>(ns % 1'000'000));
        text += time;
        const Key key = keys.next_key();
        if (key.ch >= 32 && key.ch < 127 && key.ch != '"' && key.ch != '\\') {
            text += '"';
            text += static_cast<char>(key.ch);
            text += '"';
        } else if (const auto name = name_of_key(key)) {
            text += *name;
        }
        text += '\n';
    }
    return text;
}

// A square's cell on the playfield (its top-left pixel).
struct Cell {
    float x = 0.0f;
    float y = 0.0f;
};

// Free cells in a row along dir from the square at `at`, judged by the pixel the game reads ahead (the
// target's colour 1 counts as free), at most 40.
inline int free_run(const Screen& screen, Cell at, const Direction& dir) {
    int run = 0;
    for (; run < 40; ++run) {
        const int px =
            screen.pixel(static_cast<int>(at.x + dir.look_dx), static_cast<int>(at.y + dir.look_dy));
        if (px != 0 && px != 1) break;
        at.x += dir.dx;
        at.y += dir.dy;
    }
    return run;
}

// The bot's turn as a step moves the square from `before` to `here`: the key of the direction with the
// longest free run when the way ahead is nearly blocked, else none (also after a jump, whose way is unknown).
inline std::optional<Key> steering_key(const Screen& screen, Cell here, Cell before) {
    const float dx = here.x - before.x;
    const float dy = here.y - before.y;
    const Direction* going = nullptr;
    for (const Direction& dir : kDirections) {
        if (dir.dx == dx && dir.dy == dy) going = &dir;
    }
    if (going == nullptr) return std::nullopt;
    const Cell next{here.x + going->dx, here.y + going->dy};
    if (free_run(screen, next, *going) > 2) return std::nullopt;
    const Direction* best = nullptr;
    int best_run = free_run(screen, next, *going);
    for (const Direction& dir : kDirections) {
        if (dir.code == going->opposite || &dir == going) continue;
        const int run = free_run(screen, next, dir);
        if (run > best_run) {
            best_run = run;
            best = &dir;
        }
    }
    if (best == nullptr) return std::nullopt;
    return Key{0, static_cast<std::uint8_t>(best->code)};
}

// The Host: a virtual clock that counts, tone waits and idle waits advance (as the headless backend's does),
// keys from RandomKeys, and nothing kept that grows with the length of the run.
class RandomPlayHost final : public Host {
  public:
    explicit RandomPlayHost(const RandomPlayConfig& config)
        : config_(config), keys_(config.seed, config.mean_key_gap_ns) {}

    void connect(InputSink& input, const Screen& screen) override {
        input_ = &input;
        screen_ = &screen;
    }
    // The bot reads the square's place from the game it plays.
    void watch(const GameState& state) {
        state_ = &state;
        in_play_ = false;
        last_step_.reset();
    }
    std::int64_t now_ns() override { return now_ns_; }
    void begin_operation() override {
        if (steps_ >= config_.max_steps) throw ProgramEnd{EndReason::Stop, ""};
        while (keys_.next_at_ns() <= now_ns_) {
            if (input_ != nullptr && !(bot() && in_play_)) input_->key_pressed(keys_.next_key());
            ++keys_pressed_;
            keys_.advance();
        }
    }
    void wait_until(std::int64_t deadline_ns) override { now_ns_ = std::max(now_ns_, deadline_ns); }
    void wait_for_input() override {
        // Only screens and questions wait for keys (the first key of a round too): not in play.
        in_play_ = false;
        now_ns_ = std::max(now_ns_, keys_.next_at_ns());
    }
    WallClock wall_clock() override {
        const std::int64_t cs = (12LL * 360'000 + now_ns_ / 10'000'000) % (24LL * 360'000);
        return WallClock{static_cast<int>(cs / 360'000), static_cast<int>(cs / 6000 % 60),
                         static_cast<int>(cs / 100 % 60), static_cast<int>(cs % 100)};
    }
    std::int64_t count_ns() const override { return config_.count_ns; }
    // Only the next key ends the quiet: the budget is spent as a step's tone is told, and the bot's turn is
    // pressed then, neither of which a promise may follow.
    std::int64_t quiet_until_ns() override { return keys_.next_at_ns(); }
    // The last step of the budget ends the run as its tone is queued (nothing the benchmark counts happens
    // before the next operation would have ended it).
    void tone_scheduled(std::int64_t, std::int64_t, int freq_hz, std::uint16_t, int fast_ticks) override {
        if (freq_hz == kStepToneHz) {
            ++steps_;
            if (steps_ >= config_.max_steps) throw ProgramEnd{EndReason::Stop, ""};
            if (bot()) steer();
        }
        if (freq_hz == kGameOverToneHz && fast_ticks == kGameOverFastTicks) {
            ++rounds_;
            in_play_ = false;
            last_step_.reset();
            if (round_over_) round_over_();
        }
    }
    void tones_silenced(std::int64_t) override {}
    void key_taken(Key, std::int64_t) override {}
    void finish(const ProgramEnd&) override {}

    // Told as every round's "GAME OVER" tone is queued (the benchmark's clock of phases).
    void on_round_over(std::function<void()> told) { round_over_ = std::move(told); }

    bool done() const { return steps_ >= config_.max_steps; }
    std::uint64_t steps() const { return steps_; }
    std::uint64_t rounds() const { return rounds_; }
    std::uint64_t keys_pressed() const { return keys_pressed_; }

  private:
    bool bot() const { return config_.player == Player::Bot; }

    // Called as a step queues its tone, before the square moves: the step after this one looks ahead from
    // the cell it moves to now. Turns there when that look would hit something.
    void steer() {
        if (state_ == nullptr || screen_ == nullptr) return;
        in_play_ = true;
        const Cell here{state_->player_x, state_->player_y};
        const std::optional<Cell> before = last_step_;
        last_step_ = here;
        if (!before) return;
        // Pressed at once: no operation comes between the step's tone and the next, which took it before.
        if (const std::optional<Key> key = steering_key(*screen_, here, *before); key && input_ != nullptr) {
            input_->key_pressed(*key);
            ++keys_pressed_;
        }
    }

    RandomPlayConfig config_;
    RandomKeys keys_;
    InputSink* input_ = nullptr;
    const Screen* screen_ = nullptr;
    const GameState* state_ = nullptr;
    bool in_play_ = false;
    std::optional<Cell> last_step_;
    std::function<void()> round_over_;
    std::int64_t now_ns_ = 0;
    std::uint64_t steps_ = 0;
    std::uint64_t rounds_ = 0;
    std::uint64_t keys_pressed_ = 0;
};

// Runs one program from start-up to its end on the host and says how it ended; inspect sees the PC just
// before it goes; rounds, if given, watches its rounds. Random keys hold no Ctrl-Break and the game refuses
// every bad answer, so any end but Normal (an "n" to "play again?") or Stop (the step budget spent) is a
// fault.
template <typename Inspect>
ProgramEnd play_program(RandomPlayHost& host, Inspect&& inspect, RoundWatcher* rounds = nullptr) {
    ProgramEnd end;
    RunHooks hooks;
    hooks.rounds = rounds;
    hooks.started = [&](const Game& game) { host.watch(game.state()); };
    hooks.ended = [&](const Pc& pc, const ProgramEnd& e) {
        inspect(pc);
        end = e;
    };
    run_program(host, hooks);
    return end;
}

}  // namespace warptrail::bench
