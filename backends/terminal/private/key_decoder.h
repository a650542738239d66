// SPDX-License-Identifier: MIT
// The bytes a terminal sends for key presses, decoded: escape sequences of the common terminals (xterm and
// its descendants, rxvt, the Linux console, tmux and screen) in both cursor and keypad modes, with their
// modifiers; control characters; UTF-8 text. Pure: no terminal, no clock; the host says when the terminal
// has gone quiet, which turns a lone Esc into the Esc key at once instead of after curses' usual second.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace warptrail {

// Keys that send a sequence or a control character rather than text.
enum class TermKey : std::uint8_t {
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PageUp,
    PageDown,
    Insert,
    Delete,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Enter,
    Escape,
    Backspace,
    Tab,
    // The keypad, where the terminal tells it apart (application keypad mode).
    Keypad0,
    Keypad1,
    Keypad2,
    Keypad3,
    Keypad4,
    Keypad5,
    Keypad6,
    Keypad7,
    Keypad8,
    Keypad9,
    KeypadPeriod,
    KeypadEnter,
    KeypadPlus,
    KeypadMinus,
    KeypadMultiply,
    KeypadDivide,
};

struct TerminalKey {
    enum class Kind : std::uint8_t {
        Key,    // `key` with the modifiers
        Char,   // `ch` typed; with ctrl or alt, the character of the key held with them (Ctrl+A: 'a')
        Break,  // the key chosen for the PC's Ctrl+Break: Ctrl+backslash
        Pause,  // the key chosen for the PC's Pause: Ctrl+S
        Quit,   // the key chosen for closing the program, as a window's close button: Ctrl+Q
    };
    Kind kind = Kind::Char;
    TermKey key = TermKey::Escape;
    char32_t ch = 0;
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    friend bool operator==(const TerminalKey&, const TerminalKey&) = default;
};

class KeyDecoder final {
  public:
    // Takes bytes as they came from the terminal; the keys they complete are appended to `out`. Sequences
    // the decoder does not know (mouse reports, answers to queries) are dropped whole.
    void feed(std::string_view bytes, std::vector<TerminalKey>& out);
    // Whether the bytes so far end inside a sequence that more bytes could complete.
    bool waiting() const { return !pending_.empty(); }
    // The terminal sent nothing more: what is held counts as it stands (a lone Esc is the Esc key, an Esc
    // and a character is Alt with that character).
    void flush(std::vector<TerminalKey>& out);

  private:
    void decode(bool final, std::vector<TerminalKey>& out);
    std::string pending_;
};

}  // namespace warptrail
