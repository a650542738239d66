// How a key pressed on this computer becomes a key of the PC keyboard, or an order to the machine itself
// (break, pause, screenshot, full screen). The mapping is data: the tables in key_map.cpp.
#pragma once

#include <SDL_keyboard.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/host.h"

namespace warptrail {

enum class KeyAction {
    Modifier,          // Shift, Ctrl, Alt, the locks: nothing by themselves
    Ignore,            // a key the PC keyboard would not pass on; text it may produce is dropped
    Deliver,           // `key` goes into the keyboard buffer
    Text,              // the character comes with the text event that follows, with `key.scan` as scan code
    Break,             // Ctrl+Break
    Pause,             // halts the machine until the next key
    Screenshot,        // PrintScreen
    ToggleFullscreen,  // Alt+Enter
};

struct KeyOutcome {
    KeyAction action = KeyAction::Ignore;
    Key key;
    friend bool operator==(const KeyOutcome&, const KeyOutcome&) = default;
};

// The held modifiers that matter to the PC, from SDL's modifier state. Alt is the left Alt only: on many
// layouts the right one is AltGr, which types characters.
struct PcModifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool num_lock = false;
    static PcModifiers from_sdl(std::uint16_t sdl_mod);
};

// A key press: the physical key, the key the layout puts there, and the modifiers held.
KeyOutcome translate_key(SDL_Scancode scancode, SDL_Keycode keycode, PcModifiers mods);

// The PC scan code of a physical key (0 for keys the PC keyboard did not have).
std::uint8_t pc_scan_code(SDL_Scancode scancode);

// Typed text (UTF-8) as PC character codes; characters the PC character set lacks, and control characters,
// are left out.
std::vector<std::uint8_t> pc_chars_from_utf8(std::string_view text);

}  // namespace warptrail
