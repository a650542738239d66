// SPDX-License-Identifier: MIT
#include "platform/sdl/sdl_host.h"

#include <SDL.h>

#include <iostream>

#include "platform/core/printable.h"
#include "platform/core/stop_signal.h"
#include "platform/realtime/screenshot.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_window.h"

namespace warptrail {

namespace {

constexpr const char* kTitle = "warptrail";
// The end screen waits for events this long at most between looks at a stop signal.
constexpr int kSignalLookMs = 50;

}  // namespace

// ---- Opening and closing ----

SdlHost::SdlHost(const RealtimeConfig& realtime, const SdlConfig& config)
    : RealtimeHost(realtime.count_ns, realtime.clock), config_(config) {
    pacer().set_speed_permille(realtime.speed_permille);
}

std::unique_ptr<SdlHost> SdlHost::open(const RealtimeConfig& realtime, const SdlConfig& config,
                                       std::string& error) {
    // SIGINT and SIGTERM are the program's (stop_signal.h): they end the run with the signal's status, where
    // SDL's own handlers would make them a window close.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    std::unique_ptr<SdlHost> host(new SdlHost(realtime, config));
    host->window_ = SdlWindow::open(config, realtime.verbose, error);
    if (host->window_ == nullptr) return nullptr;
    // Game pads plugged in now or later arrive as events; a machine without them plays on the keyboard.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0 && realtime.verbose)
        std::cerr << "warptrail: no game pads (" << printable(SDL_GetError(), kControlsEscaped) << ")\n";
    host->pacer().set_refresh_interval(
        std::chrono::duration_cast<Clock::duration>(host->window_->refresh_interval()));
    // Sound is opened on its own: a machine without a sound device still gets its window.
    if (realtime.mute) {
        std::cerr << "warptrail: sound off (--mute); the game keeps its pace\n";
        return host;
    }
    // Tones played faster or slower than they were would only be noise.
    if (realtime.speed_permille != 1000) {
        std::cerr << "warptrail: sound off while the replay runs at another speed than 1\n";
        return host;
    }
    std::string no_sound;
    host->audio_ = SdlAudio::open(host->synth(), host->pacer(), realtime.verbose, no_sound);
    if (host->audio_ == nullptr)
        std::cerr << "warptrail: no sound (" << no_sound << "); the game plays on at its pace\n";
    return host;
}

SdlHost::~SdlHost() {
    audio_.reset();
    window_.reset();
    SDL_Quit();
}

std::uint64_t SdlHost::frames_presented() const { return window_->frames_presented(); }
const Image& SdlHost::last_presented_frame() const { return window_->last_presented_frame(); }
SDL_Window* SdlHost::window() const { return window_->sdl_window(); }

void SdlHost::present(const Screen& screen) { window_->present(screen); }

// ---- Events while the game runs ----

void SdlHost::take_events() {
    while (const std::optional<WindowEvent> event = events_.poll()) handle(*event);
    if (window_closed_) throw ProgramEnd{EndReason::Quit, ""};
}

void SdlHost::wait_for_events(std::chrono::milliseconds timeout) {
    if (const std::optional<WindowEvent> event = events_.wait(static_cast<int>(timeout.count()))) {
        handle(*event);
        while (const std::optional<WindowEvent> next = events_.poll()) handle(*next);
    }
    if (window_closed_) throw ProgramEnd{EndReason::Quit, ""};
}

void SdlHost::handle(const WindowEvent& event) {
    switch (event.kind) {
        case WindowEvent::Kind::Closed:
            window_closed_ = true;
            break;
        case WindowEvent::Kind::DeviceReset:
            // Every texture is gone with the device; they are made again at the next picture.
            window_->forget_textures();
            pacer().force_present();
            break;
        case WindowEvent::Kind::Redraw:
            pacer().force_present();
            break;
        case WindowEvent::Kind::Key:
            key_down(event);
            break;
        case WindowEvent::Kind::Text:
            typed_text(event.text);
            break;
        case WindowEvent::Kind::Pad:
            if (paused_by_key()) {
                if (event.pad_button) resume("a pad button");
            } else if (!replaying()) {
                for (const Key key : event.pad_keys) press_key(key);
            }
            break;
        case WindowEvent::Kind::Other:
            break;
    }
}

void SdlHost::key_down(const WindowEvent& event) {
    const KeyOutcome& outcome = event.key;
    if (paused_by_key()) {
        // The key that ends the pause is the PC's, not the game's: its text is dropped too.
        if (event.first_press && outcome.action != KeyAction::Modifier) {
            drop_text_ = true;
            resume(describe_key(outcome));
        }
        return;
    }
    if (replaying()) {
        replay_key(event);
        return;
    }
    if (outcome.action != KeyAction::Modifier) drop_text_ = outcome.action != KeyAction::Text;
    switch (outcome.action) {
        case KeyAction::Modifier:
        case KeyAction::Ignore:
            break;
        case KeyAction::Deliver:
            press_key(outcome.key);
            break;
        case KeyAction::Text:
            text_scan_ = outcome.key.scan;
            break;
        case KeyAction::Break:
            if (event.first_press) press_break();
            break;
        case KeyAction::Pause:
            if (event.first_press) pause();
            break;
        case KeyAction::Screenshot:
            if (event.first_press) save_screenshot();
            break;
        case KeyAction::ToggleFullscreen:
            if (event.first_press) toggle_fullscreen();
            break;
    }
}

void SdlHost::typed_text(const std::string& utf8) {
    if (drop_text_ || replaying() || paused_by_key()) return;
    for (const std::uint8_t ch : pc_chars_from_utf8(utf8)) press_key(Key{ch, text_scan_});
}

void SdlHost::replay_key(const WindowEvent& event) {
    // The film's keys come from the recording; the keyboard only steers the film.
    drop_text_ = true;
    if (!event.first_press || steer_replay(event.key.action, event.key.key)) return;
    switch (event.key.action) {
        case KeyAction::Screenshot:
            save_screenshot();
            break;
        case KeyAction::ToggleFullscreen:
            toggle_fullscreen();
            break;
        default:
            break;
    }
}

// ---- The machine's own keys ----

void SdlHost::redraw_now(const WindowEvent& event) {
    if (event.kind == WindowEvent::Kind::DeviceReset) window_->forget_textures();
    // The same still picture, drawn again for the window.
    if (event.kind == WindowEvent::Kind::DeviceReset || event.kind == WindowEvent::Kind::Redraw)
        present_screen();
}

void SdlHost::pause_changed() {
    if (audio_ != nullptr) audio_->set_paused(paused());
    window_->set_title(paused_by_key() ? "warptrail (paused: press a key)" : kTitle);
}

void SdlHost::save_screenshot() {
    if (screen() == nullptr) return;
    note("PrintScreen");
    std::cerr << "warptrail: " << warptrail::save_screenshot(*screen()) << "\n";
}

void SdlHost::toggle_fullscreen() {
    window_->toggle_fullscreen();
    pacer().force_present();
}

// ---- The end ----

void SdlHost::finish(const ProgramEnd& end) {
    end_recording(end);
    audio_.reset();
    const bool failed = end.reason == EndReason::Fatal || end.reason == EndReason::Break;
    if (!failed || window_closed_ || screen() == nullptr) return;

    // The message stays on the screen, as the PC left it, until the player has read it.
    window_->set_title("warptrail (ended: press a key to close)");
    present_screen();
    events_.drop_waiting_keys();  // keys typed before the end do not count as read
    while (stop_signal() == 0) {
        const std::optional<WindowEvent> event = events_.wait(kSignalLookMs);
        if (!event) continue;
        if (event->kind == WindowEvent::Kind::Closed) return;
        redraw_now(*event);
        if (event->kind == WindowEvent::Kind::Pad && event->pad_button) return;
        if (event->kind != WindowEvent::Kind::Key || !event->first_press) continue;
        switch (event->key.action) {
            case KeyAction::Modifier:
                break;
            case KeyAction::Screenshot:
                save_screenshot();
                break;
            case KeyAction::ToggleFullscreen:
                toggle_fullscreen();
                present_screen();
                break;
            default:
                return;
        }
    }
}

}  // namespace warptrail
