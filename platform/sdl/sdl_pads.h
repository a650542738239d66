// Game pads in the window, through SDL's game controller API (which gives every known pad one layout): each
// pad plugged in, at the start or later, is opened, and its D-pad, left stick and buttons become the PC keys
// of pad_map.h. A pad pulled out is closed and forgotten.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <map>

#include "platform/core/host.h"
#include "platform/realtime/pad_map.h"

namespace warptrail {

class SdlPads final {
  public:
    SdlPads() = default;
    SdlPads(const SdlPads&) = delete;
    SdlPads& operator=(const SdlPads&) = delete;
    ~SdlPads();

    // Takes a game controller event (a pad added or removed, a button, an axis) and presses the keys it
    // gives on input (none when input is null). False for any other event, which is left to the caller.
    bool handle(const SDL_Event& event, InputSink* input);
    // Whether the event is a pad's button going down (a key press for the pause and the end screen).
    static bool is_button_press(const SDL_Event& event);
    std::size_t open_pads() const { return pads_.size(); }

  private:
    struct Pad {
        SDL_GameController* controller = nullptr;
        PadTracker tracker;
    };
    void open(int device_index);
    void close(SDL_JoystickID id);
    void read(SDL_JoystickID id, InputSink* input);

    std::map<SDL_JoystickID, Pad> pads_;
};

}  // namespace warptrail
