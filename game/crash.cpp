// The crash: the flashing cell, four sparks and the cross; "GAME OVER"; the score; the day's best.
#include "game/game.h"
#include "game/numbers.h"
#include "game/texts.h"

namespace warptrail {

namespace {
// A pitch far above hearing: a short silence that still takes its place in the tone queue.
constexpr int kSilentPitch = 32767;
}  // namespace

void Game::crash() {
    // The square never entered what it hit: player_x and player_y are still its own cell.
    s_.spark1_x = s_.player_x;
    s_.spark1_y = s_.player_y;
    s_.spark2_x = s_.player_x + 1.0f;
    s_.spark2_y = s_.player_y;
    s_.spark3_x = s_.player_x + 1.0f;
    s_.spark3_y = s_.player_y + 1.0f;
    s_.spark4_x = s_.player_x - 1.0f;
    s_.spark4_y = s_.player_y + 1.0f;

    counted_delay(1000.0f);

    const int left = to_int(s_.player_x);
    const int top = to_int(s_.player_y);
    for (s_.loop_counter = 1.0f; s_.loop_counter <= 100.0f; s_.loop_counter += 1.0f) {
        pc_.play_tone(kSilentPitch, 0.1f);
        pc_.draw_box(left, top, left + 1, top + 1, 2);
        pc_.play_tone(60, 0.1f);
        pc_.play_tone(kSilentPitch, 0.1f);
        pc_.draw_box(left, top, left + 1, top + 1, 3);
        pc_.play_tone(200, 0.1f);
    }

    // Each frame erases the sparks, moves them one pixel diagonally outwards and draws them again, so every
    // spark leaves a dark diagonal through whatever it crosses. Off the screen draw_line pulls a spark onto
    // the nearest edge pixel, where it slides along and comes to rest in a corner.
    s_.spark_pitch_span = 1000.0f;
    for (s_.loop_counter = 1.0f; s_.loop_counter <= 200.0f; s_.loop_counter += 1.0f) {
        plot_spark(s_.spark1_x, s_.spark1_y, 0);
        pc_.play_tone(to_int(pc_.random_unit() * s_.spark_pitch_span + 37.0f), 0.05f);
        plot_spark(s_.spark2_x, s_.spark2_y, 0);
        plot_spark(s_.spark3_x, s_.spark3_y, 0);
        plot_spark(s_.spark4_x, s_.spark4_y, 0);
        s_.spark1_x -= 1.0f;
        s_.spark1_y -= 1.0f;
        s_.spark2_x += 1.0f;
        s_.spark2_y -= 1.0f;
        s_.spark3_x += 1.0f;
        s_.spark3_y += 1.0f;
        s_.spark4_x -= 1.0f;
        s_.spark4_y += 1.0f;
        plot_spark(s_.spark1_x, s_.spark1_y, 3);
        pc_.play_tone(kSilentPitch, 0.05f);
        plot_spark(s_.spark2_x, s_.spark2_y, 3);
        plot_spark(s_.spark3_x, s_.spark3_y, 3);
        plot_spark(s_.spark4_x, s_.spark4_y, 3);
        s_.spark_pitch_span -= 10.0f;
        if (s_.spark_pitch_span < 10.0f) s_.spark_pitch_span = 10.0f;
    }

    // The cross: four long lines that the screen's edges cut short.
    pc_.draw_line(left, top, to_int(s_.player_x + 500.0f), top, 2);
    pc_.draw_line(left, top, left, to_int(s_.player_y + 500.0f), 2);
    pc_.draw_line(left, top, to_int(s_.player_x - 500.0f), top, 2);
    pc_.draw_line(left, top, left, to_int(s_.player_y - 500.0f), 2);

    next_ = &Game::game_over;
}

void Game::game_over() {
    pc_.locate(10, 15);
    pc_.print_text(texts::kGameOver, true);
    // The repeats print the same words in the same place: they only hold the words up a little longer.
    for (s_.game_over_repeat = 1.0f; s_.game_over_repeat <= 5.0f; s_.game_over_repeat += 1.0f) {
        pc_.locate(10, 15);
        pc_.print_text(texts::kGameOver, true);
        pc_.locate(10, 15);
        pc_.print_text(texts::kGameOver, true);
    }
    // Keys hammered during the animation must not answer the questions that follow.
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
    pc_.clear_screen();
    pc_.print_text(texts::kBeatHighScore, false);
    pc_.print_text("", true);
    // Not flushed: keys typed now become the first characters of the initials.
    counted_delay(6000.0f);
    do {
        pc_.clear_screen();
        s_.high_initials = pc_.input_text(texts::kInitialsPrompt);
    } while (s_.high_initials.size() > 3);
    s_.high_score = s_.score;
    pc_.clear_screen();
}

void Game::plot_spark(float x, float y, int color) {
    pc_.draw_line(to_int(x), to_int(y), to_int(x), to_int(y), color);
}

}  // namespace warptrail
