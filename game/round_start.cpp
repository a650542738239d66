// SPDX-License-Identifier: MIT
// The round start: colours, status line, frames, spirals, the player's square, the first target, the pointer
// arrow, and the wait for the first direction key.
#include <span>

#include "game/directions.h"
#include "game/game.h"
#include "game/numbers.h"
#include "game/playfield.h"
#include "game/texts.h"

namespace warptrail {

namespace {
// Where the spiral's angles wrap: 6.28, short of a full turn, so each wrap turns the spiral a little. Both
// angles stay between 0 and 6.28, inside what draw_arc takes.
constexpr float kSpiralWrapRad = 6.28f;
// 5/6 in single precision: round on the screen's tall pixels, the same squeeze draw_arc makes by default.
constexpr float kSpiralAspect = 0.8333333f;
}  // namespace

void Game::round_start() {
    watcher_.round_started(s_.background_color, s_.palette);
    // Screen and colours.
    pc_.clear_screen();
    s_.pause_pitch = kPausePitchHz;
    pc_.set_graphics_mode();
    pc_.set_colors(to_int(s_.background_color), to_int(s_.palette));
    pc_.clear_screen();

    // Status line: the day's best from column 30; the steps print the score from column 1.
    pc_.locate(25, 30);
    pc_.print_number(s_.high_score, false);
    pc_.print_text(s_.high_initials, true);

    for (const Frame& frame : kFrames) {
        pc_.draw_box(frame.left, frame.top, frame.right, frame.bottom, color_of(frame.ink));
    }

    seed_from_clock();

    s_.spiral_count = whole_part(pc_.random_unit() * 10.0f) + 1.0f;
    const float spirals = s_.spiral_count;
    for (s_.loop_counter = 1.0f; s_.loop_counter <= spirals; s_.loop_counter += 1.0f) draw_spiral();

    place_square();
    pc_.draw_box(to_int(s_.player_x), to_int(s_.player_y), to_int(s_.player_x + 1.0f),
                 to_int(s_.player_y + 1.0f), kDefaultColor);

    // Its 100 points are lost when the score is reset below; its lowering of the step delay stays.
    place_target();

    // Erasing the arrow leaves background on every pixel it covered: walls, arcs and target alike.
    draw_pointer_arrow(Ink::Target);
    counted_delay(1000.0f);
    draw_pointer_arrow(Ink::Background);

    pc_.play_melody(texts::kBackgroundMusic);
    s_.score = 0.0f;

    pc_.capture_sprite(to_int(s_.player_x), to_int(s_.player_y), to_int(s_.player_x + 1.0f),
                       to_int(s_.player_y + 1.0f), std::span<std::uint8_t>(s_.square_sprite));
    // Makes the square's corner the reference point the steps put from; that pixel goes dark, and the start
    // cell keeps its dark corner, since the steps only paint the cells ahead.
    pc_.set_pixel(to_int(s_.player_x), to_int(s_.player_y), color_of(Ink::Background));

    next_ = &Game::first_key;
}

void Game::draw_spiral() {
    // Only the background and earlier spirals lie in the centre's range, so this refuses a centre on an arc.
    do {
        s_.spiral_x = whole_part(pc_.random_unit() * 300.0f) + 10.0f;
        s_.spiral_y = whole_part(pc_.random_unit() * 170.0f) + 10.0f;
        s_.probe_color = static_cast<float>(pc_.read_pixel(to_int(s_.spiral_x), to_int(s_.spiral_y)));
    } while (is_ink(s_.probe_color, Ink::Target) || is_ink(s_.probe_color, Ink::Obstacle));

    s_.spiral_pitch = pc_.random_unit() * 1000.0f + 37.0f;
    pc_.play_tone(to_int(s_.spiral_pitch), 0.5f);

    // Twenty arcs of one radian, each turned arc_turn further round and one pixel further in.
    s_.arc_turn = pc_.random_unit() * 2.0f;
    s_.arc_start = 0.0f;
    for (s_.arc_radius = 20.0f; s_.arc_radius >= 1.0f; s_.arc_radius -= 1.0f) {
        s_.arc_end = s_.arc_start + 1.0f;
        if (s_.arc_end > kSpiralWrapRad) s_.arc_end -= kSpiralWrapRad;
        pc_.draw_arc(to_int(s_.spiral_x), to_int(s_.spiral_y), to_int(s_.arc_radius), color_of(Ink::Obstacle),
                     s_.arc_start, s_.arc_end, kSpiralAspect);
        s_.arc_start += s_.arc_turn;
        if (s_.arc_start > kSpiralWrapRad) s_.arc_start -= kSpiralWrapRad;
    }
}

void Game::place_square() {
    // Even coordinates keep the square on the cell grid; only its top-left pixel has to be free.
    for (;;) {
        s_.player_x = whole_part(pc_.random_unit() * 300.0f) + 10.0f;
        s_.player_y = whole_part(pc_.random_unit() * 170.0f) + 10.0f;
        if (is_odd(s_.player_x) || is_odd(s_.player_y)) continue;
        s_.lookahead_color = static_cast<float>(pc_.read_pixel(to_int(s_.player_x), to_int(s_.player_y)));
        if (is_taken(s_.lookahead_color)) continue;
        return;
    }
}

void Game::draw_pointer_arrow(Ink ink) {
    // Shaft up and left from a tip three pixels off the square, then two barbs; ends off the screen are
    // pulled onto its edge by draw_line.
    const int color = color_of(ink);
    const int tip_x = to_int(s_.player_x - 3.0f);
    const int tip_y = to_int(s_.player_y - 3.0f);
    pc_.draw_line(tip_x, tip_y, to_int(s_.player_x - 23.0f), to_int(s_.player_y - 23.0f), color);
    pc_.draw_line(tip_x, tip_y, to_int(s_.player_x - 7.0f), to_int(s_.player_y - 3.0f), color);
    pc_.draw_line(tip_x, tip_y, to_int(s_.player_x - 3.0f), to_int(s_.player_y - 7.0f), color);
}

void Game::first_key() {
    // Only a direction key starts the round; there is no jump before the first move.
    for (;;) {
        s_.key_text = wait_for_key();
        decode_key();
        for (std::size_t d = 0; d < kDirections.size(); ++d) {
            if (s_.key_code == kDirections[d].code) {
                direction_ = d;
                next_ = &Game::direction_entry;
                return;
            }
        }
    }
}

}  // namespace warptrail
