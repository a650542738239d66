/*
 * Checks the two functions that turn SDL input into PC keys: translate_key for a key press and
 * pc_chars_from_utf8 for typed text. A table of presses drives one parameterized test, so a row
 * becomes a gtest case of its own, with a name made from its label. The raw SDL modifier bits pass
 * through PcModifiers::from_sdl on the way, which puts that conversion under test too. The two
 * halves meet in the Text outcome: there the press settles just the scan code, and the character
 * is left to the UTF-8 conversion that the second test covers.
 */
#include "platform/sdl/key_map.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

namespace warptrail {
namespace {

// A key whose two bytes are both settled by the press. A ch of 0 marks an extended key, told apart
// by its scan code alone: deliver(0, 72) is cursor up.
KeyOutcome deliver(std::uint8_t ch, std::uint8_t scan) { return {KeyAction::Deliver, Key{ch, scan}}; }
// The character is still unknown at the press, so ch must be 0; the test compares it like the
// other fields.
KeyOutcome text(std::uint8_t scan) { return {KeyAction::Text, Key{0, scan}}; }
// Outcomes without a key still have their key compared, so translate_key must leave it equal to a
// default Key.
KeyOutcome act(KeyAction action) { return {action, Key{}}; }

// The scancode is the key's position on the board and the keycode is what the layout puts there. A
// row where the two disagree shows which of them decides.
struct KeyCase {
    const char* name;
    SDL_Scancode scancode;
    SDL_Keycode keycode;
    // Raw KMOD_ bits, with left and right keys as separate values; rows use both sides so that
    // neither is forgotten.
    std::uint16_t sdl_mod;
    KeyOutcome expected;
};

// The modifier state SDL reports; Num Lock is a state of its own, not a held key.
constexpr std::uint16_t kNum = KMOD_NUM;

// Keypad 8 shows the pattern: {0, 72} with Num Lock off, {'8', 72} with it on, and {0, 72} again
// with Shift added, the scan code staying put. Alt+A on the Q key must give 30, the scan code of
// A, and not 16, that of Q. A row's position ends up in its test name, so inserting one renames
// those after it.
const KeyCase kKeyCases[] = {
    // Steering: the grey keys and the keypad with Num Lock off give the same extended codes.
    {"Up", SDL_SCANCODE_UP, SDLK_UP, 0, deliver(0, 72)},
    {"Down", SDL_SCANCODE_DOWN, SDLK_DOWN, 0, deliver(0, 80)},
    {"Left", SDL_SCANCODE_LEFT, SDLK_LEFT, 0, deliver(0, 75)},
    {"Right", SDL_SCANCODE_RIGHT, SDLK_RIGHT, 0, deliver(0, 77)},
    {"Home", SDL_SCANCODE_HOME, SDLK_HOME, 0, deliver(0, 71)},
    {"End", SDL_SCANCODE_END, SDLK_END, 0, deliver(0, 79)},
    {"PgUp", SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, 0, deliver(0, 73)},
    {"PgDn", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, 0, deliver(0, 81)},
    {"Shift+Up stays a cursor key", SDL_SCANCODE_UP, SDLK_UP, KMOD_LSHIFT, deliver(0, 72)},
    {"keypad 7, Num Lock off", SDL_SCANCODE_KP_7, SDLK_KP_7, 0, deliver(0, 71)},
    {"keypad 8, Num Lock off", SDL_SCANCODE_KP_8, SDLK_KP_8, 0, deliver(0, 72)},
    {"keypad 9, Num Lock off", SDL_SCANCODE_KP_9, SDLK_KP_9, 0, deliver(0, 73)},
    {"keypad 4, Num Lock off", SDL_SCANCODE_KP_4, SDLK_KP_4, 0, deliver(0, 75)},
    {"keypad 6, Num Lock off", SDL_SCANCODE_KP_6, SDLK_KP_6, 0, deliver(0, 77)},
    {"keypad 1, Num Lock off", SDL_SCANCODE_KP_1, SDLK_KP_1, 0, deliver(0, 79)},
    {"keypad 2, Num Lock off", SDL_SCANCODE_KP_2, SDLK_KP_2, 0, deliver(0, 80)},
    {"keypad 3, Num Lock off", SDL_SCANCODE_KP_3, SDLK_KP_3, 0, deliver(0, 81)},
    {"keypad 0, Num Lock off is Ins", SDL_SCANCODE_KP_0, SDLK_KP_0, 0, deliver(0, 82)},
    {"keypad 5, Num Lock off gives nothing", SDL_SCANCODE_KP_5, SDLK_KP_5, 0, act(KeyAction::Ignore)},
    {"keypad 8, Num Lock on", SDL_SCANCODE_KP_8, SDLK_KP_8, kNum, deliver('8', 72)},
    {"keypad 5, Num Lock on", SDL_SCANCODE_KP_5, SDLK_KP_5, kNum, deliver('5', 76)},
    {"keypad period, Num Lock on", SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, kNum, deliver('.', 83)},
    {"Shift swaps Num Lock", SDL_SCANCODE_KP_8, SDLK_KP_8, kNum | KMOD_LSHIFT, deliver(0, 72)},
    {"keypad minus either way", SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, 0, deliver('-', 74)},
    {"keypad Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, kNum, deliver(13, 28)},
    // Function and editing keys.
    {"F1", SDL_SCANCODE_F1, SDLK_F1, 0, deliver(0, 59)},
    {"F10", SDL_SCANCODE_F10, SDLK_F10, 0, deliver(0, 68)},
    {"Shift+F1", SDL_SCANCODE_F1, SDLK_F1, KMOD_RSHIFT, deliver(0, 84)},
    {"Ins", SDL_SCANCODE_INSERT, SDLK_INSERT, 0, deliver(0, 82)},
    {"Del", SDL_SCANCODE_DELETE, SDLK_DELETE, 0, deliver(0, 83)},
    {"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, 0, deliver(13, 28)},
    {"Ctrl+Enter is a line feed", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LCTRL, deliver(10, 28)},
    {"Esc", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, deliver(27, 1)},
    {"Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, deliver(8, 14)},
    {"Tab", SDL_SCANCODE_TAB, SDLK_TAB, 0, deliver(9, 15)},
    {"Shift+Tab", SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT, deliver(0, 15)},
    {"Ctrl+End", SDL_SCANCODE_END, SDLK_END, KMOD_LCTRL, deliver(0, 117)},
    {"Ctrl+Home", SDL_SCANCODE_HOME, SDLK_HOME, KMOD_RCTRL, deliver(0, 119)},
    {"Ctrl+Left", SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LCTRL, deliver(0, 115)},
    {"Ctrl+Right", SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_LCTRL, deliver(0, 116)},
    {"Ctrl+keypad 1 is Ctrl+End", SDL_SCANCODE_KP_1, SDLK_KP_1, KMOD_LCTRL | kNum, deliver(0, 117)},
    // Characters come with the text event; the key press gives their scan code.
    {"a", SDL_SCANCODE_A, SDLK_a, 0, text(30)},
    {"Shift+a", SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT | KMOD_CAPS, text(30)},
    {"1", SDL_SCANCODE_1, SDLK_1, 0, text(2)},
    {"space", SDL_SCANCODE_SPACE, SDLK_SPACE, 0, text(57)},
    {"AltGr+q types what the layout says", SDL_SCANCODE_Q, SDLK_q, KMOD_RALT, text(16)},
    // Ctrl and Alt with letters follow the layout's letter.
    {"Ctrl+A", SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL, deliver(1, 30)},
    {"Ctrl+C", SDL_SCANCODE_C, SDLK_c, KMOD_RCTRL, deliver(3, 46)},
    {"Ctrl+Z", SDL_SCANCODE_Z, SDLK_z, KMOD_LCTRL | KMOD_LSHIFT, deliver(26, 44)},
    {"Ctrl+[ is Esc's code", SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET, KMOD_LCTRL, deliver(27, 26)},
    {"Alt+X", SDL_SCANCODE_X, SDLK_x, KMOD_LALT, deliver(0, 45)},
    {"Alt+A where the layout has A on the Q key", SDL_SCANCODE_Q, SDLK_a, KMOD_LALT, deliver(0, 30)},
    {"Alt+1", SDL_SCANCODE_1, SDLK_1, KMOD_LALT, deliver(0, 120)},
    {"Ctrl+1 gives nothing", SDL_SCANCODE_1, SDLK_1, KMOD_LCTRL, act(KeyAction::Ignore)},
    // The machine's own keys.
    {"Pause", SDL_SCANCODE_PAUSE, SDLK_PAUSE, 0, act(KeyAction::Pause)},
    {"Ctrl+Pause is Break", SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_LCTRL, act(KeyAction::Break)},
    {"Ctrl+ScrollLock is Break", SDL_SCANCODE_SCROLLLOCK, SDLK_SCROLLLOCK, KMOD_RCTRL, act(KeyAction::Break)},
    {"PrintScreen", SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, 0, act(KeyAction::Screenshot)},
    {"Alt+Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, act(KeyAction::ToggleFullscreen)},
    {"Shift alone", SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT, act(KeyAction::Modifier)},
    {"Num Lock alone", SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR, 0, act(KeyAction::Modifier)},
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of KeyCase.
// Without it a failure would print the struct as raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyMapTest : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyMapTest, GivesThePcKey) {
    const KeyCase& c = GetParam();
    const KeyOutcome got = translate_key(c.scancode, c.keycode, PcModifiers::from_sdl(c.sdl_mod));
    // Cast to int so that a mismatch prints as two plain numbers. All three checks are EXPECTs, so
    // one run reports every field that differs.
    EXPECT_EQ(static_cast<int>(got.action), static_cast<int>(c.expected.action));
    EXPECT_EQ(got.key.ch, c.expected.key.ch);
    EXPECT_EQ(got.key.scan, c.expected.key.scan);
}

// gtest wants names of letters, digits and underscores, without duplicates. Other characters
// become underscores, and the index keeps two labels apart that would then read the same:
// "Shift+F1" at index 27 becomes "Shift_F1_27".
std::string case_name(const testing::TestParamInfo<KeyCase>& info) {
    std::string name;
    // The cast matters because std::isalnum is undefined for negative values, which a plain char
    // may hold.
    for (const char* p = info.param.name; *p != '\0'; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyMapTest, testing::ValuesIn(kKeyCases), case_name);

// An empty expected list means that the text gives no PC character at all.
struct TextCase {
    const char* utf8;
    std::vector<std::uint8_t> expected;
};

TEST(TypedText, BecomesPcCharacters) {
    // Several UTF-8 bytes shrink to one PC byte: C3 A9 becomes 130. The last literal is split
    // before "b" because a hex escape takes in as many hex digits as follow, and b is one of them.
    const TextCase cases[] = {
        {"a", {'a'}},
        {"Zq!", {'Z', 'q', '!'}},
        {"\xC3\xA9", {130}},   // e acute
        {"\xC3\x9F", {225}},   // sharp s
        {"\xC2\xA3", {156}},   // pound sign
        {"\xE2\x82\xAC", {}},  // the euro sign is not in the PC's set
        {"\x01\x7F", {}},      // control characters never pass as text
        {"\xC3", {}},          // a broken sequence is dropped
        {"a\xC3\xB1"
         "b",
         {'a', 164, 'b'}},  // n tilde between letters
    };
    for (const TextCase& c : cases) EXPECT_EQ(pc_chars_from_utf8(c.utf8), c.expected) << c.utf8;
}

}  // namespace
}  // namespace warptrail
