// SPDX-License-Identifier: MIT
// The game: one GameState and the routines that play it on a Platform.
//
// Every routine takes no arguments and returns nothing; it reads and writes the state. Screens, the direction
// loops and the crash hand over to each other by naming the next routine, and run() calls whatever is named,
// so nothing piles up on the stack from round to round. Four routines are ordinary calls that return:
// seed_from_clock, place_target, hyperspace_jump and high_score_entry.
#pragma once

#include <cstddef>
#include <string>

#include "game/game_state.h"
#include "game/playfield.h"
#include "game/round_watcher.h"
#include "game/rules.h"
#include "platform/platform.h"

namespace warptrail {

class GameTestAccess;  // tests only: runs single routines on a prepared state

class Game final {
  public:
    // Plays by the given rules: a replay passes those of its recording's format. The watcher, if any, is
    // told about the rounds (it must outlive the game); the game plays the same with or without one.
    explicit Game(Platform& platform, const GameRules& rules = kCurrentRules, RoundWatcher* watcher = nullptr)
        : pc_(platform), rules_(rules), watcher_(watcher != nullptr ? *watcher : unwatched_rounds()) {}

    // Runs from start-up to the exit; leaves only through the platform ending the program.
    void run();

    const GameState& state() const { return s_; }

  private:
    friend class GameTestAccess;
    using Routine = void (Game::*)();

    // ---- Flow and setup (flow.cpp) ----
    void start_up();
    void title_screen();
    void instructions();
    void setup();
    void play_again();
    void same_setup();
    void exit_game();
    void seed_from_clock();

    // ---- Round start (round_start.cpp) ----
    void round_start();
    void draw_spiral();
    void place_square();
    void first_key();

    // ---- Movement (movement.cpp) ----
    void direction_entry();
    void step();
    void decode_key();

    // ---- Hyperspace jump (jump.cpp) ----
    void hyperspace_jump();

    // ---- Targets (targets.cpp) ----
    void place_target();
    // The search for a free cell: random candidates as long as that is reasonable, then a scan of them all.
    // Each leaves target_x and target_y on a free cell and says whether there was one.
    bool draw_free_cell();
    bool scan_free_cell();

    // ---- Crash and high score (crash.cpp) ----
    void crash();
    void game_over();
    void score_screen();
    void high_score_entry();
    // Locates and prints "GAME OVER" once, then holds it up for the rules' counts.
    void print_game_over();

    // ---- Helpers shared by the routines (game.cpp) ----
    // The counted delay: loop_counter from 1 while not above the limit, which is read once.
    void counted_delay(float limit);
    // The same, throwing away typed keys on every count.
    void counted_delay_flushing(float limit);
    // Polls read_key until a key comes.
    std::string wait_for_key();
    // The watcher of a game given none: takes no notice.
    static RoundWatcher& unwatched_rounds();
    void draw_pointer_arrow(Ink ink);
    void plot_spark(float x, float y, Ink ink);

    Platform& pc_;
    const GameRules rules_;
    RoundWatcher& watcher_;
    GameState s_;
    Routine next_ = &Game::start_up;  // the routine run() calls next
    std::size_t direction_ = 0;       // the direction loop in charge: an index into kDirections
};

}  // namespace warptrail
