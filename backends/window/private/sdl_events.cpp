// SPDX-License-Identifier: MIT
#include "backends/window/private/sdl_events.h"

#include <SDL.h>

#include <utility>

#include "backends/window/private/sdl_keys.h"

namespace warptrail {

// Turns SDL's event queue into the few events the host acts on, in two steps. poll and wait fetch
// one SDL event and hand it to take, which offers it to the pads first and otherwise translates it
// to a WindowEvent. input_event_of then maps that to the host's InputEvent, or to nothing. The
// pads' state lives in the source, so pad events have to pass through take.
std::optional<WindowEvent> SdlEventSource::poll() {
    SDL_Event event;
    if (SDL_PollEvent(&event) == 0) return std::nullopt;
    return take(event);
}

std::optional<WindowEvent> SdlEventSource::wait(int timeout_ms) {
    SDL_Event event;
    const int got = timeout_ms < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, timeout_ms);
    if (got == 0) return std::nullopt;
    return take(event);
}

WindowEvent SdlEventSource::take(const SDL_Event& event) {
    // Having a value is what marks a pad event, even when the list of keys is empty; such an event
    // still reaches the host as Pad, with its button flag.
    if (std::optional<std::vector<Key>> keys = pads_.handle(event)) {
        WindowEvent out;
        out.kind = WindowEvent::Kind::Pad;
        out.pad_keys = std::move(*keys);
        out.pad_button = event.type == SDL_CONTROLLERBUTTONDOWN;
        return out;
    }
    return translate(event);
}

void SdlEventSource::drop_waiting_keys() {
    SDL_PumpEvents();
    // The pump first brings in what the system still holds, or those keys would arrive after the
    // flush. The range also covers key releases and text being composed; a window close lies
    // outside it and stays queued.
    SDL_FlushEvents(SDL_KEYDOWN, SDL_TEXTINPUT);
}

std::optional<InputEvent> input_event_of(const WindowEvent& event) {
    switch (event.kind) {
        case WindowEvent::Kind::Closed:
            return InputEvent::of(InputEvent::Kind::Close);
        case WindowEvent::Kind::DeviceReset:
        // The two kinds merge here, so a caller that holds textures must look for DeviceReset
        // before converting, as SdlBackend::input_of does.
        case WindowEvent::Kind::Redraw:
            return InputEvent::of(InputEvent::Kind::Redraw);
        case WindowEvent::Kind::Key:
            return InputEvent::key_press(event.key, event.first_press);
        case WindowEvent::Kind::Text:
            return InputEvent::typed(event.text, true);
        case WindowEvent::Kind::Pad:
            return InputEvent::pad(event.pad_keys, event.pad_button);
        case WindowEvent::Kind::Other:
            break;
    }
    return std::nullopt;
}

WindowEvent SdlEventSource::translate(const SDL_Event& event) {
    WindowEvent out;
    switch (event.type) {
        case SDL_QUIT:
            out.kind = WindowEvent::Kind::Closed;
            break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    out.kind = WindowEvent::Kind::Closed;
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    out.kind = WindowEvent::Kind::Redraw;
                    break;
                // Other window events, such as moves or focus changes, keep the default kind
                // Other, which input_event_of drops.
                default:
                    break;
            }
            break;
        case SDL_RENDER_DEVICE_RESET:
            out.kind = WindowEvent::Kind::DeviceReset;
            break;
        case SDL_RENDER_TARGETS_RESET:
            out.kind = WindowEvent::Kind::Redraw;
            break;
        case SDL_KEYDOWN:
            out.kind = WindowEvent::Kind::Key;
            out.key = translate_sdl_key(event.key.keysym);
            // A held key repeats as on the PC; the machine's own keys act once per press.
            out.first_press = event.key.repeat == 0;
            break;
        case SDL_TEXTINPUT:
            out.kind = WindowEvent::Kind::Text;
            out.text = event.text.text;
            break;
        default:
            break;
    }
    return out;
}

}  // namespace warptrail
