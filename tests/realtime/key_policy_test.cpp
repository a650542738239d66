// SPDX-License-Identifier: MIT
#include "backends/realtime/key_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace warptrail {
namespace {

using Effect = KeyEffect::Kind;

InputEvent key(KeyAction action, Key k = {}, bool first_press = true) {
    return InputEvent::key_press(KeyOutcome{action, k}, first_press);
}
const InputEvent kLetter = key(KeyAction::Deliver, Key{'q', 16});
const InputEvent kHeldLetter = key(KeyAction::Deliver, Key{'q', 16}, false);
const InputEvent kEsc = key(KeyAction::Deliver, Key{27, 1});
const InputEvent kBreak = key(KeyAction::Break);
const InputEvent kPause = key(KeyAction::Pause);
const InputEvent kHeldPause = key(KeyAction::Pause, {}, false);
const InputEvent kShift = key(KeyAction::Modifier);
const InputEvent kIgnored = key(KeyAction::Ignore);
const InputEvent kPrintScreen = key(KeyAction::Screenshot);
const InputEvent kAltEnter = key(KeyAction::ToggleFullscreen);
const InputEvent kPadKey = InputEvent::pad({Key{0, 72}});
const InputEvent kPadButton = InputEvent::pad({Key{'y', 21}}, true);
const InputEvent kTap = InputEvent::pad({Key{' ', 57}}, true, "a tap");
const InputEvent kSoftText = InputEvent::typed("ab", false);

KeyEffect press(std::vector<Key> keys) { return KeyEffect{Effect::Press, std::move(keys), {}}; }
KeyEffect just(Effect kind, std::string by = {}) { return KeyEffect{kind, {}, std::move(by)}; }

// The one table of what a key does, in every backend: each backend only turns its own events into these.
TEST(KeyPolicy, WhatAKeyDoesInPlayInAPauseInAFilmHiddenAndAtThePrompt) {
    struct Row {
        Situation situation;
        const char* key;
        InputEvent event;
        KeyEffect effect;
    };
    const std::vector<Row> rows = {
        {Situation::Play, "a letter", kLetter, press({Key{'q', 16}})},
        {Situation::Play, "a held letter (repeats, as on the PC)", kHeldLetter, press({Key{'q', 16}})},
        {Situation::Play, "Break", kBreak, just(Effect::Break)},
        {Situation::Play, "Break held", key(KeyAction::Break, {}, false), just(Effect::None)},
        {Situation::Play, "Pause", kPause, just(Effect::Pause)},
        {Situation::Play, "Pause held", kHeldPause, just(Effect::None)},
        {Situation::Play, "Shift", kShift, just(Effect::None)},
        {Situation::Play, "a key the PC has not", kIgnored, just(Effect::None)},
        {Situation::Play, "PrintScreen", kPrintScreen, just(Effect::Screenshot)},
        {Situation::Play, "Alt+Enter", kAltEnter, just(Effect::Fullscreen)},
        {Situation::Play, "a pad's direction", kPadKey, press({Key{0, 72}})},
        {Situation::Play, "a tap", kTap, press({Key{' ', 57}})},
        {Situation::Play, "a soft keyboard's text", kSoftText, press({Key{'a', 30}, Key{'b', 48}})},
        // The PC's pause ends on the next key, which is the machine's, not the game's: Break too, which only
        // ends the pause (the keyboard routine looked at the hold before it looked for Break).
        {Situation::Paused, "a letter", kLetter, just(Effect::Resume, "\"q\"")},
        {Situation::Paused, "a held letter", kHeldLetter, just(Effect::None)},
        {Situation::Paused, "Break", kBreak, just(Effect::Resume, "Break")},
        {Situation::Paused, "Esc", kEsc, just(Effect::Resume, "Esc")},
        {Situation::Paused, "Pause again", kPause, just(Effect::Resume, "Pause")},
        {Situation::Paused, "Shift", kShift, just(Effect::None)},
        {Situation::Paused, "a pad's direction", kPadKey, just(Effect::None)},
        {Situation::Paused, "a pad button", kPadButton, just(Effect::Resume, "a pad button")},
        {Situation::Paused, "a tap", kTap, just(Effect::Resume, "a tap")},
        {Situation::Paused, "a soft keyboard's text", kSoftText, just(Effect::None)},
        // A film's keys come from its recording: the keyboard only steers it.
        {Situation::Film, "a letter", kLetter, just(Effect::None)},
        {Situation::Film, "Esc", kEsc, just(Effect::EndFilm)},
        {Situation::Film, "Esc held", key(KeyAction::Deliver, Key{27, 1}, false), just(Effect::None)},
        {Situation::Film, "Break", kBreak, just(Effect::None)},
        {Situation::Film, "Pause", kPause, just(Effect::Pause)},
        {Situation::Film, "PrintScreen", kPrintScreen, just(Effect::Screenshot)},
        {Situation::Film, "Alt+Enter", kAltEnter, just(Effect::Fullscreen)},
        {Situation::Film, "a pad button", kPadButton, just(Effect::None)},
        {Situation::Film, "a tap", kTap, just(Effect::None)},
        {Situation::Film, "a soft keyboard's text", kSoftText, just(Effect::None)},
        // Nobody sees the picture (the terminal too small): keys are lost, Break is not.
        {Situation::Hidden, "a letter", kLetter, just(Effect::None)},
        {Situation::Hidden, "Break", kBreak, just(Effect::Break)},
        {Situation::Hidden, "Pause", kPause, just(Effect::None)},
        {Situation::Hidden, "a pad button", kPadButton, just(Effect::None)},
        // The fatal message waits for any key; the window's own keys still act.
        {Situation::Prompt, "a letter", kLetter, just(Effect::Dismiss)},
        {Situation::Prompt, "Break", kBreak, just(Effect::Dismiss)},
        {Situation::Prompt, "Shift", kShift, just(Effect::None)},
        {Situation::Prompt, "a held letter", kHeldLetter, just(Effect::None)},
        {Situation::Prompt, "PrintScreen", kPrintScreen, just(Effect::Screenshot)},
        {Situation::Prompt, "Alt+Enter", kAltEnter, just(Effect::Fullscreen)},
        {Situation::Prompt, "a pad button", kPadButton, just(Effect::Dismiss)},
        {Situation::Prompt, "a pad's direction", kPadKey, just(Effect::None)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(static_cast<int>(row.situation)) + ": " + row.key);
        KeyPolicy policy;
        EXPECT_EQ(policy.effect_of(row.situation, row.event), row.effect);
    }
}

// A window sends a key press, then the text it types: the text is the PC's only after a key whose action is
// Text, with that key's scan code; the text of a key that ended a pause, of a key in a film, or of a key the
// PC takes by its code (Enter) is dropped.
TEST(KeyPolicy, AWindowsTextFollowsTheKeyThatTypedIt) {
    const InputEvent text = InputEvent::typed("\xc3\xa9", true);  // é, 130 in the PC's set
    const InputEvent e_key = key(KeyAction::Text, Key{0, 18});
    struct Case {
        const char* name;
        Situation key_in;
        InputEvent key_event;
        Situation text_in;
        KeyEffect effect;
    };
    const std::vector<Case> cases = {
        {"typed in play", Situation::Play, e_key, Situation::Play, press({Key{130, 18}})},
        {"after a key taken by its code", Situation::Play, kLetter, Situation::Play, just(Effect::None)},
        {"of the key that ended a pause", Situation::Paused, e_key, Situation::Play, just(Effect::None)},
        {"in a film", Situation::Film, e_key, Situation::Film, just(Effect::None)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyPolicy policy;
        policy.effect_of(c.key_in, c.key_event);
        policy.effect_of(c.key_in, kShift);  // a modifier between changes nothing
        EXPECT_EQ(policy.effect_of(c.text_in, text), c.effect);
    }
}

}  // namespace
}  // namespace warptrail
