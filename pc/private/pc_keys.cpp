// SPDX-License-Identifier: MIT
#include "pc/pc_keys.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace warptrail {

namespace {

// clang-format off
constexpr std::array<NamedKey, 29> kNamedKeys{{
    {"Up", {0, 72}},        {"Down", {0, 80}},      {"Left", {0, 75}},      {"Right", {0, 77}},
    {"Home", {0, 71}},      {"End", {0, 79}},       {"PgUp", {0, 73}},      {"PgDn", {0, 81}},
    {"Ins", {0, 82}},       {"Del", {0, 83}},       {"Enter", {13, 28}},    {"Esc", {27, 1}},
    {"Backspace", {8, 14}}, {"Tab", {9, 15}},       {"Space", {32, 57}},    {"F1", {0, 59}},
    {"F2", {0, 60}},        {"F3", {0, 61}},        {"F4", {0, 62}},        {"F5", {0, 63}},
    {"F6", {0, 64}},        {"F7", {0, 65}},        {"F8", {0, 66}},        {"F9", {0, 67}},
    {"F10", {0, 68}},       {"CtrlC", {3, 46}},     {"CtrlE", {5, 18}},     {"CtrlEnd", {0, 117}},
    {"CtrlBreak", {3, 0}, true},
}};
// clang-format on

using enum PhysicalKey;

// The characters default to 0, which lies below kFirstPrintable, so rows such as F1 or Enter add
// nothing to kPrintable.
constexpr PhysicalKeyInfo key(PhysicalKey k, std::string_view code, std::uint8_t scan, char plain = 0,
                              char shifted = 0) {
    return PhysicalKeyInfo{k, code, scan, false, plain, shifted};
}
// Sets the fourth field to true and gives no characters. The lock keys are built this way too, not
// just Shift, Control and Alt.
constexpr PhysicalKeyInfo modifier(PhysicalKey k, std::string_view code, std::uint8_t scan) {
    return PhysicalKeyInfo{k, code, scan, true, 0, 0};
}

// Each physical key: its browser name, its PC scan code (the first set, as the BIOS hands them on), and on
// the main block the characters of the US layout without and with Shift. In the order of the enumeration.
// clang-format off
constexpr PhysicalKeyInfo kKeys[] = {
    key(Unidentified, "Unidentified", 0),
    key(Escape, "Escape", 1),
    key(Digit1, "Digit1", 2, '1', '!'),   key(Digit2, "Digit2", 3, '2', '@'),   key(Digit3, "Digit3", 4, '3', '#'),
    key(Digit4, "Digit4", 5, '4', '$'),   key(Digit5, "Digit5", 6, '5', '%'),   key(Digit6, "Digit6", 7, '6', '^'),
    key(Digit7, "Digit7", 8, '7', '&'),   key(Digit8, "Digit8", 9, '8', '*'),   key(Digit9, "Digit9", 10, '9', '('),
    key(Digit0, "Digit0", 11, '0', ')'),  key(Minus, "Minus", 12, '-', '_'),    key(Equal, "Equal", 13, '=', '+'),
    key(Backspace, "Backspace", 14),      key(Tab, "Tab", 15),
    key(KeyQ, "KeyQ", 16, 'q', 'Q'),      key(KeyW, "KeyW", 17, 'w', 'W'),      key(KeyE, "KeyE", 18, 'e', 'E'),
    key(KeyR, "KeyR", 19, 'r', 'R'),      key(KeyT, "KeyT", 20, 't', 'T'),      key(KeyY, "KeyY", 21, 'y', 'Y'),
    key(KeyU, "KeyU", 22, 'u', 'U'),      key(KeyI, "KeyI", 23, 'i', 'I'),      key(KeyO, "KeyO", 24, 'o', 'O'),
    key(KeyP, "KeyP", 25, 'p', 'P'),      key(BracketLeft, "BracketLeft", 26, '[', '{'),
    key(BracketRight, "BracketRight", 27, ']', '}'),                            key(Enter, "Enter", 28),
    modifier(ControlLeft, "ControlLeft", 29),
    key(KeyA, "KeyA", 30, 'a', 'A'),      key(KeyS, "KeyS", 31, 's', 'S'),      key(KeyD, "KeyD", 32, 'd', 'D'),
    key(KeyF, "KeyF", 33, 'f', 'F'),      key(KeyG, "KeyG", 34, 'g', 'G'),      key(KeyH, "KeyH", 35, 'h', 'H'),
    key(KeyJ, "KeyJ", 36, 'j', 'J'),      key(KeyK, "KeyK", 37, 'k', 'K'),      key(KeyL, "KeyL", 38, 'l', 'L'),
    key(Semicolon, "Semicolon", 39, ';', ':'),  key(Quote, "Quote", 40, '\'', '"'),
    key(Backquote, "Backquote", 41, '`', '~'),  modifier(ShiftLeft, "ShiftLeft", 42),
    key(Backslash, "Backslash", 43, '\\', '|'),
    key(KeyZ, "KeyZ", 44, 'z', 'Z'),      key(KeyX, "KeyX", 45, 'x', 'X'),      key(KeyC, "KeyC", 46, 'c', 'C'),
    key(KeyV, "KeyV", 47, 'v', 'V'),      key(KeyB, "KeyB", 48, 'b', 'B'),      key(KeyN, "KeyN", 49, 'n', 'N'),
    key(KeyM, "KeyM", 50, 'm', 'M'),      key(Comma, "Comma", 51, ',', '<'),    key(Period, "Period", 52, '.', '>'),
    key(Slash, "Slash", 53, '/', '?'),    modifier(ShiftRight, "ShiftRight", 54),
    key(NumpadMultiply, "NumpadMultiply", 55),                                  modifier(AltLeft, "AltLeft", 56),
    key(Space, "Space", 57, ' ', ' '),    modifier(CapsLock, "CapsLock", 58),
    key(F1, "F1", 59),  key(F2, "F2", 60),  key(F3, "F3", 61),  key(F4, "F4", 62),  key(F5, "F5", 63),
    key(F6, "F6", 64),  key(F7, "F7", 65),  key(F8, "F8", 66),  key(F9, "F9", 67),  key(F10, "F10", 68),
    modifier(NumLock, "NumLock", 69),     modifier(ScrollLock, "ScrollLock", 70),
    key(Numpad7, "Numpad7", 71),          key(Numpad8, "Numpad8", 72),          key(Numpad9, "Numpad9", 73),
    key(NumpadSubtract, "NumpadSubtract", 74),
    key(Numpad4, "Numpad4", 75),          key(Numpad5, "Numpad5", 76),          key(Numpad6, "Numpad6", 77),
    key(NumpadAdd, "NumpadAdd", 78),
    key(Numpad1, "Numpad1", 79),          key(Numpad2, "Numpad2", 80),          key(Numpad3, "Numpad3", 81),
    key(Numpad0, "Numpad0", 82),          key(NumpadDecimal, "NumpadDecimal", 83),
    key(IntlBackslash, "IntlBackslash", 86),
    key(F11, "F11", 87),                  key(F12, "F12", 88),
    // The keys the enhanced keyboard added share the scan codes of the older keys they copy.
    modifier(ControlRight, "ControlRight", 29),                                 modifier(AltRight, "AltRight", 56),
    key(NumpadEnter, "NumpadEnter", 28),  key(NumpadDivide, "NumpadDivide", 53),
    key(Home, "Home", 71),                key(ArrowUp, "ArrowUp", 72),          key(PageUp, "PageUp", 73),
    key(ArrowLeft, "ArrowLeft", 75),      key(ArrowRight, "ArrowRight", 77),    key(End, "End", 79),
    key(ArrowDown, "ArrowDown", 80),      key(PageDown, "PageDown", 81),        key(Insert, "Insert", 82),
    key(Delete, "Delete", 83),
    modifier(MetaLeft, "MetaLeft", 0),    modifier(MetaRight, "MetaRight", 0),  key(ContextMenu, "ContextMenu", 0),
    key(Pause, "Pause", 0),               key(PrintScreen, "PrintScreen", 0),
    key(Cancel, "", 0),                   key(SysRq, "", 0),                    modifier(ModeSwitch, "", 0),
};
// clang-format on

constexpr bool in_enum_order() {
    // physical_key_info uses the enumerator's value as the row index, so two swapped rows would
    // silently answer for each other. Comparing each row's key with its position turns that into a
    // build error.
    for (std::size_t i = 0; i < std::size(kKeys); ++i)
        if (static_cast<std::size_t>(kKeys[i].key) != i) return false;
    // The loop sees only rows that exist, so a row missing from the end shows up here. ModeSwitch
    // stands for the last enumerator: one added after it must take its place in this line.
    return static_cast<std::size_t>(ModeSwitch) + 1 == std::size(kKeys);
}
static_assert(in_enum_order(), "the key table has one row per PhysicalKey, in the enumeration's order");

constexpr char kFirstPrintable = ' ';
constexpr char kLastPrintable = '~';
// From 32 to 126 inclusive, which makes 95 slots.
constexpr std::size_t kPrintableCount = kLastPrintable - kFirstPrintable + 1;

// The key that types each printable ASCII character, from the table above; `one_key_each` is false when the
// table gives a character to two keys.
struct PrintableKeys {
    // Value-initialised, so each slot starts as Unidentified, the enumerator with value 0. That
    // doubles as the mark of a slot no key has filled yet.
    std::array<PhysicalKey, kPrintableCount> keys{};
    bool one_key_each = true;
};
// Inverts kKeys while compiling, so that us_key_for_char is a plain array lookup and the two
// asserts below can check the result.
constexpr PrintableKeys kPrintable = [] {
    PrintableKeys out;
    for (const PhysicalKeyInfo& info : kKeys) {
        // Both characters of a row lead to the same key: KeyA fills slot 65 for 'a' (97 - 32) and
        // slot 33 for 'A' (65 - 32).
        for (const char c : {info.plain, info.shifted}) {
            // Skips the 0 of keys without characters, and keeps the subtraction below inside the
            // array.
            if (c < kFirstPrintable || c > kLastPrintable) continue;
            PhysicalKey& key = out.keys[static_cast<std::size_t>(c - kFirstPrintable)];
            // Space has the same character with and without Shift and so meets its own entry the
            // second time; comparing with info.key keeps that from counting as a clash.
            if (key != Unidentified && key != info.key) out.one_key_each = false;
            key = info.key;
        }
    }
    return out;
}();
static_assert(kPrintable.one_key_each, "each printable character is typed on one key");
// A slot still Unidentified would be a character no row types. With this check, us_key_for_char
// returns Unidentified only for characters outside the printable range.
static_assert(std::find(kPrintable.keys.begin(), kPrintable.keys.end(), Unidentified) ==
                  kPrintable.keys.end(),
              "the US layout types every printable ASCII character");

// Folds ASCII letters only and ignores the locale; any other byte comes back unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Compares without regard to ASCII case, so "pgup" matches "PgUp".
bool same_key_name(std::string_view a, std::string_view b) {
    // Equal lengths are what make b[i] valid in the loop, which is bounded by a alone.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The view refers to a table with static storage, so it stays valid for the whole run.
std::span<const NamedKey> named_keys() { return kNamedKeys; }

// Returns a copy of the whole row rather than just its key, so the caller also receives is_break,
// which tells CtrlBreak from an ordinary key.
std::optional<NamedKey> find_named_key(std::string_view name) {
    for (const NamedKey& named : kNamedKeys) {
        if (same_key_name(named.name, name)) return named;
    }
    return std::nullopt;
}

// Tries the most readable form first: a name, then a quoted character, then a number. {13, 28}
// gives Enter, {97, 30} gives "a" in quotes, {0, 84} gives ext 84 and {1, 30} gives chr 1. A space
// never reaches the quoted form, because name_of_key already calls it Space.
std::string script_key(Key key) {
    if (const auto name = name_of_key(key)) return std::string(*name);
    if (key.ch >= 32 && key.ch < 127) {
        const char c = static_cast<char>(key.ch);
        // A quote or backslash gets a backslash before it, so it can't be mistaken for the closing
        // quote or for an escape.
        return (c == '"' || c == '\\') ? std::string{'"', '\\', c, '"'} : std::string{'"', c, '"'};
    }
    if (key.ch == 0) return "ext " + std::to_string(key.scan);
    return "chr " + std::to_string(key.ch);
}

// Looks for an equal key first, then settles for a looser match. The order matters for character
// 3: {3, 0} is CtrlBreak exactly, while {3, 99} falls through to the second pass and becomes
// CtrlC.
std::optional<std::string_view> name_of_key(Key key) {
    for (const NamedKey& named : kNamedKeys) {
        if (named.key == key) return named.name;
    }
    for (const NamedKey& named : kNamedKeys) {
        // CtrlBreak shares its character with CtrlC, so it may be named only by the exact match
        // above.
        if (named.is_break) continue;
        // A key with a character is matched on that alone, whatever its scan code: {8, 35} is
        // named Backspace. Keys with character 0 differ only in their scan code, so there it
        // decides.
        const bool same =
            key.ch != 0 ? named.key.ch == key.ch : named.key.ch == 0 && named.key.scan == key.scan;
        if (same) return named.name;
    }
    return std::nullopt;
}

std::span<const PhysicalKeyInfo> physical_keys() { return kKeys; }

const PhysicalKeyInfo& physical_key_info(PhysicalKey key) {
    const auto index = static_cast<std::size_t>(key);
    // A value beyond the table gets the Unidentified row, so the returned reference is always to a
    // real row.
    return index < std::size(kKeys) ? kKeys[index] : kKeys[0];
}

std::optional<PhysicalKey> physical_key_from_code(std::string_view dom_code) {
    // An empty name is answered before the search, so no row can be returned for it.
    if (dom_code.empty()) return std::nullopt;
    // The comparison is exact, unlike same_key_name: "KeyA" is found, "keya" is not.
    const auto* row = std::find_if(std::begin(kKeys), std::end(kKeys),
                                   [&](const PhysicalKeyInfo& info) { return info.dom_code == dom_code; });
    if (row == std::end(kKeys)) return std::nullopt;
    return row->key;
}

// Can't be reversed to a single key: Enter and NumpadEnter both give 28, and keys without a code,
// such as Pause, give 0.
std::uint8_t pc_scan_code(PhysicalKey key) { return physical_key_info(key).pc_scan; }

// The result doesn't say whether Shift is needed: 'a' and 'A' both give KeyA. Control characters
// and anything past '~' give Unidentified.
PhysicalKey us_key_for_char(char32_t c) {
    if (c < static_cast<char32_t>(kFirstPrintable) || c > static_cast<char32_t>(kLastPrintable))
        return Unidentified;
    return kPrintable.keys[static_cast<std::size_t>(c) - static_cast<std::size_t>(kFirstPrintable)];
}

std::uint8_t scan_code_for_char(char c) {
    // The cast keeps a byte above 127 from being sign-extended where char is signed: 0xE9 arrives
    // as 233, is out of range and ends as scan code 0. '!' goes through Digit1 to 2.
    return pc_scan_code(us_key_for_char(static_cast<unsigned char>(c)));
}

}  // namespace warptrail
