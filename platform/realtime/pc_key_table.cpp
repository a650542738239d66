/*
 * Turns a key press into what a PC program would get for it: a character with a scan code, an
 * extended code, or an action for the machine such as a break or a screenshot. translate_key does
 * this from the physical key, the layout's character and the modifiers, trying the special keys
 * first, then the keypad, the fixed keys, and last the Alt and Ctrl tables. A key that none of
 * these settle is answered as Text, and pc_chars_from_utf8 separately converts UTF-8 text to PC
 * character codes. The tables are constant; the one built at run time is made on first use.
 */
#include "platform/realtime/pc_key_table.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "platform/core/font.h"

namespace warptrail {

namespace {

using enum PhysicalKey;

// Each physical key: its browser name, its PC scan code (the first set, as the BIOS hands them on), and
// whether it only modifies others. In the order of the enumeration.
// clang-format off
constexpr PhysicalKeyInfo kKeys[] = {
    {Unidentified, "Unidentified", 0, false},
    {Escape, "Escape", 1, false},          {Digit1, "Digit1", 2, false},         {Digit2, "Digit2", 3, false},
    {Digit3, "Digit3", 4, false},          {Digit4, "Digit4", 5, false},         {Digit5, "Digit5", 6, false},
    {Digit6, "Digit6", 7, false},          {Digit7, "Digit7", 8, false},         {Digit8, "Digit8", 9, false},
    {Digit9, "Digit9", 10, false},         {Digit0, "Digit0", 11, false},        {Minus, "Minus", 12, false},
    {Equal, "Equal", 13, false},           {Backspace, "Backspace", 14, false},  {Tab, "Tab", 15, false},
    {KeyQ, "KeyQ", 16, false},             {KeyW, "KeyW", 17, false},            {KeyE, "KeyE", 18, false},
    {KeyR, "KeyR", 19, false},             {KeyT, "KeyT", 20, false},            {KeyY, "KeyY", 21, false},
    {KeyU, "KeyU", 22, false},             {KeyI, "KeyI", 23, false},            {KeyO, "KeyO", 24, false},
    {KeyP, "KeyP", 25, false},             {BracketLeft, "BracketLeft", 26, false},
    {BracketRight, "BracketRight", 27, false},                                   {Enter, "Enter", 28, false},
    {ControlLeft, "ControlLeft", 29, true}, {KeyA, "KeyA", 30, false},           {KeyS, "KeyS", 31, false},
    {KeyD, "KeyD", 32, false},             {KeyF, "KeyF", 33, false},            {KeyG, "KeyG", 34, false},
    {KeyH, "KeyH", 35, false},             {KeyJ, "KeyJ", 36, false},            {KeyK, "KeyK", 37, false},
    {KeyL, "KeyL", 38, false},             {Semicolon, "Semicolon", 39, false},  {Quote, "Quote", 40, false},
    {Backquote, "Backquote", 41, false},   {ShiftLeft, "ShiftLeft", 42, true},   {Backslash, "Backslash", 43, false},
    {KeyZ, "KeyZ", 44, false},             {KeyX, "KeyX", 45, false},            {KeyC, "KeyC", 46, false},
    {KeyV, "KeyV", 47, false},             {KeyB, "KeyB", 48, false},            {KeyN, "KeyN", 49, false},
    {KeyM, "KeyM", 50, false},             {Comma, "Comma", 51, false},          {Period, "Period", 52, false},
    {Slash, "Slash", 53, false},           {ShiftRight, "ShiftRight", 54, true},
    {NumpadMultiply, "NumpadMultiply", 55, false},                               {AltLeft, "AltLeft", 56, true},
    {Space, "Space", 57, false},           {CapsLock, "CapsLock", 58, true},
    {F1, "F1", 59, false},  {F2, "F2", 60, false},  {F3, "F3", 61, false},  {F4, "F4", 62, false},
    {F5, "F5", 63, false},  {F6, "F6", 64, false},  {F7, "F7", 65, false},  {F8, "F8", 66, false},
    {F9, "F9", 67, false},  {F10, "F10", 68, false},
    {NumLock, "NumLock", 69, true},        {ScrollLock, "ScrollLock", 70, true},
    {Numpad7, "Numpad7", 71, false},       {Numpad8, "Numpad8", 72, false},      {Numpad9, "Numpad9", 73, false},
    {NumpadSubtract, "NumpadSubtract", 74, false},
    {Numpad4, "Numpad4", 75, false},       {Numpad5, "Numpad5", 76, false},      {Numpad6, "Numpad6", 77, false},
    {NumpadAdd, "NumpadAdd", 78, false},
    {Numpad1, "Numpad1", 79, false},       {Numpad2, "Numpad2", 80, false},      {Numpad3, "Numpad3", 81, false},
    {Numpad0, "Numpad0", 82, false},       {NumpadDecimal, "NumpadDecimal", 83, false},
    {IntlBackslash, "IntlBackslash", 86, false},
    {F11, "F11", 87, false},               {F12, "F12", 88, false},
    // The keys the enhanced keyboard added share the scan codes of the older keys they copy.
    {ControlRight, "ControlRight", 29, true}, {AltRight, "AltRight", 56, true},
    {NumpadEnter, "NumpadEnter", 28, false},  {NumpadDivide, "NumpadDivide", 53, false},
    {Home, "Home", 71, false},             {ArrowUp, "ArrowUp", 72, false},      {PageUp, "PageUp", 73, false},
    {ArrowLeft, "ArrowLeft", 75, false},   {ArrowRight, "ArrowRight", 77, false}, {End, "End", 79, false},
    {ArrowDown, "ArrowDown", 80, false},   {PageDown, "PageDown", 81, false},    {Insert, "Insert", 82, false},
    {Delete, "Delete", 83, false},
    {MetaLeft, "MetaLeft", 0, true},       {MetaRight, "MetaRight", 0, true},    {ContextMenu, "ContextMenu", 0, false},
    {Pause, "Pause", 0, false},            {PrintScreen, "PrintScreen", 0, false},
    {Cancel, "", 0, false},                {SysRq, "", 0, false},                {ModeSwitch, "", 0, true},
};
// clang-format on

constexpr bool in_enum_order() {
    // physical_key_info uses the enumeration value as an index into kKeys, so a row out of place
    // would silently give another key's scan code. Checking at compile time turns such a slip into
    // a build error.
    for (std::size_t i = 0; i < std::size(kKeys); ++i)
        if (static_cast<std::size_t>(kKeys[i].key) != i) return false;
    // The loop cannot notice rows left off the end, so the row count is compared with the last
    // enumerator. A key added after ModeSwitch needs this line changed too.
    return static_cast<std::size_t>(ModeSwitch) + 1 == std::size(kKeys);
}
static_assert(in_enum_order(), "the key table has one row per PhysicalKey, in the enumeration's order");

// A result cell of the tables below; kNone means the PC keyboard gives nothing for that combination.
constexpr Key kNone{0, 0};
// Character 0 marks an extended key, and the scan field then carries its code: ext(72) is Up. The
// code need not be the key's own scan code, as Ctrl+Left gives 115 while the key itself is 75.
constexpr Key ext(std::uint8_t scan) { return Key{0, scan}; }
// An ordinary key carries both parts, so the two Enter keys give character 13 with scan code 28.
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
    // Numpad5 has no cursor function, so its cell is kNone with Num Lock off. The operator keys
    // repeat one value in both columns, which makes Num Lock and Shift irrelevant to them.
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

// The PC scan code of each letter's key, for Ctrl+letter and Alt+letter; the letter is the one the layout
// gives.
constexpr std::array<std::uint8_t, 26> kLetterScan = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                                      49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// Ctrl with a punctuation key gives the control characters above 26; the character is the layout's.
struct CtrlPunctRow {
    // Matched against the layout's character rather than the physical key, so the combination
    // follows the symbol wherever the layout puts it. The scan code in the result stays the fixed
    // one from the table.
    char32_t layout_char;
    Key ctrl;
};
constexpr CtrlPunctRow kCtrlPunct[] = {
    {U'[', chr(27, 26)}, {U'\\', chr(28, 43)}, {U']', chr(29, 27)}, {U'6', chr(30, 7)}, {U'-', chr(31, 12)},
};

// Alt with the digit row, - and =: the extended codes 120 to 131.
struct AltDigitRow {
    char32_t layout_char;
    // This is the extended code to deliver, not the key's scan code: Alt+1 gives 120, while Digit1
    // has scan code 2.
    std::uint8_t scan;
};
constexpr AltDigitRow kAltDigits[] = {
    {U'1', 120}, {U'2', 121}, {U'3', 122}, {U'4', 123}, {U'5', 124}, {U'6', 125},
    {U'7', 126}, {U'8', 127}, {U'9', 128}, {U'0', 129}, {U'-', 130}, {U'=', 131},
};

// Linear search of a table by whichever member is named, shared by all the tables here. It returns
// the first match as a pointer into the table, or nullptr when no row matches, so where values
// repeat the row order decides.
template <typename Row, std::size_t N, typename Field, typename Value>
const Row* find_row(const Row (&table)[N], Field Row::*field, Value value) {
    const Row* row =
        std::find_if(std::begin(table), std::end(table), [&](const Row& r) { return r.*field == value; });
    return row == std::end(table) ? nullptr : row;
}

// Table cells go through here so that an empty cell becomes Ignore instead of a delivered key with
// character 0 and scan code 0.
KeyOutcome deliver(Key key) {
    if (key == kNone) return {KeyAction::Ignore, {}};
    return {KeyAction::Deliver, key};
}

// Decodes one UTF-8 sequence at text[i]; returns the code point and advances i (U+FFFD for bad bytes).
char32_t next_code_point(std::string_view text, std::size_t& i) {
    // Plain char may be signed, and a byte such as 0xC3 would then be negative and pass the test
    // for ASCII below. The cast keeps bytes in 0..255.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    // The caller must make sure i is inside the text. The index moves on before any check, so even
    // a bad byte uses up one position and a loop over the text ends.
    const unsigned char lead = byte(i++);
    int extra = 0;
    char32_t c = 0;
    if (lead < 0x80) return lead;
    // The lead byte's top bits tell how many bytes follow, and its remaining bits start the code
    // point. For C3 A9, 0xC3 leaves 3 with one byte to come; adding the low six bits of 0xA9 gives
    // (3 << 6) | 0x29 = 0xE9.
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        c = lead & 0x07;
    } else
        return 0xFFFD;
    for (int k = 0; k < extra; ++k) {
        // A sequence that is cut short or broken stops here without using up the offending byte,
        // so the next call reads that byte as a new lead and a valid character after a broken one
        // is kept.
        if (i >= text.size() || (byte(i) & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (byte(i++) & 0x3F);
    }
    return c;
}

// The upper half of the PC character set, looked up by Unicode code point; built from the font's own table.
const std::unordered_map<char32_t, std::uint8_t>& upper_half() {
    // A static local is filled once, on the first call, and its initialization is thread-safe.
    // Later calls only read it.
    static const auto table = [] {
        std::unordered_map<char32_t, std::uint8_t> map;
        for (int code = 128; code < 256; ++code) {
            const std::string utf8 = cp437_to_utf8(static_cast<std::uint8_t>(code));
            std::size_t i = 0;
            // Codes without a UTF-8 form are left out. Only the first code point of the string is
            // used, and emplace keeps the earlier code if two share one.
            if (!utf8.empty()) map.emplace(next_code_point(utf8, i), static_cast<std::uint8_t>(code));
        }
        return map;
    }();
    return table;
}

}  // namespace

// The span views the constant table, so it stays valid for the whole run.
std::span<const PhysicalKeyInfo> physical_keys() { return kKeys; }

// A value outside the enumeration falls back to row 0, Unidentified, which has scan code 0 and is
// no modifier, so callers need no range check of their own.
const PhysicalKeyInfo& physical_key_info(PhysicalKey key) {
    const auto index = static_cast<std::size_t>(key);
    return index < std::size(kKeys) ? kKeys[index] : kKeys[0];
}

// The empty name must be refused first: Cancel, SysRq and ModeSwitch have empty names in the
// table, and the search would return Cancel for it.
std::optional<PhysicalKey> physical_key_from_code(std::string_view dom_code) {
    if (dom_code.empty()) return std::nullopt;
    const PhysicalKeyInfo* row = find_row(kKeys, &PhysicalKeyInfo::dom_code, dom_code);
    if (row == nullptr) return std::nullopt;
    return row->key;
}

// The result does not identify a key: Enter and NumpadEnter both give 28, and keys without a PC
// scan code give 0.
std::uint8_t pc_scan_code(PhysicalKey key) { return physical_key_info(key).pc_scan; }

// The order of the tests is part of the result, since several keys would match more than one of
// them. Where modifiers are held together, Alt is looked at before Ctrl, and Ctrl before Shift.
KeyOutcome translate_key(PhysicalKey key, char32_t layout_char, PcModifiers mods) {
    // Keys that belong to the machine, not to the program.
    if (key == Pause) return {mods.ctrl ? KeyAction::Break : KeyAction::Pause, {}};
    // Ctrl+ScrollLock has to be caught before the modifier test below, because ScrollLock is
    // marked as a modifier and would be reported as that.
    if (key == Cancel || (mods.ctrl && key == ScrollLock)) return {KeyAction::Break, {}};
    if (key == PrintScreen || key == SysRq) return {KeyAction::Screenshot, {}};
    // Must come before the fixed keys, where the Alt cell of both Enter keys is kNone and the
    // press would be ignored.
    if (mods.alt && (key == Enter || key == NumpadEnter)) return {KeyAction::ToggleFullscreen, {}};
    if (physical_key_info(key).modifier) return {KeyAction::Modifier, {}};

    // NumpadEnter is not in this table; it is found among the fixed keys below.
    if (const KeypadRow* pad = find_row(kKeypad, &KeypadRow::key, key)) {
        if (mods.alt) return {KeyAction::Ignore, {}};
        if (mods.ctrl) return deliver(pad->ctrl);
        // The comparison is an exclusive or: either Num Lock or Shift alone gives the character,
        // both or neither the cursor key. With both on, Numpad7 gives ext(71) instead of '7'.
        return deliver(mods.num_lock != mods.shift ? pad->num_lock_on : pad->num_lock_off);
    }
    if (const FixedRow* row = find_row(kFixedKeys, &FixedRow::key, key)) {
        if (mods.alt) return deliver(row->alt);
        if (mods.ctrl) return deliver(row->ctrl);
        return deliver(mods.shift ? row->shifted : row->plain);
    }

    // Only lowercase letters match, so layout_char has to be the character without Shift. An
    // uppercase letter with Ctrl or Alt would find no row further down and end as Ignore. Without
    // either modifier a letter falls through to Text.
    if (layout_char >= U'a' && layout_char <= U'z') {
        const auto letter = static_cast<std::size_t>(layout_char - U'a');
        if (mods.alt) return deliver(ext(kLetterScan[letter]));
        // Ctrl+letter gives the letter's place in the alphabet: for 'c' the index is 2, so the
        // character is 3, with scan code 46.
        if (mods.ctrl) return deliver(chr(static_cast<std::uint8_t>(letter + 1), kLetterScan[letter]));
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
    // The character is left 0 because this function does not choose it; only the scan code is
    // filled in. Shift makes no difference to this outcome.
    return {KeyAction::Text, Key{0, pc_scan_code(key)}};
}

// Gives at most one byte for each code point read, so the result can be shorter than the text, or
// empty.
std::vector<std::uint8_t> pc_chars_from_utf8(std::string_view text) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = next_code_point(text, i);
        // This range is the same in both character sets, so the value is copied. Control
        // characters and 0x7F match neither branch and are dropped.
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<std::uint8_t>(c));
        } else if (c >= 0x80) {
            const auto& table = upper_half();
            // A character the PC set does not have is left out without a substitute: U+00E9
            // becomes one byte if the font's table lists it, and nothing otherwise.
            if (auto it = table.find(c); it != table.end()) out.push_back(it->second);
        }
    }
    return out;
}

}  // namespace warptrail
