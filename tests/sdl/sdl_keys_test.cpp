// SPDX-License-Identifier: MIT
#include "backends/window/private/sdl_keys.h"

#include <gtest/gtest.h>

#include <map>

#include "backends/window/private/sdl_events.h"
#include "tests/realtime/key_policy_rows.h"

namespace warptrail {
namespace {

// Each physical key of the table has exactly one SDL scan code, and no SDL scan code maps to two keys.
TEST(SdlKeyMap, EveryPhysicalKeyHasOneSdlScanCode) {
    // Counts scan codes per key. A key that no scan code reaches has no entry here, and the lookup
    // below then makes one holding 0, so a missing key fails the check instead of being passed
    // over.
    std::map<PhysicalKey, int> found;
    for (int code = 0; code < SDL_NUM_SCANCODES; ++code) {
        const PhysicalKey key = physical_key_from_sdl(static_cast<SDL_Scancode>(code));
        // Unidentified may answer for any number of codes, so it stays out of the one-to-one rule.
        if (key != PhysicalKey::Unidentified) ++found[key];
    }
    for (const PhysicalKeyInfo& row : physical_keys()) {
        if (row.key == PhysicalKey::Unidentified) continue;
        // 0 means the key cannot be reached from SDL, 2 or more that several scan codes share it.
        EXPECT_EQ(found[row.key], 1) << "key " << static_cast<int>(row.key) << " (" << row.dom_code << ")";
    }
}

// What SDL adds: its modifier bits, and its key codes as the layout's characters.
TEST(SdlKeyMap, KeyEventsGoThroughTheTableWithSdlModifiersAndLayout) {
    struct Case {
        const char* name;
        SDL_Scancode scancode;
        SDL_Keycode keycode;
        std::uint16_t mod;
        // With Text the character is still to come in a text event, so the key holds only a scan
        // code, as Key{0, 30} for a. With Deliver the key is complete, as Key{3, 46} for Ctrl+C.
        KeyOutcome expected;
    };
    // The modifiers decide between the two: right Alt on Q stays text, while left Alt delivers.
    // The Alt row expects scan code 30, that of A, though the key pressed sits at Q (16): there
    // the layout's letter counts, not the position. Num Lock changes only the character of keypad
    // 8, and the scan code stays 72.
    const Case cases[] = {
        {"a", SDL_SCANCODE_A, SDLK_a, KMOD_NONE, {KeyAction::Text, Key{0, 30}}},
        {"Shift and Caps Lock leave it text",
         SDL_SCANCODE_A,
         SDLK_a,
         KMOD_LSHIFT | KMOD_CAPS,
         {KeyAction::Text, Key{0, 30}}},
        {"AltGr+q types what the layout says",
         SDL_SCANCODE_Q,
         SDLK_q,
         KMOD_RALT,
         {KeyAction::Text, Key{0, 16}}},
        {"Alt+A where the layout has A on the Q key",
         SDL_SCANCODE_Q,
         SDLK_a,
         KMOD_LALT,
         {KeyAction::Deliver, Key{0, 30}}},
        {"right Ctrl+C", SDL_SCANCODE_C, SDLK_c, KMOD_RCTRL, {KeyAction::Deliver, Key{3, 46}}},
        {"keypad 8 with Num Lock",
         SDL_SCANCODE_KP_8,
         SDLK_KP_8,
         KMOD_NUM,
         {KeyAction::Deliver, Key{'8', 72}}},
        {"keypad 8 without", SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NONE, {KeyAction::Deliver, Key{0, 72}}},
        {"Return's key code is no character",
         SDL_SCANCODE_RETURN,
         SDLK_RETURN,
         KMOD_LCTRL,
         {KeyAction::Deliver, Key{10, 28}}},
        {"Ctrl+Pause", SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_LCTRL, {KeyAction::Break, Key{}}},
        {"a key SDL knows and the PC did not",
         SDL_SCANCODE_VOLUMEUP,
         SDLK_VOLUMEUP,
         KMOD_NONE,
         {KeyAction::Text, Key{0, 0}}},
    };
    for (const Case& c : cases) {
        SDL_Keysym keysym{};
        keysym.scancode = c.scancode;
        keysym.sym = c.keycode;
        keysym.mod = c.mod;
        EXPECT_EQ(translate_sdl_key(keysym), c.expected) << c.name;
    }
}

TEST(SdlKeyMap, LayoutCharacterIsTheKeyCodeOfCharacterKeysOnly) {
    EXPECT_EQ(layout_char_from_sdl(SDLK_a), U'a');
    EXPECT_EQ(layout_char_from_sdl(SDLK_LEFTBRACKET), U'[');
    // SDL's key code for a character key is the character's Unicode value, so letters outside
    // ASCII pass through unchanged.
    EXPECT_EQ(layout_char_from_sdl(0x430), U'\u0430');  // a Cyrillic layout's letter
    // Keys without a character, such as the arrows and the keypad, have bit 30 set in their SDL
    // key code.
    EXPECT_EQ(layout_char_from_sdl(SDLK_UP), 0u);
    EXPECT_EQ(layout_char_from_sdl(SDLK_KP_7), 0u);
    // Return (13) and Delete (127) lack that bit and look like characters, so they have to be
    // ruled out as control codes.
    EXPECT_EQ(layout_char_from_sdl(SDLK_RETURN), 0u);
    EXPECT_EQ(layout_char_from_sdl(SDLK_DELETE), 0u);
}

// The one key policy through the window's events: a key press, then the text it types (SDL's order).
TEST(SdlKeys, TheKeyPolicyTableHoldsForTheWindow) {
    using testing_policy::PlayerKey;
    testing_policy::expect_policy_rows([](PlayerKey key, Situation) {
        SDL_Event down{};
        down.type = SDL_KEYDOWN;
        down.key.keysym.scancode = SDL_SCANCODE_Q;
        // Q stands unless a line below replaces the whole keysym, so a Letter row keeps it.
        down.key.keysym.sym = SDLK_q;
        if (key == PlayerKey::Esc) down.key.keysym = SDL_Keysym{SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, 0};
        // Break and Pause are the same physical key, and only the Ctrl bit tells them apart.
        if (key == PlayerKey::Break)
            down.key.keysym = SDL_Keysym{SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_LCTRL, 0};
        if (key == PlayerKey::Pause) down.key.keysym = SDL_Keysym{SDL_SCANCODE_PAUSE, SDLK_PAUSE, 0, 0};
        if (key == PlayerKey::Shift) down.key.keysym = SDL_Keysym{SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 0, 0};
        std::vector<InputEvent> events;
        // A press that gives no input event adds nothing, so the list can come back empty.
        if (const auto event = input_event_of(SdlEventSource::translate(down))) events.push_back(*event);
        if (key == PlayerKey::Letter) {
            SDL_Event text{};
            text.type = SDL_TEXTINPUT;
            text.text.text[0] = 'q';
            if (const auto event = input_event_of(SdlEventSource::translate(text))) events.push_back(*event);
        }
        return events;
    });
}

}  // namespace
}  // namespace warptrail
