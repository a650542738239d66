// The driver loop and the small helpers every screen uses.
#include "game/game.h"

#include "game/numbers.h"

namespace warptrail {

void Game::run() {
    // Each routine names the next; a transfer of control is a return to this loop, never a nested call.
    for (;;) (this->*next_)();
}

void Game::counted_delay(float limit) {
    for (s_.loop_counter = 1.0f; s_.loop_counter <= limit; s_.loop_counter += 1.0f) pc_.delay_count();
}

void Game::counted_delay_flushing(float limit) {
    // Flushing after each count's wait, so a key typed during the very last count is gone too.
    for (s_.loop_counter = 1.0f; s_.loop_counter <= limit; s_.loop_counter += 1.0f) {
        pc_.delay_count();
        pc_.flush_keyboard();
    }
}

std::string Game::wait_for_key() {
    std::string key;
    while (key.empty()) key = pc_.read_key();
    return key;
}

}  // namespace warptrail
