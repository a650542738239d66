// SPDX-License-Identifier: MIT
// Game pads in the window, through SDL's game controller API (which gives every known pad one layout): each
// pad plugged in, at the start or later, is opened, and its D-pad, left stick and buttons become the PC keys
// of pad_map.h. A pad pulled out is closed and forgotten.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <map>
#include <optional>
#include <vector>

#include "backends/realtime/pad_map.h"
#include "pc/host.h"

namespace warptrail {

class SdlPads final {
  public:
    SdlPads() = default;
    SdlPads(const SdlPads&) = delete;
    SdlPads& operator=(const SdlPads&) = delete;
    ~SdlPads();

    // Takes a game controller event (a pad added or removed, a button, an axis): the keys it presses, in
    // order (often none). Nothing for any other event, which is left to the caller.
    std::optional<std::vector<Key>> handle(const SDL_Event& event);
    std::size_t open_pads() const { return pads_.size(); }

  private:
    struct Pad {
        SDL_GameController* controller = nullptr;
        PadTracker tracker;
    };
    void open(int device_index);
    void close(SDL_JoystickID id);
    std::vector<Key> read(SDL_JoystickID id);

    std::map<SDL_JoystickID, Pad> pads_;
};

}  // namespace warptrail
