// SPDX-License-Identifier: MIT
// A key event of the page (KeyboardEvent: code, key, modifiers) as the PC keyboard sees it, through the
// shared PC key table, and whether the browser may still act on it. Plain C++: the page's side
// (library_warptrail.js) hands the event over unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "backends/realtime/pc_key_table.h"
#include "backends/realtime/realtime_backend.h"
#include "pc/host.h"

namespace warptrail {

// The modifier bits the page sends: Shift, Ctrl, the left Alt (AltGr is neither), and Num Lock's state.
inline constexpr int kDomShift = 1, kDomCtrl = 2, kDomAlt = 4, kDomNumLock = 8;

struct DomKeyEvent {
    std::string_view code;  // KeyboardEvent.code: the physical key ("KeyA", "ArrowUp", "Numpad7")
    std::string_view key;   // KeyboardEvent.key: what it types ("a", "A", "é") or its name ("Enter", "Dead")
    int modifier_bits = 0;
    bool repeat = false;
};

struct DomKeyDecision {
    // Keep: the browser acts on the key (reload, close the tab, its tools), and the game does not see it.
    bool browser_keeps = false;
    // What the PC keyboard makes of it (Ignore when it is not a PC key).
    KeyOutcome outcome;
    // The keys for the keyboard buffer: outcome.key for Deliver, the characters typed for Text.
    std::vector<Key> keys;
};

DomKeyDecision decide_dom_key(const DomKeyEvent& event);

// What the page should do with a key event, as bits.
enum WebKeyResult : int {
    kWebKeyPassOn = 0,            // not ours: the browser may act on it
    kWebKeyTaken = 1,             // the game's: the browser must not act on it
    kWebKeyToggleFullscreen = 2,  // and the page goes to or leaves full screen
};

// A key event of the page as the real-time host's event (none when it is the browser's), and the
// WebKeyResult bits for the browser. `paused_by_key`: the player's pause holds the game, so any key but a
// modifier is taken (it ends the pause). What the key means is the host's (KeyPolicy).
struct DomKeyInput {
    int result = kWebKeyPassOn;
    std::optional<InputEvent> event;
};
DomKeyInput dom_key_input(const DomKeyEvent& key, bool paused_by_key);

}  // namespace warptrail
