// SPDX-License-Identifier: MIT
// What a key means, decided once for every real-time backend: in play, in the player's pause, in a film,
// while nobody can see the picture, and at the prompt after a fatal message. Pure: the backend's events in,
// what the host does out. docs/architecture.md ("Keys in play, in a pause, in a film") gives the table and
// why.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "backends/realtime/realtime_backend.h"

namespace warptrail {

enum class Situation {
    Play,    // the game runs
    Paused,  // the player's Pause holds it: the next key ends the pause and is not the game's
    Film,    // a recording plays: the keyboard only steers the film
    Hidden,  // nobody can see the picture (the terminal too small): keys are lost, Break is not
    Prompt,  // the run is over and its fatal message waits for a key
};

struct KeyEffect {
    enum class Kind {
        None,        // nothing: the key is not the PC's here
        Press,       // `keys` enter the PC by the recording rule
        Break,       // Ctrl-Break enters the PC
        Pause,       // the player's Pause begins
        Resume,      // the pause ends (`by` names the key in the recording)
        EndFilm,     // the film ends
        Screenshot,  // PrintScreen
        Fullscreen,  // Alt+Enter
        Dismiss,     // the prompt is answered
    };
    Kind kind = Kind::None;
    std::vector<Key> keys;
    std::string by;
    friend bool operator==(const KeyEffect&, const KeyEffect&) = default;
};

class KeyPolicy final {
  public:
    // What `event` (a Key, Text or Pad event; others mean nothing here) does in `situation`. Keeps what a
    // window's text event needs of the key press before it.
    KeyEffect effect_of(Situation situation, const InputEvent& event);

  private:
    KeyEffect key(Situation situation, const InputEvent& event);
    KeyEffect play_key(const InputEvent& event);
    KeyEffect text(Situation situation, const InputEvent& event) const;
    static KeyEffect pad(Situation situation, const InputEvent& event);

    bool drop_text_ = true;       // the text after the last key press is not a character for the PC
    std::uint8_t text_scan_ = 0;  // the scan code for the characters of that text
};

}  // namespace warptrail
