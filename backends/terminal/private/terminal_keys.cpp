// SPDX-License-Identifier: MIT
#include "backends/terminal/private/terminal_keys.h"

#include <optional>

#include "pc/pc_keys.h"
#include "text/text_codec.h"

namespace warptrail {

namespace {

// clang-format off
struct KeyRow { TermKey terminal; PhysicalKey physical; };
// Each terminal key stands in one row, and physical_of() takes the first row that matches. A
// TermKey without a row comes out as Unidentified, so a new one needs its row here to reach the PC
// as a key. Keypad keys map to the numpad, not to the digits, Enter or arrows they resemble, so
// translate_key() can tell them apart.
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

}  // namespace

InputEvent input_event_of(const TerminalKey& key) {
    // Taken out before pc_key_for(), which answers Ignore for this kind: the request to close
    // would be lost in a key press that does nothing.
    if (key.kind == TerminalKey::Kind::Quit) return InputEvent::of(InputEvent::Kind::Close);
    return InputEvent::key_press(pc_key_for(key));
}

KeyOutcome pc_key_for(const TerminalKey& key) {
    // A terminal does not say whether Num Lock is on; it sends the keypad's own codes only when the keypad
    // acts as cursor keys, and plain digits otherwise.
    const PcModifiers mods{key.shift, key.ctrl, key.alt, false};
    switch (key.kind) {
        case TerminalKey::Kind::Break:
            return {KeyAction::Break, {}};
        case TerminalKey::Kind::Pause:
            return {KeyAction::Pause, {}};
        case TerminalKey::Kind::Quit:
            return {KeyAction::Ignore, {}};  // not the PC's: the host ends the program
        case TerminalKey::Kind::Key: {
            // A named key carries no character, so 0 goes in its place and the physical key and
            // modifiers alone decide.
            const KeyOutcome outcome = translate_key(physical_of(key.key), 0, mods);
            // Full screen and screenshots belong to a window, not to a terminal.
            if (outcome.action != KeyAction::Deliver) return {KeyAction::Ignore, {}};
            return outcome;
        }
        case TerminalKey::Kind::Char:
            break;
    }
    // Only characters get this far. Shift alone does not lead in here: the plain path below uses
    // key.ch as it came and never looks at key.shift.
    if (key.ctrl || key.alt) {
        // Letters are folded to lower case, with Shift still told through mods: 'Q' (0x51) becomes
        // 0x51 - 0x41 + 0x61 = 0x71, 'q'. Characters outside A to Z go on unchanged.
        const char32_t lower = key.ch >= U'A' && key.ch <= U'Z' ? key.ch - U'A' + U'a' : key.ch;
        const KeyOutcome outcome = translate_key(us_key_for_char(lower), lower, mods);
        // This drops a Break or Pause from the table too, so those two actions come only from
        // their own kinds in the switch above.
        if (outcome.action != KeyAction::Deliver) return {KeyAction::Ignore, {}};
        return outcome;
    }
    const std::optional<std::uint8_t> code = pc_char_of_unicode(key.ch);
    if (!code) return {KeyAction::Ignore, {}};
    // The scan code is looked up from the converted PC character, not from key.ch: 'A' is
    // delivered as 65 with the scan code of the key that us_key_for_char() gives for 65.
    return {KeyAction::Deliver, Key{*code, pc_scan_code(us_key_for_char(*code))}};
}

}  // namespace warptrail
