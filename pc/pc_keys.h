// SPDX-License-Identifier: MIT
// The PC's keyboard: its physical keys (the one table of scan codes, with the characters the US layout types
// on each), the keys as names scripts and traces use, and the scan code of each printable character.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pc/host.h"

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
    // The printable ASCII characters the US layout types on a key of the main block, without and with Shift;
    // 0 for every other key (the keypad's characters depend on Num Lock: the key table's).
    char plain = 0;
    char shifted = 0;
};

// Every physical key, in the order of the enumeration.
std::span<const PhysicalKeyInfo> physical_keys();
const PhysicalKeyInfo& physical_key_info(PhysicalKey key);

// The key a browser names by KeyboardEvent.code ("KeyA", "ArrowUp", "Numpad7"); nothing for names not in the
// table (case matters, as in the browser).
std::optional<PhysicalKey> physical_key_from_code(std::string_view dom_code);

// The PC scan code of a physical key (0 for keys the PC keyboard did not have).
std::uint8_t pc_scan_code(PhysicalKey key);

// The key of the US layout's main block that types the printable ASCII character c (U+0020..U+007E), shifted
// or not; Unidentified for any other character.
PhysicalKey us_key_for_char(char32_t c);

struct NamedKey {
    std::string_view name;  // as written in scripts and traces: "Up", "Enter", "F1", "CtrlBreak"
    Key key;
    bool is_break = false;  // Ctrl-Break sets the break flag instead of entering the buffer
};

// Every named key, in a fixed order.
std::span<const NamedKey> named_keys();
// Two key names alike without regard to ASCII case, as scripts read every key name ("CHR" is "chr").
bool same_key_name(std::string_view a, std::string_view b);
// The named key, compared without regard to case ("pgup" finds PgUp).
std::optional<NamedKey> find_named_key(std::string_view name);
// The name of a key as the game would see it: the exact pair first (Ctrl-Break is Key{3, 0}), then for an
// ordinary key its character alone (Enter from any Enter key), for an extended key its scan code alone.
std::optional<std::string_view> name_of_key(Key key);
// A key as scripts, recordings and traces write it: its name (Up, Enter), a printable character in double
// quotes, "ext N" for another extended key, "chr N" for another character code.
std::string script_key(Key key);

// Scan code of the US-layout key that types the printable ASCII character c (shifted or not): the scan code
// of us_key_for_char(c); 0 for any other character.
std::uint8_t scan_code_for_char(char c);

}  // namespace warptrail
