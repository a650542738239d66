// SPDX-License-Identifier: MIT
// The crash: the flashing cell, four sparks and the cross; "GAME OVER"; the score; the day's best.
#include <array>
#include <cstddef>

#include "game/game.h"
#include "game/numbers.h"
#include "game/playfield.h"
#include "game/texts.h"

namespace warptrail {

namespace {
// A pitch far above hearing: a short silence that still takes its place in the tone queue.
constexpr int kSilentPitch = 32767;

// A spark: its two fields in the state, where it starts from the crash cell's top-left pixel, and its move
// every frame, one pixel diagonally away from the cell.
struct Spark final {
    float GameState::*x = nullptr;
    float GameState::*y = nullptr;
    float start_dx = 0.0f;
    float start_dy = 0.0f;
    float step_dx = 0.0f;
    float step_dy = 0.0f;
};

// Spark 4 starts one pixel left of the cell's bottom-left pixel, not on it.
// clang-format off
constexpr std::array<Spark, 4> kSparks{{
    {&GameState::spark1_x, &GameState::spark1_y,  0.0f, 0.0f, -1.0f, -1.0f},  // up-left
    {&GameState::spark2_x, &GameState::spark2_y,  1.0f, 0.0f,  1.0f, -1.0f},  // up-right
    {&GameState::spark3_x, &GameState::spark3_y,  1.0f, 1.0f,  1.0f,  1.0f},  // down-right
    {&GameState::spark4_x, &GameState::spark4_y, -1.0f, 1.0f, -1.0f,  1.0f},  // down-left
}};
// clang-format on

// The sparks' sound: a random pitch from 37 Hz up over a span that narrows every frame down to its floor, so
// the last hundred frames all growl between 37 and 47 Hz.
constexpr float kSparkPitchLowHz = 37.0f;
constexpr float kSparkPitchSpanStartHz = 1000.0f;
constexpr float kSparkPitchSpanStepHz = 10.0f;
constexpr float kSparkPitchSpanFloorHz = 10.0f;
}  // namespace

void Game::crash() {
    watcher_.crashed(s_.score);
    // The square never entered what it hit: player_x and player_y are still its own cell.
    for (const Spark& spark : kSparks) {
        s_.*spark.x = s_.player_x + spark.start_dx;
        s_.*spark.y = s_.player_y + spark.start_dy;
    }

    counted_delay(1000.0f);

    const int left = to_int(s_.player_x);
    const int top = to_int(s_.player_y);
    for (s_.loop_counter = 1.0f; s_.loop_counter <= 100.0f; s_.loop_counter += 1.0f) {
        pc_.play_tone(kSilentPitch, 0.1f);
        pc_.draw_box(left, top, left + 1, top + 1, color_of(Ink::Obstacle));
        pc_.play_tone(60, 0.1f);
        pc_.play_tone(kSilentPitch, 0.1f);
        pc_.draw_box(left, top, left + 1, top + 1, color_of(Ink::Wall));
        pc_.play_tone(200, 0.1f);
    }

    // Each frame erases the sparks, moves them one pixel diagonally outwards and draws them again, so every
    // spark leaves a dark diagonal through whatever it crosses. Off the screen draw_line pulls a spark onto
    // the nearest edge pixel, where it slides along and comes to rest in a corner. The first spark is drawn
    // before each frame's tone, the other three after it.
    const auto plot = [this](const Spark& spark, Ink ink) { plot_spark(s_.*spark.x, s_.*spark.y, ink); };
    s_.spark_pitch_span = kSparkPitchSpanStartHz;
    for (s_.loop_counter = 1.0f; s_.loop_counter <= 200.0f; s_.loop_counter += 1.0f) {
        plot(kSparks[0], Ink::Background);
        pc_.play_tone(to_int(pc_.random_unit() * s_.spark_pitch_span + kSparkPitchLowHz), 0.05f);
        for (std::size_t i = 1; i < kSparks.size(); ++i) plot(kSparks[i], Ink::Background);
        for (const Spark& spark : kSparks) {
            s_.*spark.x += spark.step_dx;
            s_.*spark.y += spark.step_dy;
        }
        plot(kSparks[0], Ink::Wall);
        pc_.play_tone(kSilentPitch, 0.05f);
        for (std::size_t i = 1; i < kSparks.size(); ++i) plot(kSparks[i], Ink::Wall);
        s_.spark_pitch_span -= kSparkPitchSpanStepHz;
        if (s_.spark_pitch_span < kSparkPitchSpanFloorHz) s_.spark_pitch_span = kSparkPitchSpanFloorHz;
    }

    // The cross: four long lines that the screen's edges cut short.
    const int cross = color_of(Ink::Obstacle);
    pc_.draw_line(left, top, to_int(s_.player_x + 500.0f), top, cross);
    pc_.draw_line(left, top, left, to_int(s_.player_y + 500.0f), cross);
    pc_.draw_line(left, top, to_int(s_.player_x - 500.0f), top, cross);
    pc_.draw_line(left, top, left, to_int(s_.player_y - 500.0f), cross);

    next_ = &Game::game_over;
}

void Game::game_over() {
    print_game_over();
    // The repeats print the same words in the same place: they only hold the words up a little longer.
    for (s_.game_over_repeat = 1.0f; s_.game_over_repeat <= 5.0f; s_.game_over_repeat += 1.0f) {
        print_game_over();
        print_game_over();
    }
    // Keys hammered during the animation and the words must not answer the questions that follow.
    pc_.flush_keyboard();
    pc_.play_tone(37, 2.0f);
    next_ = &Game::score_screen;
}

void Game::score_screen() {
    pc_.clear_screen();
    pc_.locate(10, 10);
    pc_.print_text(texts::kYourScore, false);
    pc_.print_number(s_.score, true);
    counted_delay_flushing(5000.0f);

    // Equalling the day's best is not enough.
    if (s_.score > s_.high_score) high_score_entry();
    next_ = &Game::play_again;
}

void Game::high_score_entry() {
    watcher_.new_best();
    pc_.clear_screen();
    pc_.print_text(texts::kBeatHighScore, false);
    pc_.print_text("", true);
    // Not flushed: keys typed now become the first characters of the initials.
    counted_delay(6000.0f);
    do {
        pc_.clear_screen();
        s_.high_initials = pc_.input_text(texts::kInitialsPrompt);
    } while (s_.high_initials.size() > 3);
    watcher_.initials_typed(s_.high_initials);
    s_.high_score = s_.score;
    pc_.clear_screen();
}

// On the PC every print took its time, and the words stayed up while the eleven of them ran; here a print
// takes none, so the rules hold each one up for some counts. The counts go straight to the platform, not
// through loop_counter: every field keeps the value it has under the old rules.
void Game::print_game_over() {
    pc_.locate(10, 15);
    pc_.print_text(texts::kGameOver, true);
    pc_.delay_counts(rules_.game_over_print_counts, false);
}

void Game::plot_spark(float x, float y, Ink ink) {
    const int px = to_int(x);
    const int py = to_int(y);
    pc_.draw_line(px, py, px, py, color_of(ink));
}

}  // namespace warptrail
