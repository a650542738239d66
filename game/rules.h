// SPDX-License-Identifier: MIT
// The rules of play that changed over the program's life. A recording names the format it was made in, and
// each format plays by the rules of its time, so an old recording still replays exactly.
#pragma once

#include <optional>

namespace warptrail {

struct GameRules final {
    // Counts each of the eleven prints of "GAME OVER" holds the words on the screen; 0 or less holds them
    // not at all. 30 makes 330 counts, a third of a second at the default count: long enough to read two
    // words at a glance (20 frames of a 60 Hz window, several redraws of a terminal), short enough not to
    // stand in the way of the score. Counted like every other pause of the game, it scales with --count-us.
    int game_over_print_counts = 30;
};

// Format 1: the prints take no time, so the words are gone a few milliseconds later, before anyone sees them.
inline constexpr GameRules kFormat1Rules{.game_over_print_counts = 0};
// Format 2, and every run that is not the replay of an older recording.
inline constexpr GameRules kCurrentRules{};

// The rules of a recording format: 1 or 2. Any other is nullopt (the reader of the recording refuses it, with
// its own message naming the file).
constexpr std::optional<GameRules> rules_of_format(int format) {
    switch (format) {
        case 1:
            return kFormat1Rules;
        case 2:
            return kCurrentRules;
        default:
            return std::nullopt;
    }
}

}  // namespace warptrail
