// SPDX-License-Identifier: MIT
#include "backends/realtime/pc_key_table.h"

#include <algorithm>
#include <iterator>

namespace warptrail {

namespace {

using enum PhysicalKey;

// A result cell of the tables below; kNone means the PC keyboard gives nothing for that combination.
constexpr Key kNone{0, 0};
constexpr Key ext(std::uint8_t scan) { return Key{0, scan}; }
constexpr Key chr(std::uint8_t ch, std::uint8_t scan) { return Key{ch, scan}; }

// Keys that never type text, as the BIOS reports them plain, with Shift, with Ctrl and with Alt. The grey
// cursor keys give the same codes as the keypad with Num Lock off.
struct FixedRow {
    PhysicalKey key;
    Key plain, shifted, ctrl, alt;
};
// clang-format off
constexpr FixedRow kFixedKeys[] = {
    {ArrowUp,    ext(72),  ext(72),  ext(72),  ext(72)},
    {ArrowDown,  ext(80),  ext(80),  ext(80),  ext(80)},
    {ArrowLeft,  ext(75),  ext(75),  ext(115), ext(75)},
    {ArrowRight, ext(77),  ext(77),  ext(116), ext(77)},
    {Home,       ext(71),  ext(71),  ext(119), ext(71)},
    {End,        ext(79),  ext(79),  ext(117), ext(79)},
    {PageUp,     ext(73),  ext(73),  ext(132), ext(73)},
    {PageDown,   ext(81),  ext(81),  ext(118), ext(81)},
    {Insert,     ext(82),  ext(82),  ext(82),  ext(82)},
    {Delete,     ext(83),  ext(83),  ext(83),  ext(83)},
    {F1,         ext(59),  ext(84),  ext(94),  ext(104)},
    {F2,         ext(60),  ext(85),  ext(95),  ext(105)},
    {F3,         ext(61),  ext(86),  ext(96),  ext(106)},
    {F4,         ext(62),  ext(87),  ext(97),  ext(107)},
    {F5,         ext(63),  ext(88),  ext(98),  ext(108)},
    {F6,         ext(64),  ext(89),  ext(99),  ext(109)},
    {F7,         ext(65),  ext(90),  ext(100), ext(110)},
    {F8,         ext(66),  ext(91),  ext(101), ext(111)},
    {F9,         ext(67),  ext(92),  ext(102), ext(112)},
    {F10,        ext(68),  ext(93),  ext(103), ext(113)},
    {F11,        ext(133), ext(135), ext(137), ext(139)},
    {F12,        ext(134), ext(136), ext(138), ext(140)},
    {Enter,       chr(13, 28), chr(13, 28), chr(10, 28),  kNone},
    {Escape,      chr(27, 1),  chr(27, 1),  chr(27, 1),   kNone},
    {Backspace,   chr(8, 14),  chr(8, 14),  chr(127, 14), kNone},
    {Tab,         chr(9, 15),  ext(15),     kNone,        kNone},
    {NumpadEnter, chr(13, 28), chr(13, 28), chr(10, 28),  kNone},
};
// clang-format on

// The keypad: its character with Num Lock on, its cursor key with Num Lock off (Shift swaps the two, as on
// the PC), and Ctrl. The operator keys type their character either way.
struct KeypadRow {
    PhysicalKey key;
    Key num_lock_on, num_lock_off, ctrl;
};
// clang-format off
constexpr KeypadRow kKeypad[] = {
    {Numpad7,        chr('7', 71), ext(71),      ext(119)},
    {Numpad8,        chr('8', 72), ext(72),      ext(72)},
    {Numpad9,        chr('9', 73), ext(73),      ext(132)},
    {Numpad4,        chr('4', 75), ext(75),      ext(115)},
    {Numpad5,        chr('5', 76), kNone,        kNone},
    {Numpad6,        chr('6', 77), ext(77),      ext(116)},
    {Numpad1,        chr('1', 79), ext(79),      ext(117)},
    {Numpad2,        chr('2', 80), ext(80),      ext(80)},
    {Numpad3,        chr('3', 81), ext(81),      ext(118)},
    {Numpad0,        chr('0', 82), ext(82),      ext(82)},
    {NumpadDecimal,  chr('.', 83), ext(83),      ext(83)},
    {NumpadDivide,   chr('/', 53), chr('/', 53), kNone},
    {NumpadMultiply, chr('*', 55), chr('*', 55), kNone},
    {NumpadSubtract, chr('-', 74), chr('-', 74), kNone},
    {NumpadAdd,      chr('+', 78), chr('+', 78), kNone},
};
// clang-format on

// Ctrl with a punctuation key gives the control characters above 26; the character is the layout's.
struct CtrlPunctRow {
    char32_t layout_char;
    Key ctrl;
};
constexpr CtrlPunctRow kCtrlPunct[] = {
    {U'[', chr(27, 26)}, {U'\\', chr(28, 43)}, {U']', chr(29, 27)}, {U'6', chr(30, 7)}, {U'-', chr(31, 12)},
};

// Alt with the digit row, - and =: the extended codes 120 to 131.
struct AltDigitRow {
    char32_t layout_char;
    std::uint8_t scan;
};
constexpr AltDigitRow kAltDigits[] = {
    {U'1', 120}, {U'2', 121}, {U'3', 122}, {U'4', 123}, {U'5', 124}, {U'6', 125},
    {U'7', 126}, {U'8', 127}, {U'9', 128}, {U'0', 129}, {U'-', 130}, {U'=', 131},
};

template <typename Row, std::size_t N, typename Field, typename Value>
const Row* find_row(const Row (&table)[N], Field Row::*field, Value value) {
    const Row* row =
        std::find_if(std::begin(table), std::end(table), [&](const Row& r) { return r.*field == value; });
    return row == std::end(table) ? nullptr : row;
}

KeyOutcome deliver(Key key) {
    if (key == kNone) return {KeyAction::Ignore, {}};
    return {KeyAction::Deliver, key};
}

}  // namespace

KeyOutcome translate_key(PhysicalKey key, char32_t layout_char, PcModifiers mods) {
    // Keys that belong to the machine, not to the program.
    if (key == Pause) return {mods.ctrl ? KeyAction::Break : KeyAction::Pause, {}};
    if (key == Cancel || (mods.ctrl && key == ScrollLock)) return {KeyAction::Break, {}};
    if (key == PrintScreen || key == SysRq) return {KeyAction::Screenshot, {}};
    if (mods.alt && (key == Enter || key == NumpadEnter)) return {KeyAction::ToggleFullscreen, {}};
    if (physical_key_info(key).modifier) return {KeyAction::Modifier, {}};

    if (const KeypadRow* pad = find_row(kKeypad, &KeypadRow::key, key)) {
        if (mods.alt) return {KeyAction::Ignore, {}};
        if (mods.ctrl) return deliver(pad->ctrl);
        return deliver(mods.num_lock != mods.shift ? pad->num_lock_on : pad->num_lock_off);
    }
    if (const FixedRow* row = find_row(kFixedKeys, &FixedRow::key, key)) {
        if (mods.alt) return deliver(row->alt);
        if (mods.ctrl) return deliver(row->ctrl);
        return deliver(mods.shift ? row->shifted : row->plain);
    }

    if (layout_char >= U'a' && layout_char <= U'z') {
        const auto letter = static_cast<std::size_t>(layout_char - U'a');
        const std::uint8_t scan = pc_scan_code(us_key_for_char(layout_char));
        if (mods.alt) return deliver(ext(scan));
        if (mods.ctrl) return deliver(chr(static_cast<std::uint8_t>(letter + 1), scan));
    }
    if (mods.alt) {
        if (const AltDigitRow* row = find_row(kAltDigits, &AltDigitRow::layout_char, layout_char))
            return deliver(ext(row->scan));
        return {KeyAction::Ignore, {}};
    }
    if (mods.ctrl) {
        if (const CtrlPunctRow* row = find_row(kCtrlPunct, &CtrlPunctRow::layout_char, layout_char))
            return deliver(row->ctrl);
        return {KeyAction::Ignore, {}};
    }
    return {KeyAction::Text, Key{0, pc_scan_code(key)}};
}

}  // namespace warptrail
