// SPDX-License-Identifier: MIT
// The eight direction loops: one entry and one step, driven by the direction table.
#include <span>

#include "game/directions.h"
#include "game/game.h"
#include "game/numbers.h"
#include "game/playfield.h"

namespace warptrail {

void Game::direction_entry() {
    // Sounds once per entry (the first key or a turn), never for a repeated key of the same direction.
    pc_.play_tone(to_int(pc_.random_unit() * 1500.0f + 100.0f), 0.1f);
    next_ = &Game::step;
}

void Game::step() {
    const Direction& dir = kDirections[direction_];

    // The score shown already counts this step, also when it crashes.
    s_.score += 1.0f;
    watcher_.stepped(s_.score);
    pc_.locate(25, 1);
    pc_.print_number(s_.score, false);

    // One pixel of the next cell decides: a thin line that misses it does not stop the square. Counting a
    // pixel off the screen as a wall means nothing is ever put off the screen.
    s_.lookahead_color = static_cast<float>(
        pc_.read_pixel(to_int(s_.player_x + dir.look_dx), to_int(s_.player_y + dir.look_dy)));
    switch (ahead_of(s_.lookahead_color)) {
        case Ahead::Crash:
            next_ = &Game::crash;
            return;
        case Ahead::Collect:
            watcher_.target_collected();
            place_target();
            break;
        case Ahead::Free:
            break;
    }

    pc_.play_tone(to_int(s_.pause_pitch), 0.1f);
    // The cell left behind is not touched: it stays as trail.
    pc_.put_sprite(std::span<const std::uint8_t>(s_.square_sprite), to_int(dir.dx), to_int(dir.dy),
                   Place::Relative, PutMode::Or);
    s_.player_x += dir.dx;
    s_.player_y += dir.dy;
    counted_delay(s_.step_delay);

    next_ = &Game::step;
    s_.key_text = pc_.read_key();
    if (s_.key_text.empty()) return;
    decode_key();
    if (s_.key_code == dir.code) return;
    for (std::size_t d = 0; d < kDirections.size(); ++d) {
        if (s_.key_code == kDirections[d].code && s_.key_code != dir.opposite) {
            direction_ = d;
            next_ = &Game::direction_entry;
            return;
        }
    }
    // The reverse direction and the codes between the steering keys (74, 76, 78) do nothing.
    if (s_.key_code < kLowestSteeringCode) hyperspace_jump();
    if (s_.key_code > kHighestSteeringCode) hyperspace_jump();
}

void Game::decode_key() {
    // An extended key comes as a NUL and its scan code; the scan code is what steers.
    if (s_.key_text.size() == 2) s_.key_text = s_.key_text.substr(1);
    s_.key_code = static_cast<float>(static_cast<unsigned char>(s_.key_text[0]));
}

}  // namespace warptrail
