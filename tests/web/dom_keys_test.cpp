// SPDX-License-Identifier: MIT
// The page's key events as the PC keyboard sees them, and which ones the browser keeps.
#include "backends/web/private/dom_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "realtime/key_policy_rows.h"

namespace warptrail {
namespace {

struct Case {
    std::string_view code, key;
    int mods;
    bool browser_keeps;
    KeyAction action;
    std::vector<Key> keys;
};

std::string describe(const Case& c) {
    return std::string(c.code) + " \"" + std::string(c.key) + "\" mods " + std::to_string(c.mods);
}

TEST(DomKeys, EventsBecomePcKeysOrStayTheBrowsers) {
    constexpr int S = kDomShift, C = kDomCtrl, A = kDomAlt, N = kDomNumLock;
    // clang-format off
    const Case cases[] = {
        // The browser's own: reload, close, tools, full screen. Without Ctrl, R is the game's letter.
        {"F5", "F5", 0, true, KeyAction::Ignore, {}},
        {"KeyR", "r", C, true, KeyAction::Ignore, {}},
        {"KeyW", "w", C, true, KeyAction::Ignore, {}},
        {"F11", "F11", 0, true, KeyAction::Ignore, {}},
        {"F12", "F12", 0, true, KeyAction::Ignore, {}},
        {"KeyI", "I", C | S, true, KeyAction::Ignore, {}},
        {"KeyR", "r", 0, false, KeyAction::Text, {Key{'r', 19}}},
        // Steering keys and the other keys with no text.
        {"ArrowUp", "ArrowUp", 0, false, KeyAction::Deliver, {Key{0, 72}}},
        {"PageDown", "PageDown", 0, false, KeyAction::Deliver, {Key{0, 81}}},
        {"F1", "F1", 0, false, KeyAction::Deliver, {Key{0, 59}}},
        {"Enter", "Enter", 0, false, KeyAction::Deliver, {Key{13, 28}}},
        // The keypad: what it typed tells Num Lock's state where the system does not report it.
        {"Numpad8", "8", 0, false, KeyAction::Deliver, {Key{'8', 72}}},
        {"Numpad8", "ArrowUp", N, false, KeyAction::Deliver, {Key{0, 72}}},
        {"Numpad7", "Home", 0, false, KeyAction::Deliver, {Key{0, 71}}},
        // Text as typed (Shift, the layout), with the scan code of the key; Ctrl and Alt with letters.
        {"KeyA", "A", S, false, KeyAction::Text, {Key{'A', 30}}},
        {"Digit2", "\xC3\xA9", 0, false, KeyAction::Text, {Key{130, 3}}},  // é on a French layout
        {"KeyC", "c", C, false, KeyAction::Deliver, {Key{3, 46}}},
        {"KeyX", "x", A, false, KeyAction::Deliver, {Key{0, 45}}},
        // A dead key types nothing yet.
        {"BracketLeft", "Dead", 0, false, KeyAction::Text, {}},
        // The machine's keys.
        {"Pause", "Pause", C, false, KeyAction::Break, {}},
        {"Pause", "Pause", 0, false, KeyAction::Pause, {}},
        {"PrintScreen", "PrintScreen", 0, false, KeyAction::Screenshot, {}},
        {"Enter", "Enter", A, false, KeyAction::ToggleFullscreen, {}},
        {"ShiftLeft", "Shift", S, false, KeyAction::Modifier, {}},
        // Keys the table does not know, and soft keyboards' keys without a code.
        {"Lang1", "HangulMode", 0, false, KeyAction::Ignore, {}},
        {"", "Unidentified", 0, false, KeyAction::Ignore, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        const DomKeyDecision d = decide_dom_key(DomKeyEvent{c.code, c.key, c.mods, false});
        EXPECT_EQ(d.browser_keeps, c.browser_keeps) << describe(c);
        EXPECT_EQ(d.outcome.action, c.action) << describe(c);
        EXPECT_EQ(d.keys, c.keys) << describe(c);
    }
}

// The one key policy through the page's keys (Ctrl+Pause is Break), and what the browser is told.
TEST(DomKeys, TheKeyPolicyTableHoldsForThePage) {
    using testing_policy::PlayerKey;
    testing_policy::expect_policy_rows([](PlayerKey key, Situation situation) -> std::vector<InputEvent> {
        DomKeyEvent event{"KeyQ", "q", 0, false};
        if (key == PlayerKey::Esc) event = DomKeyEvent{"Escape", "Escape", 0, false};
        if (key == PlayerKey::Break) event = DomKeyEvent{"Pause", "Pause", kDomCtrl, false};
        if (key == PlayerKey::Pause) event = DomKeyEvent{"Pause", "Pause", 0, false};
        if (key == PlayerKey::Shift) event = DomKeyEvent{"ShiftLeft", "Shift", kDomShift, false};
        const DomKeyInput input = dom_key_input(event, situation == Situation::Paused);
        // The browser keeps a key exactly when the game does not take it.
        EXPECT_EQ(input.result == kWebKeyPassOn, !input.event.has_value());
        if (!input.event) return {};
        return {*input.event};
    });
}

}  // namespace
}  // namespace warptrail
