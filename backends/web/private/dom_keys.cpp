// SPDX-License-Identifier: MIT
#include "backends/web/private/dom_keys.h"

#include <algorithm>
#include <iterator>

#include "text/text_codec.h"

namespace warptrail {

namespace {

// Keys the browser keeps: reloading, closing and opening tabs and windows, full screen, its tools. (Alt+Enter
// is the page's own full screen; F1-F10 other than F5 are PC keys.)
struct BrowserKeyRow {
    std::string_view code;
    int modifier_bits;  // exactly these of Shift, Ctrl and Alt held
};
// clang-format off
constexpr BrowserKeyRow kBrowserKeys[] = {
    {"F5", 0},               {"F5", kDomCtrl},           {"F5", kDomShift},
    {"F11", 0},              {"F12", 0},
    {"KeyR", kDomCtrl},      {"KeyR", kDomCtrl | kDomShift},
    {"KeyW", kDomCtrl},      {"KeyW", kDomCtrl | kDomShift},
    {"KeyT", kDomCtrl},      {"KeyT", kDomCtrl | kDomShift},
    {"KeyN", kDomCtrl},      {"KeyN", kDomCtrl | kDomShift},
    {"Tab", kDomCtrl},       {"Tab", kDomCtrl | kDomShift},
    {"KeyI", kDomCtrl | kDomShift}, {"KeyJ", kDomCtrl | kDomShift}, {"KeyC", kDomCtrl | kDomShift},
};
// clang-format on

// The layout's letter under a key held with Shift (the table wants it in lower case).
char32_t unshifted_letter(char32_t c) { return (c >= U'A' && c <= U'Z') ? c - U'A' + U'a' : c; }

bool is_keypad_digit(std::string_view code) {
    return code == "NumpadDecimal" ||
           (code.size() == 7 && code.substr(0, 6) == "Numpad" && code[6] >= '0' && code[6] <= '9');
}

}  // namespace

DomKeyDecision decide_dom_key(const DomKeyEvent& event) {
    DomKeyDecision decision;
    const int held = event.modifier_bits & (kDomShift | kDomCtrl | kDomAlt);
    decision.browser_keeps = std::any_of(
        std::begin(kBrowserKeys), std::end(kBrowserKeys),
        [&](const BrowserKeyRow& row) { return row.code == event.code && row.modifier_bits == held; });
    if (decision.browser_keeps) return decision;
    const std::optional<PhysicalKey> physical = physical_key_from_code(event.code);
    if (!physical) return decision;

    PcModifiers mods;
    mods.shift = (event.modifier_bits & kDomShift) != 0;
    mods.ctrl = (event.modifier_bits & kDomCtrl) != 0;
    mods.alt = (event.modifier_bits & kDomAlt) != 0;
    mods.num_lock = (event.modifier_bits & kDomNumLock) != 0;
    // The one character a key event names ("a", "é"); 0 for named keys ("Enter", "Dead").
    const char32_t typed = single_char_of_utf8(event.key).value_or(0);
    if (is_keypad_digit(event.code) && !mods.ctrl && !mods.alt) {
        // Not every system reports Num Lock; what the key typed tells its state (Shift swaps, as on the PC).
        mods.num_lock = (typed != 0) != mods.shift;
    }
    decision.outcome = translate_key(*physical, unshifted_letter(typed), mods);
    if (decision.outcome.action == KeyAction::Deliver) {
        decision.keys.push_back(decision.outcome.key);
    } else if (decision.outcome.action == KeyAction::Text) {
        if (const auto ch = pc_char_of_unicode(typed))
            decision.keys.push_back(Key{*ch, decision.outcome.key.scan});
    }
    return decision;
}

DomKeyInput dom_key_input(const DomKeyEvent& key, bool paused_by_key) {
    const DomKeyDecision decision = decide_dom_key(key);
    if (decision.browser_keeps) return {};
    const KeyAction action = decision.outcome.action;
    InputEvent event = InputEvent::key_press(decision.outcome, !key.repeat);
    if (paused_by_key) {
        // Any key but a modifier ends the pause, and is not the browser's either.
        if (action == KeyAction::Modifier || physical_key_from_code(key.code) == std::nullopt) return {};
        return {kWebKeyTaken, std::move(event)};
    }
    switch (action) {
        case KeyAction::Modifier:
        case KeyAction::Ignore:
            return {};
        case KeyAction::Deliver:
        case KeyAction::Text:
            // A dead key types nothing yet: its character comes with the next key, and the browser composes
            // it.
            if (decision.keys.empty()) return {};
            event.key = KeyOutcome{KeyAction::Deliver, decision.keys.front()};
            event.also.assign(decision.keys.begin() + 1, decision.keys.end());
            return {kWebKeyTaken, std::move(event)};
        case KeyAction::ToggleFullscreen:
            // The page goes to full screen itself: only a gesture's own handler may ask for it.
            return {key.repeat ? kWebKeyTaken : kWebKeyTaken | kWebKeyToggleFullscreen, std::nullopt};
        default:
            return {kWebKeyTaken, std::move(event)};
    }
}

}  // namespace warptrail
