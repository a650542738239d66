/*
 * Turns a decoded terminal key into what the PC should get: a key to deliver, a Break, a Pause, or
 * nothing. Named keys go through a table to a physical key, and characters with Ctrl or Alt
 * through their scan code to one; both then take translate_key with the modifiers. Plain
 * characters skip that step and are converted straight to the PC's character codes. Nothing here
 * keeps state, so each key is judged alone.
 */
#include "platform/terminal/terminal_keys.h"

#include <string>

#include "platform/core/pc_keys.h"

namespace warptrail {

namespace {

// clang-format off
struct KeyRow { TermKey terminal; PhysicalKey physical; };
// A key missing from this table ends up as Unidentified in physical_of, so a new TermKey needs its
// row here.
constexpr KeyRow kPhysicalKeys[] = {
    {TermKey::Up, PhysicalKey::ArrowUp},          {TermKey::Down, PhysicalKey::ArrowDown},
    {TermKey::Left, PhysicalKey::ArrowLeft},      {TermKey::Right, PhysicalKey::ArrowRight},
    {TermKey::Home, PhysicalKey::Home},           {TermKey::End, PhysicalKey::End},
    {TermKey::PageUp, PhysicalKey::PageUp},       {TermKey::PageDown, PhysicalKey::PageDown},
    {TermKey::Insert, PhysicalKey::Insert},       {TermKey::Delete, PhysicalKey::Delete},
    {TermKey::F1, PhysicalKey::F1},   {TermKey::F2, PhysicalKey::F2},   {TermKey::F3, PhysicalKey::F3},
    {TermKey::F4, PhysicalKey::F4},   {TermKey::F5, PhysicalKey::F5},   {TermKey::F6, PhysicalKey::F6},
    {TermKey::F7, PhysicalKey::F7},   {TermKey::F8, PhysicalKey::F8},   {TermKey::F9, PhysicalKey::F9},
    {TermKey::F10, PhysicalKey::F10}, {TermKey::F11, PhysicalKey::F11}, {TermKey::F12, PhysicalKey::F12},
    {TermKey::Enter, PhysicalKey::Enter},         {TermKey::Escape, PhysicalKey::Escape},
    {TermKey::Backspace, PhysicalKey::Backspace}, {TermKey::Tab, PhysicalKey::Tab},
    {TermKey::Keypad0, PhysicalKey::Numpad0},     {TermKey::Keypad1, PhysicalKey::Numpad1},
    {TermKey::Keypad2, PhysicalKey::Numpad2},     {TermKey::Keypad3, PhysicalKey::Numpad3},
    {TermKey::Keypad4, PhysicalKey::Numpad4},     {TermKey::Keypad5, PhysicalKey::Numpad5},
    {TermKey::Keypad6, PhysicalKey::Numpad6},     {TermKey::Keypad7, PhysicalKey::Numpad7},
    {TermKey::Keypad8, PhysicalKey::Numpad8},     {TermKey::Keypad9, PhysicalKey::Numpad9},
    {TermKey::KeypadPeriod, PhysicalKey::NumpadDecimal},   {TermKey::KeypadEnter, PhysicalKey::NumpadEnter},
    {TermKey::KeypadPlus, PhysicalKey::NumpadAdd},         {TermKey::KeypadMinus, PhysicalKey::NumpadSubtract},
    {TermKey::KeypadMultiply, PhysicalKey::NumpadMultiply}, {TermKey::KeypadDivide, PhysicalKey::NumpadDivide},
};
// clang-format on

PhysicalKey physical_of(TermKey key) {
    for (const KeyRow& row : kPhysicalKeys) {
        if (row.terminal == key) return row.physical;
    }
    return PhysicalKey::Unidentified;
}

// The US-layout key that types a printable ASCII character, found by its scan code.
PhysicalKey physical_of_char(char32_t c) {
    // The range check comes before the cast, which would otherwise cut a wide character down to an
    // unrelated one. Scan code 0 stands for no key.
    const std::uint8_t scan = c < 0x80 ? scan_code_for_char(static_cast<char>(c)) : 0;
    if (scan == 0) return PhysicalKey::Unidentified;
    // Modifier keys are passed over, so a character never resolves to one; of several keys with
    // the same scan code, the first listed wins.
    for (const PhysicalKeyInfo& info : physical_keys()) {
        if (info.pc_scan == scan && !info.modifier) return info.key;
    }
    return PhysicalKey::Unidentified;
}

// Encodes one code point in one to four bytes, the lead byte telling the length. For example
// U+00E9 takes the second branch: 0xC0 | 3 gives 0xC3, and 0x80 | 0x29 gives 0xA9.
std::string utf8_of(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

}  // namespace

KeyOutcome pc_key_for(const TerminalKey& key) {
    // A terminal does not say whether Num Lock is on; it sends the keypad's own codes only when the keypad
    // acts as cursor keys, and plain digits otherwise.
    const PcModifiers mods{key.shift, key.ctrl, key.alt, false};
    // Break and Pause leave this function only through their own kinds; the paths below return
    // Deliver or Ignore.
    switch (key.kind) {
        case TerminalKey::Kind::Break:
            return {KeyAction::Break, {}};
        case TerminalKey::Kind::Pause:
            return {KeyAction::Pause, {}};
        case TerminalKey::Kind::Key: {
            const KeyOutcome outcome = translate_key(physical_of(key.key), 0, mods);
            // Full screen and screenshots belong to a window, not to a terminal.
            if (outcome.action != KeyAction::Deliver) return {KeyAction::Ignore, {}};
            return outcome;
        }
        case TerminalKey::Kind::Char:
            break;
    }
    // Letters are lowered before the lookup, so Alt with X (0x58) is looked up as x (0x78); Shift
    // still reaches translate_key through mods.
    if (key.ctrl || key.alt) {
        const char32_t lower = key.ch >= U'A' && key.ch <= U'Z' ? key.ch - U'A' + U'a' : key.ch;
        const KeyOutcome outcome = translate_key(physical_of_char(lower), lower, mods);
        if (outcome.action != KeyAction::Deliver) return {KeyAction::Ignore, {}};
        return outcome;
    }
    const std::vector<std::uint8_t> codes = pc_chars_from_utf8(utf8_of(key.ch));
    // No code means the PC has no such character, and front() below needs at least one.
    if (codes.empty()) return {KeyAction::Ignore, {}};
    const std::uint8_t code = codes.front();
    // Codes from 0x80 up are delivered with scan code 0.
    const std::uint8_t scan = code < 0x80 ? scan_code_for_char(static_cast<char>(code)) : 0;
    return {KeyAction::Deliver, Key{code, scan}};
}

}  // namespace warptrail
