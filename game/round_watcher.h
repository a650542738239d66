// SPDX-License-Identifier: MIT
// What the game tells an observer about its rounds, as they happen: the results of a run are built from
// these calls and from the game's own state, never from the screen. The game calls the watcher at fixed
// places of its routines and nothing it does depends on the watcher; a game given none plays exactly as
// without one.
#pragma once

#include <string_view>

namespace warptrail {

class RoundWatcher {
  public:
    virtual ~RoundWatcher() = default;

    // The setup accepted a skill answer (1 to 5, as typed: may be fractional). Rounds play under the last
    // one until the next setup ("same setup? Y" keeps it).
    virtual void skill_chosen(float skill) = 0;
    // A round starts (the round start is entered); background and palette as the game holds them.
    virtual void round_started(float background, float palette) = 0;
    // A step of the round counted its point (every step does, the one that crashes too): the score now.
    virtual void stepped(float score) = 0;
    // A step reached a target (not the round start's own placement of the first one).
    virtual void target_collected() = 0;
    // The round crashed (the crash is entered) with this score.
    virtual void crashed(float score) = 0;
    // The round's score beat the day's best: the high-score entry begins.
    virtual void new_best() = 0;
    // The initials the player typed at the high-score entry, as PC characters (code page 437 bytes), at most
    // three.
    virtual void initials_typed(std::string_view pc_chars) = 0;
};

}  // namespace warptrail
