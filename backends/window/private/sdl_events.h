// SPDX-License-Identifier: MIT
// The window's events as the host's loops care about them: the game's waits, the pause and the end screen
// all take their events from here, so each SDL event means the same thing in every loop.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "backends/realtime/pc_key_table.h"
#include "backends/realtime/realtime_backend.h"
#include "backends/window/private/sdl_pads.h"

union SDL_Event;

namespace warptrail {

struct WindowEvent {
    enum class Kind {
        Other,        // nothing the PC cares about (mouse, focus...)
        Closed,       // the window was closed: the program ends
        Redraw,       // the window was exposed, resized or restored: the picture must be drawn again
        DeviceReset,  // the renderer lost every texture: make them again, then redraw
        Key,          // a key press, through the PC key table
        Text,         // text typed (UTF-8), after the key press that typed it
        Pad,          // a game pad: the keys it pressed (often none), whether a button went down
    };
    Kind kind = Kind::Other;
    KeyOutcome key;             // Key
    bool first_press = false;   // Key: not a repeat of a held key
    std::string text;           // Text
    std::vector<Key> pad_keys;  // Pad
    bool pad_button = false;    // Pad: a button went down (ends the pause and the end screen, as a key)
};

// The window's event as the real-time host's; nothing for what the PC does not care about. A device reset is
// a redraw (the backend makes its textures again first).
std::optional<InputEvent> input_event_of(const WindowEvent& event);

class SdlEventSource final {
  public:
    // The next waiting event, without blocking; nothing when none is waiting.
    std::optional<WindowEvent> poll();
    // Blocks at most timeout_ms for the next event (a negative timeout: as long as it takes); nothing when
    // none came in time or SDL cannot wait.
    std::optional<WindowEvent> wait(int timeout_ms);
    // Drops the key presses and typed text waiting now (keys typed before a question do not answer it).
    void drop_waiting_keys();

    static WindowEvent translate(const SDL_Event& event);

  private:
    // A pad event becomes keys; anything else is translate()d.
    WindowEvent take(const SDL_Event& event);

    SdlPads pads_;
};

}  // namespace warptrail
