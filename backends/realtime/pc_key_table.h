// SPDX-License-Identifier: MIT
// How a key pressed on this computer becomes a key of the PC keyboard, or an order to the machine itself
// (break, pause, screenshot, full screen). Free of any backend: a window, a browser page or a terminal names
// the physical key (PhysicalKey, the core's key table), the character its layout puts there, and the
// modifiers held. The mapping is data: the tables in pc_key_table.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "pc/host.h"
#include "pc/pc_keys.h"       // PhysicalKey, its table and scan codes
#include "text/text_codec.h"  // pc_chars_from_utf8 for typed text

namespace warptrail {

enum class KeyAction {
    Modifier,          // Shift, Ctrl, Alt, the locks: nothing by themselves
    Ignore,            // a key the PC keyboard would not pass on; text it may produce is dropped
    Deliver,           // `key` goes into the keyboard buffer
    Text,              // the character comes with the text the key types, with `key.scan` as scan code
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

// The held modifiers that matter to the PC. Alt is the left Alt only: on many layouts the right one is AltGr,
// which types characters. num_lock is the lock's state, not a held key.
struct PcModifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool num_lock = false;
};

// A key press: the physical key, the lowercase character the user's layout puts on it (0 when none, e.g. for
// the cursor keys), and the modifiers held. Ctrl+letter and Alt+letter follow the layout's letter.
KeyOutcome translate_key(PhysicalKey key, char32_t layout_char, PcModifiers mods);

}  // namespace warptrail
