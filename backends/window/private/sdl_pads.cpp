// SPDX-License-Identifier: MIT
#include "backends/window/private/sdl_pads.h"

#include <algorithm>

namespace warptrail {

namespace {

// Uses controller events only as a cue to look at a pad: its whole state is read into one reading
// and given to the tracker kept for that pad, whose answer is returned. Pads are stored under
// SDL's instance id, which removal, button and axis events carry; an added event carries a device
// index instead, so opening has to find the id.
constexpr float kAxisFull = 32767.0f;

float axis(SDL_GameController* controller, SDL_GameControllerAxis which) {
    // SDL axes run from -32768 to 32767, so full negative divides to slightly below -1 and the
    // clamp brings it back.
    return std::clamp(static_cast<float>(SDL_GameControllerGetAxis(controller, which)) / kAxisFull, -1.0f,
                      1.0f);
}

bool button(SDL_GameController* controller, SDL_GameControllerButton which) {
    return SDL_GameControllerGetButton(controller, which) != 0;
}

}  // namespace

// The map holds plain pointers, so destroying it would not close the handles.
SdlPads::~SdlPads() {
    for (auto& [id, pad] : pads_) SDL_GameControllerClose(pad.controller);
}

std::optional<std::vector<Key>> SdlPads::handle(const SDL_Event& event) {
    switch (event.type) {
        case SDL_CONTROLLERDEVICEADDED:
            open(event.cdevice.which);
            // An empty list, unlike nullopt, tells the caller that the event was handled though it
            // pressed no key.
            return std::vector<Key>{};
        case SDL_CONTROLLERDEVICEREMOVED:
            close(event.cdevice.which);
            return std::vector<Key>{};
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            return read(event.cbutton.which);
        case SDL_CONTROLLERAXISMOTION:
            return read(event.caxis.which);
        default:
            return std::nullopt;
    }
}

void SdlPads::open(int device_index) {
    SDL_GameController* controller = SDL_GameControllerOpen(device_index);
    if (controller == nullptr) return;
    const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    // A pad announced twice keeps its one handle.
    if (pads_.contains(id)) {
        // SDL counts the opens of a device; this gives back the extra one and leaves the stored
        // handle open.
        SDL_GameControllerClose(controller);
        return;
    }
    pads_.emplace(id, Pad{controller, PadTracker{}});
}

void SdlPads::close(SDL_JoystickID id) {
    const auto found = pads_.find(id);
    if (found == pads_.end()) return;
    // Closed before the erase, which destroys the entry holding the pointer. The tracker goes too,
    // so a pad plugged in again starts with a new one.
    SDL_GameControllerClose(found->second.controller);
    pads_.erase(found);
}

// The whole pad is read at each of its events, so a missed or merged event costs nothing: the tracker sees
// where the pad is now.
std::vector<Key> SdlPads::read(SDL_JoystickID id) {
    const auto found = pads_.find(id);
    if (found == pads_.end()) return {};
    SDL_GameController* c = found->second.controller;
    PadReading reading;
    reading.up = button(c, SDL_CONTROLLER_BUTTON_DPAD_UP);
    reading.down = button(c, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    reading.left = button(c, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    reading.right = button(c, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    reading.stick_x = axis(c, SDL_CONTROLLER_AXIS_LEFTX);
    reading.stick_y = axis(c, SDL_CONTROLLER_AXIS_LEFTY);
    reading.a = button(c, SDL_CONTROLLER_BUTTON_A);
    reading.b = button(c, SDL_CONTROLLER_BUTTON_B);
    reading.start = button(c, SDL_CONTROLLER_BUTTON_START);
    reading.back = button(c, SDL_CONTROLLER_BUTTON_BACK);
    return found->second.tracker.update(reading);
}

}  // namespace warptrail
