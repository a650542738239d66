// SPDX-License-Identifier: MIT
// What a backend that plays in real time (the window, the terminal, the page) gives the one RealtimeHost:
// its input as events, a sleep that input ends, a place to show the screen, and a sink for the speaker's
// timeline. It decides nothing about time or keys: the host's schedule and key policy do (key_policy.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backends/realtime/pc_key_table.h"
#include "backends/realtime/realtime_config.h"
#include "pc/errors.h"
#include "pc/host.h"

namespace warptrail {

class Screen;
class RealtimePacer;
class SpeakerSynth;

// One thing that happened at the backend, in the order it happened.
struct InputEvent {
    enum class Kind {
        Key,      // a key press, through the PC key table (`key`, `first_press`, `also`)
        Text,     // text typed, UTF-8 (`text`, `follows_key`)
        Pad,      // a game pad, a swipe or a tap: the keys it pressed (`pad_keys`), and whether it was a
                  // button (`pad_button`), which ends a pause as a key does (`by`)
        Redraw,   // the picture must be drawn again (exposed, resized, the terminal back from the shell)
        Close,    // the player closed the program (the window's close, the terminal's quit key)
        Hidden,   // nobody can see the picture (the page's tab hidden, the terminal too small)
        Shown,    // seen again
        Suspend,  // the player asked to stop the process (Ctrl+Z): the host holds the clock and calls
                  // RealtimeBackend::suspend()
    };
    Kind kind = Kind::Key;
    KeyOutcome key;             // Key
    bool first_press = true;    // Key: false for a held key's repeat
    std::vector<Key> also;      // Key: further keys the same press typed (the page's composed text)
    std::string text;           // Text
    bool follows_key = true;    // Text: the text of the last Key press whose action was Text (a window's
                                // text event); false: typed on its own (a soft keyboard), each
                                // character with the scan code of its key on a US keyboard
    std::vector<Key> pad_keys;  // Pad
    bool pad_button = false;    // Pad
    std::string by = "a pad button";  // Pad: how the pause's end is noted

    static InputEvent of(Kind kind) {
        InputEvent event;
        event.kind = kind;
        return event;
    }
    static InputEvent key_press(KeyOutcome outcome, bool first_press = true) {
        InputEvent event;
        event.key = outcome;
        event.first_press = first_press;
        return event;
    }
    static InputEvent typed(std::string text, bool follows_key) {
        InputEvent event = of(Kind::Text);
        event.text = std::move(text);
        event.follows_key = follows_key;
        return event;
    }
    static InputEvent pad(std::vector<Key> keys, bool button = false, std::string by = "a pad button") {
        InputEvent event = of(Kind::Pad);
        event.pad_keys = std::move(keys);
        event.pad_button = button;
        event.by = std::move(by);
        return event;
    }
};

// The host's state as a backend shows it (title, status line, notice, sound).
struct HostState {
    bool held = false;           // platform time stands still, for any reason
    bool paused_by_key = false;  // for the player's Pause
    bool film = false;           // a recording plays
};

// The clock and the timeline a backend's sound output reads, and the settings every real-time backend shares
// (sound off, what to say on stderr, the replay's pace); the host owns them.
struct RealtimeParts {
    RealtimePacer& pacer;
    SpeakerSynth& synth;
    const RealtimeConfig& config;
};

class RealtimeBackend {
  public:
    using Clock = std::chrono::steady_clock;
    // Waiting for a key blocks this long at most by default, then lets the game's poll loop run again.
    static constexpr auto kInputWait = std::chrono::milliseconds(10);

    virtual ~RealtimeBackend() = default;

    // Blocks until `until`, or less when input (or a signal) comes, then returns every event taken, in
    // order; with `until` not after now, only takes what is waiting. May return nothing, early or late.
    virtual std::vector<InputEvent> wait(Clock::time_point until) = 0;
    // Shows the screen now, whatever its state.
    virtual void present(const Screen& screen) = 0;

    // ---- The sound sink: the speaker's timeline as the PC decides it ----
    virtual void tone_scheduled(std::int64_t start_ns, std::int64_t end_ns, int freq_hz,
                                std::uint16_t divisor) {
        (void)start_ns, (void)end_ns, (void)freq_hz, (void)divisor;
    }
    virtual void tones_silenced(std::int64_t at_ns) { (void)at_ns; }

    // ---- Optional ----

    // The longest a wait for a key, or a round of a pause, blocks when no picture is due sooner (at least
    // 1 ms; a stop signal that does not end wait() is noticed this late at most).
    virtual std::chrono::milliseconds idle_input_wait() const { return kInputWait; }
    // A moment by which the backend must be back from any wait for work of its own (the page feeds its sound
    // by hand); none by default.
    virtual std::optional<Clock::time_point> chore_due_at() const { return std::nullopt; }
    // The pause or the film began or ended: sound, title or status line follow. True when the picture must
    // be drawn again for it.
    virtual bool show_state(const HostState& state) {
        (void)state;
        return false;
    }
    // A short line about the player (their best score, "best 1234": printable ASCII) shown where it does not
    // touch the game's screen, such as the window's title or the terminal's hint row; empty: none. Shown from
    // the next picture on.
    virtual void show_best(std::string_view text) { (void)text; }
    virtual void save_screenshot(const Screen& screen) { (void)screen; }
    virtual void toggle_fullscreen() {}
    // Stops the process as the player asked (after InputEvent::Suspend), returning once it runs again.
    virtual void suspend() {}
    // Shows the player a message at once: on stderr, unless the backend's screen hides it.
    virtual void tell(const std::string& message) { std::cerr << message << "\n"; }
    // Whether a fatal message stays on the screen until a key (the host then asks with the Prompt policy):
    // the backend says so on its screen (a title) and drops the keys typed before.
    virtual bool prompt_at_end() { return false; }
    // The run is over: sound stops, the terminal is given back, the page is told. The screen (when there is
    // one) stays valid until this returns.
    virtual void finish(const ProgramEnd& end, const Screen* screen) = 0;
};

}  // namespace warptrail
