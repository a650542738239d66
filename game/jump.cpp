// SPDX-License-Identifier: MIT
// The hyperspace jump: a random even cell, five rising sweeps of high tones, and one pixel.
#include "game/game.h"
#include "game/numbers.h"
#include "game/playfield.h"

namespace warptrail {

void Game::hyperspace_jump() {
    // The landing cell is not looked at: a jump may land on the trail, a spiral or the target.
    do {
        s_.player_x = 10.0f + whole_part(pc_.random_unit() * 300.0f);
        s_.player_y = 10.0f + whole_part(pc_.random_unit() * 170.0f);
    } while (is_odd(s_.player_x) || is_odd(s_.player_y));

    for (s_.sweep_pass = 1.0f; s_.sweep_pass <= 5.0f; s_.sweep_pass += 1.0f) {
        for (s_.loop_counter = 4000.0f; s_.loop_counter <= 6000.0f; s_.loop_counter += 200.0f) {
            pc_.play_tone(to_int(s_.loop_counter), 0.1f);
        }
    }

    // Moves the reference point to the landing cell for the next relative put; the landing cell itself is
    // never painted, its corner pixel goes dark.
    pc_.set_pixel(to_int(s_.player_x), to_int(s_.player_y), color_of(Ink::Background));
}

}  // namespace warptrail
