// SPDX-License-Identifier: MIT
#include "backends/realtime/key_policy.h"

#include "backends/realtime/recorder.h"
#include "pc/pc_keys.h"
#include "text/text_codec.h"

namespace warptrail {

namespace {

using Kind = KeyEffect::Kind;

// Looks at the character, not the scan code, so whatever key carries character 27 counts. Esc can
// come as Deliver or as Text; under other actions the key is not consulted.
bool is_esc(const KeyOutcome& outcome) {
    return (outcome.action == KeyAction::Deliver || outcome.action == KeyAction::Text) &&
           outcome.key.ch == 27;
}

}  // namespace

// A key press must come here before the text it types: key() sets drop_text_ and text_scan_, which
// text() then reads. pad() is static and leaves both alone.
KeyEffect KeyPolicy::effect_of(Situation situation, const InputEvent& event) {
    switch (event.kind) {
        case InputEvent::Kind::Key:
            return key(situation, event);
        case InputEvent::Kind::Text:
            return text(situation, event);
        case InputEvent::Kind::Pad:
            return pad(situation, event);
        default:
            return {};
    }
}

// Outside play each non-modifier key marks its text as dropped, even a repeat. The text may arrive
// after the situation has changed: a Y that ends a pause gives Resume, and its "y", now seen in
// Play, must not reach the game.
KeyEffect KeyPolicy::key(Situation situation, const InputEvent& event) {
    const KeyOutcome& outcome = event.key;
    if (situation == Situation::Play) return play_key(event);
    // Anywhere else the text a key types is never the game's.
    if (outcome.action != KeyAction::Modifier) drop_text_ = true;
    // The machine's keys act once per press; a held key's repeats steer nothing.
    if (!event.first_press || outcome.action == KeyAction::Modifier) return {};
    switch (situation) {
        case Situation::Play:
            break;
        case Situation::Paused:
            // As the PC's keyboard routine did: any key but a shift ends the hold and is dropped, Ctrl-Break
            // too (the hold was looked at before Break).
            return {Kind::Resume, {}, describe_key(outcome)};
        case Situation::Film:
            // Esc is tested by character because its action is Deliver or Text, which other keys
            // share. Break has no branch here, so it does not end a film.
            if (is_esc(outcome)) return {Kind::EndFilm, {}, {}};
            if (outcome.action == KeyAction::Pause) return {Kind::Pause, {}, {}};
            if (outcome.action == KeyAction::Screenshot) return {Kind::Screenshot, {}, {}};
            if (outcome.action == KeyAction::ToggleFullscreen) return {Kind::Fullscreen, {}, {}};
            return {};
        case Situation::Hidden:
            if (outcome.action == KeyAction::Break) return {Kind::Break, {}, {}};
            return {};
        case Situation::Prompt:
            if (outcome.action == KeyAction::Screenshot) return {Kind::Screenshot, {}, {}};
            if (outcome.action == KeyAction::ToggleFullscreen) return {Kind::Fullscreen, {}, {}};
            // Whatever is left answers the prompt, Break, Pause and ignored keys included.
            return {Kind::Dismiss, {}, {}};
    }
    return {};
}

KeyEffect KeyPolicy::play_key(const InputEvent& event) {
    const KeyOutcome& outcome = event.key;
    // Must come before drop_text_ is set: a Shift pressed between a key and its text would
    // otherwise get that text dropped.
    if (outcome.action == KeyAction::Modifier) return {};
    // A Deliver key has already entered the PC as a key, so text that follows it would enter it
    // twice.
    drop_text_ = outcome.action != KeyAction::Text;
    if (outcome.action == KeyAction::Deliver) {
        // A held key repeats as on the PC.
        KeyEffect effect{Kind::Press, {outcome.key}, {}};
        // The accompanying keys go in the same Press, after the main one.
        effect.keys.insert(effect.keys.end(), event.also.begin(), event.also.end());
        return effect;
    }
    if (outcome.action == KeyAction::Text) {
        // Nothing is pressed yet: the scan code waits here until text() joins it to the
        // characters.
        text_scan_ = outcome.key.scan;
        return {};
    }
    // Deliver and Text have returned above, so their repeats pass; the machine's orders below act
    // once per press.
    if (!event.first_press) return {};
    switch (outcome.action) {
        case KeyAction::Break:
            return {Kind::Break, {}, {}};
        case KeyAction::Pause:
            return {Kind::Pause, {}, {}};
        case KeyAction::Screenshot:
            return {Kind::Screenshot, {}, {}};
        case KeyAction::ToggleFullscreen:
            return {Kind::Fullscreen, {}, {}};
        default:
            return {};
    }
}

KeyEffect KeyPolicy::text(Situation situation, const InputEvent& event) const {
    // Text that follows no key press ignores drop_text_, and its scan codes are looked up from the
    // characters instead.
    if (situation != Situation::Play || (event.follows_key && drop_text_)) return {};
    KeyEffect effect{Kind::Press, {}, {}};
    for (const std::uint8_t ch : pc_chars_from_utf8(event.text))
        effect.keys.push_back(
            Key{ch, event.follows_key ? text_scan_ : scan_code_for_char(static_cast<char>(ch))});
    // Text with no PC characters gives None, not a Press without keys.
    if (effect.keys.empty()) return {};
    return effect;
}

KeyEffect KeyPolicy::pad(Situation situation, const InputEvent& event) {
    switch (situation) {
        case Situation::Play:
            if (event.pad_keys.empty()) return {};
            return {Kind::Press, event.pad_keys, {}};
        case Situation::Paused:
            // A direction alone does not end the pause or answer the prompt; the event must have
            // pad_button set.
            if (event.pad_button) return {Kind::Resume, {}, event.by};
            return {};
        case Situation::Prompt:
            if (event.pad_button) return {Kind::Dismiss, {}, {}};
            return {};
        case Situation::Film:
        case Situation::Hidden:
            return {};
    }
    return {};
}

}  // namespace warptrail
