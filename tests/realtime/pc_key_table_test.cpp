// SPDX-License-Identifier: MIT
#include "backends/realtime/pc_key_table.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace warptrail {
namespace {

using enum PhysicalKey;

// The character comes first and the scan code second; both are bytes, so a swapped pair would
// still compile. A key without a character passes 0 for it: Up is deliver(0, 72), while keypad 8
// with Num Lock on is deliver('8', 72).
KeyOutcome deliver(std::uint8_t ch, std::uint8_t scan) { return {KeyAction::Deliver, Key{ch, scan}}; }
// The character stays 0 because the typed text brings it later; the press settles only the scan
// code that goes with it.
KeyOutcome text(std::uint8_t scan) { return {KeyAction::Text, Key{0, scan}}; }
// These outcomes carry no key, and the test compares the key fields for them too, so translate_key
// must leave both at 0 whenever it returns one of them.
KeyOutcome act(KeyAction action) { return {action, Key{}}; }

// Modifiers not named keep their defaults. Designated initializers must follow the order in which
// PcModifiers declares its fields, so a new combination has to keep shift before ctrl and ctrl
// before num_lock.
constexpr PcModifiers kPlain{};
constexpr PcModifiers kShift{.shift = true};
constexpr PcModifiers kCtrl{.ctrl = true};
constexpr PcModifiers kAlt{.alt = true};
constexpr PcModifiers kNum{.num_lock = true};
constexpr PcModifiers kNumShift{.shift = true, .num_lock = true};
constexpr PcModifiers kCtrlShift{.shift = true, .ctrl = true};
constexpr PcModifiers kCtrlNum{.ctrl = true, .num_lock = true};

// One key press and the outcome it must give. The name serves twice, as the text of a failure and
// as the base of the test's own name.
struct KeyCase {
    const char* name;
    PhysicalKey key;
    // The character the player's layout puts on the key, or 0 where the row gives none. It can
    // disagree with the physical key: the Y key with U'z' and Ctrl must give 26 and scan code 44,
    // the Z key's, because the letter decides and not the position.
    char32_t layout_char;
    PcModifiers mods;
    KeyOutcome expected;
};

// Each row becomes a test of its own, numbered by its place here, so a row added in the middle
// renumbers the ones after it. Shift and Num Lock cancel out on the keypad: 8 gives '8' with Num
// Lock alone, but the cursor code 72 with character 0 when Shift is held as well. Ctrl takes a
// letter's place in the alphabet, so C gives 3 and Z gives 26, with or without Shift.
const KeyCase kKeyCases[] = {
    // Steering: the grey keys and the keypad with Num Lock off give the same extended codes.
    {"Up", ArrowUp, 0, kPlain, deliver(0, 72)},
    {"Down", ArrowDown, 0, kPlain, deliver(0, 80)},
    {"Left", ArrowLeft, 0, kPlain, deliver(0, 75)},
    {"Right", ArrowRight, 0, kPlain, deliver(0, 77)},
    {"Home", Home, 0, kPlain, deliver(0, 71)},
    {"End", End, 0, kPlain, deliver(0, 79)},
    {"PgUp", PageUp, 0, kPlain, deliver(0, 73)},
    {"PgDn", PageDown, 0, kPlain, deliver(0, 81)},
    {"Shift+Up stays a cursor key", ArrowUp, 0, kShift, deliver(0, 72)},
    {"keypad 7, Num Lock off", Numpad7, 0, kPlain, deliver(0, 71)},
    {"keypad 8, Num Lock off", Numpad8, 0, kPlain, deliver(0, 72)},
    {"keypad 9, Num Lock off", Numpad9, 0, kPlain, deliver(0, 73)},
    {"keypad 4, Num Lock off", Numpad4, 0, kPlain, deliver(0, 75)},
    {"keypad 6, Num Lock off", Numpad6, 0, kPlain, deliver(0, 77)},
    {"keypad 1, Num Lock off", Numpad1, 0, kPlain, deliver(0, 79)},
    {"keypad 2, Num Lock off", Numpad2, 0, kPlain, deliver(0, 80)},
    {"keypad 3, Num Lock off", Numpad3, 0, kPlain, deliver(0, 81)},
    {"keypad 0, Num Lock off is Ins", Numpad0, 0, kPlain, deliver(0, 82)},
    {"keypad 5, Num Lock off gives nothing", Numpad5, 0, kPlain, act(KeyAction::Ignore)},
    {"keypad 8, Num Lock on", Numpad8, 0, kNum, deliver('8', 72)},
    {"keypad 5, Num Lock on", Numpad5, 0, kNum, deliver('5', 76)},
    {"keypad period, Num Lock on", NumpadDecimal, 0, kNum, deliver('.', 83)},
    {"Shift swaps Num Lock", Numpad8, 0, kNumShift, deliver(0, 72)},
    {"keypad minus either way", NumpadSubtract, 0, kPlain, deliver('-', 74)},
    {"keypad Enter", NumpadEnter, 0, kNum, deliver(13, 28)},
    {"Alt with the keypad gives nothing", Numpad8, 0, kAlt, act(KeyAction::Ignore)},
    // Function and editing keys.
    {"F1", F1, 0, kPlain, deliver(0, 59)},
    {"F10", F10, 0, kPlain, deliver(0, 68)},
    {"F12", F12, 0, kPlain, deliver(0, 134)},
    {"Shift+F1", F1, 0, kShift, deliver(0, 84)},
    {"Alt+F1", F1, 0, kAlt, deliver(0, 104)},
    {"Ins", Insert, 0, kPlain, deliver(0, 82)},
    {"Del", Delete, 0, kPlain, deliver(0, 83)},
    {"Enter", Enter, U'\r', kPlain, deliver(13, 28)},
    {"Ctrl+Enter is a line feed", Enter, 0, kCtrl, deliver(10, 28)},
    {"Esc", Escape, 0, kPlain, deliver(27, 1)},
    {"Backspace", Backspace, 0, kPlain, deliver(8, 14)},
    {"Ctrl+Backspace", Backspace, 0, kCtrl, deliver(127, 14)},
    {"Tab", Tab, 0, kPlain, deliver(9, 15)},
    {"Shift+Tab", Tab, 0, kShift, deliver(0, 15)},
    {"Ctrl+End", End, 0, kCtrl, deliver(0, 117)},
    {"Ctrl+Home", Home, 0, kCtrl, deliver(0, 119)},
    {"Ctrl+Left", ArrowLeft, 0, kCtrl, deliver(0, 115)},
    {"Ctrl+Right", ArrowRight, 0, kCtrl, deliver(0, 116)},
    {"Ctrl+keypad 1 is Ctrl+End", Numpad1, 0, kCtrlNum, deliver(0, 117)},
    // Characters come with the text the key types; the key press gives their scan code.
    {"a", KeyA, U'a', kPlain, text(30)},
    {"Shift+a", KeyA, U'a', kShift, text(30)},
    {"1", Digit1, U'1', kPlain, text(2)},
    {"space", Space, U' ', kPlain, text(57)},
    {"a key the PC did not have types with scan code 0", Unidentified, U'x', kPlain, text(0)},
    {"the extra key of European keyboards", IntlBackslash, U'<', kPlain, text(86)},
    // Ctrl and Alt with letters follow the layout's letter.
    {"Ctrl+A", KeyA, U'a', kCtrl, deliver(1, 30)},
    {"Ctrl+C", KeyC, U'c', kCtrl, deliver(3, 46)},
    {"Ctrl+Z", KeyZ, U'z', kCtrlShift, deliver(26, 44)},
    {"Ctrl+Z where the layout has Z on the Y key", KeyY, U'z', kCtrl, deliver(26, 44)},
    {"Ctrl+[ is Esc's code", BracketLeft, U'[', kCtrl, deliver(27, 26)},
    {"Ctrl+6", Digit6, U'6', kCtrl, deliver(30, 7)},
    {"Alt+X", KeyX, U'x', kAlt, deliver(0, 45)},
    {"Alt+A where the layout has A on the Q key", KeyQ, U'a', kAlt, deliver(0, 30)},
    {"Alt+1", Digit1, U'1', kAlt, deliver(0, 120)},
    {"Alt+0", Digit0, U'0', kAlt, deliver(0, 129)},
    {"Alt+=", Equal, U'=', kAlt, deliver(0, 131)},
    {"Alt+comma gives nothing", Comma, U',', kAlt, act(KeyAction::Ignore)},
    {"Ctrl+1 gives nothing", Digit1, U'1', kCtrl, act(KeyAction::Ignore)},
    {"Ctrl with a letter of another script gives nothing", KeyF, U'\u0430', kCtrl, act(KeyAction::Ignore)},
    // The machine's own keys.
    {"Pause", Pause, 0, kPlain, act(KeyAction::Pause)},
    {"Ctrl+Pause is Break", Pause, 0, kCtrl, act(KeyAction::Break)},
    {"Ctrl+ScrollLock is Break", ScrollLock, 0, kCtrl, act(KeyAction::Break)},
    {"the Break key of its own", Cancel, 0, kPlain, act(KeyAction::Break)},
    {"PrintScreen", PrintScreen, 0, kPlain, act(KeyAction::Screenshot)},
    {"SysRq", SysRq, 0, kAlt, act(KeyAction::Screenshot)},
    {"Alt+Enter", Enter, U'\r', kAlt, act(KeyAction::ToggleFullscreen)},
    {"Alt+keypad Enter", NumpadEnter, 0, kAlt, act(KeyAction::ToggleFullscreen)},
    {"Shift alone", ShiftLeft, 0, kShift, act(KeyAction::Modifier)},
    {"Num Lock alone", NumLock, 0, kPlain, act(KeyAction::Modifier)},
    {"ScrollLock alone", ScrollLock, 0, kPlain, act(KeyAction::Modifier)},
    {"the logo key", MetaLeft, 0, kPlain, act(KeyAction::Modifier)},
    {"AltGr as a key of its own", ModeSwitch, 0, kPlain, act(KeyAction::Modifier)},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of KeyCase.
// Without it a failing parameter would be printed as raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

// Holds no state; it only ties the test body below to the table that is instantiated for it.
class KeyTableTest : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyTableTest, GivesThePcKey) {
    const KeyCase& c = GetParam();
    const KeyOutcome got = translate_key(c.key, c.layout_char, c.mods);
    // Compared as int so that a failure shows plain numbers for the scoped enum.
    EXPECT_EQ(static_cast<int>(got.action), static_cast<int>(c.expected.action));
    // Character and scan code are checked apart, so a failure tells which half of the key is
    // wrong.
    EXPECT_EQ(got.key.ch, c.expected.key.ch);
    EXPECT_EQ(got.key.scan, c.expected.key.scan);
}

// GoogleTest accepts only letters, digits and underscores in a test name, and each name must be
// unique. Everything else becomes an underscore, and the index keeps apart names that would then
// look alike: "keypad 7, Num Lock off" is the tenth row and becomes keypad_7__Num_Lock_off_9.
std::string case_name(const testing::TestParamInfo<KeyCase>& info) {
    std::string name;
    // The cast matters because std::isalnum is undefined for a negative char.
    for (const char* p = info.param.name; *p != '\0'; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name + "_" + std::to_string(info.index);
}

// Without this line the parameterized test has no cases to run.
INSTANTIATE_TEST_SUITE_P(Keys, KeyTableTest, testing::ValuesIn(kKeyCases), case_name);

// The browser's names of the keys, as KeyboardEvent.code gives them.
TEST(PhysicalKeyCodes, BrowserNamesFindTheirKeys) {
    // The scan code is no substitute for the name: Enter and NumpadEnter share 28, and keys such
    // as Pause and MetaLeft have 0.
    struct CodeCase {
        const char* dom_code;
        PhysicalKey key;
        std::uint8_t pc_scan;
    };
    const CodeCase cases[] = {
        {"KeyA", KeyA, 30},
        {"KeyZ", KeyZ, 44},
        {"Digit0", Digit0, 11},
        {"Minus", Minus, 12},
        {"Equal", Equal, 13},
        {"BracketLeft", BracketLeft, 26},
        {"Backslash", Backslash, 43},
        {"Backquote", Backquote, 41},
        {"Quote", Quote, 40},
        {"Enter", Enter, 28},
        {"Space", Space, 57},
        {"Escape", Escape, 1},
        {"ArrowUp", ArrowUp, 72},
        {"ArrowLeft", ArrowLeft, 75},
        {"PageDown", PageDown, 81},
        {"Numpad7", Numpad7, 71},
        {"NumpadEnter", NumpadEnter, 28},
        {"NumpadDecimal", NumpadDecimal, 83},
        {"NumpadMultiply", NumpadMultiply, 55},
        {"F11", F11, 87},
        {"ControlRight", ControlRight, 29},
        {"AltLeft", AltLeft, 56},
        {"IntlBackslash", IntlBackslash, 86},
        {"Pause", Pause, 0},
        {"PrintScreen", PrintScreen, 0},
        {"ScrollLock", ScrollLock, 70},
        {"NumLock", NumLock, 69},
        {"CapsLock", CapsLock, 58},
        {"MetaLeft", MetaLeft, 0},
    };
    for (const CodeCase& c : cases) {
        EXPECT_EQ(physical_key_from_code(c.dom_code), std::optional<PhysicalKey>(c.key)) << c.dom_code;
        // The way back from the key must give the same name, so the two lookups cannot drift
        // apart.
        EXPECT_EQ(physical_key_info(c.key).dom_code, c.dom_code);
        EXPECT_EQ(pc_scan_code(c.key), c.pc_scan) << c.dom_code;
    }
    // Names match whole and with their case: neither "keya" nor the bare prefix "Key" may find
    // KeyA.
    for (const char* unknown : {"", "keya", "KEYA", "Key", "Numpad", "Lang1", "AudioVolumeUp", "Fn"})
        EXPECT_EQ(physical_key_from_code(unknown), std::nullopt) << unknown;
}

// Every browser name is one key's, and finds that key back.
TEST(PhysicalKeyCodes, TableHasOneRowPerKeyAndNoNameTwice) {
    // The set keeps views, not copies, so the names in the table must outlive it.
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < physical_keys().size(); ++i) {
        const PhysicalKeyInfo& row = physical_keys()[i];
        // Keys the browser has no name for share the empty one, which would count as a repeat.
        if (row.dom_code.empty()) continue;
        EXPECT_TRUE(names.insert(row.dom_code).second) << row.dom_code;
        // Catches a lookup that lands on another row, or on none, for a name the table does hold.
        EXPECT_EQ(physical_key_from_code(row.dom_code), std::optional<PhysicalKey>(row.key)) << row.dom_code;
    }
}

// The main block's key for each printable character of the US layout, shifted or not; the keypad's operator
// keys type some of the same characters but are never the answer.
TEST(PhysicalKeyCodes, EachPrintableCharacterHasItsUsKey) {
    // Both characters of a key lead to it: '1' and '!' give Digit1. '-' must give Minus with scan
    // code 12, not the keypad's minus with 74. A character outside the printable ASCII range gives
    // Unidentified, and so does a line feed, although Enter is a key.
    const struct {
        char32_t c;
        PhysicalKey key;
        std::uint8_t scan;
    } cases[] = {
        {U'a', KeyA, 30},         {U'A', KeyA, 30},        {U'z', KeyZ, 44},        {U'1', Digit1, 2},
        {U'!', Digit1, 2},        {U'@', Digit2, 3},       {U'*', Digit8, 9},       {U'+', Equal, 13},
        {U'-', Minus, 12},        {U'/', Slash, 53},       {U'?', Slash, 53},       {U' ', Space, 57},
        {U'~', Backquote, 41},    {U'"', Quote, 40},       {U'|', Backslash, 43},   {U'{', BracketLeft, 26},
        {U'\n', Unidentified, 0}, {0x7F, Unidentified, 0}, {0xE9, Unidentified, 0}, {0, Unidentified, 0},
    };
    for (const auto& c : cases) {
        // The character is printed as a number, since a char32_t cannot be written to a narrow
        // stream in C++20.
        EXPECT_EQ(us_key_for_char(c.c), c.key) << std::uint32_t{c.c};
        // Unidentified goes through pc_scan_code as well and must come out as 0.
        EXPECT_EQ(pc_scan_code(us_key_for_char(c.c)), c.scan) << std::uint32_t{c.c};
    }
}

}  // namespace
}  // namespace warptrail
