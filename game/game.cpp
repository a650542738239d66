// SPDX-License-Identifier: MIT
// The driver loop and the small helpers every screen uses.
#include "game/game.h"

#include <algorithm>

#include "game/numbers.h"

namespace warptrail {

void Game::run() {
    // Each routine names the next; a transfer of control is a return to this loop, never a nested call.
    for (;;) (this->*next_)();
}

namespace {
// How many times "for counter = 1 to limit" runs in single precision: the counter steps exactly by 1 up to
// 2^24, where it would stick for good (no delay of the game comes near that).
int loop_runs(float limit) {
    constexpr float kExactUpTo = 16777216.0f;
    if (!(limit >= 1.0f)) return 0;
    return static_cast<int>(std::min(limit, kExactUpTo));
}
}  // namespace

// The platform takes the whole run of counts at once: a virtual clock passes over it in one go. The counter
// is left where the loop leaves it (a run ended inside the counts leaves it unset, and nothing reads it
// then).
void Game::counted_delay(float limit) {
    const int runs = loop_runs(limit);
    pc_.delay_counts(runs, false);
    s_.loop_counter = static_cast<float>(runs) + 1.0f;
}

void Game::counted_delay_flushing(float limit) {
    // Flushing after each count's wait, so a key typed during the very last count is gone too.
    const int runs = loop_runs(limit);
    pc_.delay_counts(runs, true);
    s_.loop_counter = static_cast<float>(runs) + 1.0f;
}

RoundWatcher& Game::unwatched_rounds() {
    class Unwatched final : public RoundWatcher {
      public:
        void skill_chosen(float) override {}
        void round_started(float, float) override {}
        void stepped(float) override {}
        void target_collected() override {}
        void crashed(float) override {}
        void new_best() override {}
        void initials_typed(std::string_view) override {}
    };
    static Unwatched unwatched;
    return unwatched;
}

std::string Game::wait_for_key() {
    std::string key;
    while (key.empty()) key = pc_.read_key();
    return key;
}

}  // namespace warptrail
