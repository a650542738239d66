// How a key pressed on this computer becomes a key of the PC keyboard, or an order to the machine itself
// (break, pause, screenshot, full screen). Free of any backend: a window, a browser page or a terminal names
// the physical key (PhysicalKey), the character its layout puts there, and the modifiers held. The mapping is
// data: the tables in pc_key_table.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/core/host.h"

namespace warptrail {

// The physical keys of a PC keyboard with the US layout (plus the few extra keys of today's keyboards), named
// as the browser's KeyboardEvent.code names them. Unidentified is any key not in this list.
enum class PhysicalKey : std::uint8_t {
    // clang-format off
    Unidentified,
    Escape, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9, Digit0, Minus, Equal,
    Backspace, Tab,
    KeyQ, KeyW, KeyE, KeyR, KeyT, KeyY, KeyU, KeyI, KeyO, KeyP, BracketLeft, BracketRight, Enter,
    ControlLeft, KeyA, KeyS, KeyD, KeyF, KeyG, KeyH, KeyJ, KeyK, KeyL, Semicolon, Quote, Backquote,
    ShiftLeft, Backslash, KeyZ, KeyX, KeyC, KeyV, KeyB, KeyN, KeyM, Comma, Period, Slash, ShiftRight,
    NumpadMultiply, AltLeft, Space, CapsLock,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, NumLock, ScrollLock,
    Numpad7, Numpad8, Numpad9, NumpadSubtract, Numpad4, Numpad5, Numpad6, NumpadAdd,
    Numpad1, Numpad2, Numpad3, Numpad0, NumpadDecimal,
    IntlBackslash, F11, F12,
    ControlRight, AltRight, NumpadEnter, NumpadDivide,
    Home, ArrowUp, PageUp, ArrowLeft, ArrowRight, End, ArrowDown, PageDown, Insert, Delete,
    MetaLeft, MetaRight, ContextMenu, Pause, PrintScreen,
    // Keys some systems report apart: Break (Ctrl+Pause), SysRq (Alt+PrintScreen), the layout switch (AltGr).
    Cancel, SysRq, ModeSwitch,
    // clang-format on
};

// One row of the key table.
struct PhysicalKeyInfo {
    PhysicalKey key = PhysicalKey::Unidentified;
    std::string_view dom_code;  // KeyboardEvent.code; empty for the keys browsers do not report apart
    std::uint8_t pc_scan = 0;   // the PC's scan code (first set); 0 for keys the PC keyboard did not have
    bool modifier = false;      // Shift, Ctrl, Alt, the logo keys and the locks: nothing by themselves
};

// Every physical key, in the order of the enumeration.
std::span<const PhysicalKeyInfo> physical_keys();
const PhysicalKeyInfo& physical_key_info(PhysicalKey key);

// The key a browser names by KeyboardEvent.code ("KeyA", "ArrowUp", "Numpad7"); nothing for names not in the
// table (case matters, as in the browser).
std::optional<PhysicalKey> physical_key_from_code(std::string_view dom_code);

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

// The PC scan code of a physical key (0 for keys the PC keyboard did not have).
std::uint8_t pc_scan_code(PhysicalKey key);

// Typed text (UTF-8) as PC character codes; characters the PC character set lacks, control characters and
// broken sequences are left out.
std::vector<std::uint8_t> pc_chars_from_utf8(std::string_view text);

}  // namespace warptrail
