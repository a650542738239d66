// The game: one GameState and the routines that play it on a Platform.
#pragma once

#include "game/game_state.h"
#include "platform/platform.h"

namespace warptrail {

class Game final {
public:
    explicit Game(Platform& platform) : pc_(platform) {}

    // Runs from start-up to the exit; leaves only through the platform ending the program.
    void run();

    const GameState& state() const { return s_; }

private:
    Platform& pc_;
    GameState s_;
};

}  // namespace warptrail
