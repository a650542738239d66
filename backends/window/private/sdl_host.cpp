// SPDX-License-Identifier: MIT
#include "backends/window/private/sdl_host.h"

#include <SDL.h>

#include <iostream>
#include <thread>

#include "backends/realtime/screenshot.h"
#include "backends/sound/sdl_audio.h"
#include "backends/window/private/sdl_window.h"
#include "text/printable.h"

namespace warptrail {

namespace {

using namespace std::chrono_literals;

constexpr const char* kTitle = "warptrail";
// Below this, a wait is one precise sleep instead of a wait for events with a millisecond timeout.
constexpr auto kPreciseSleepBelow = 2ms;

}  // namespace

// ---- Opening and closing ----

SdlBackend::SdlBackend(const SdlConfig& config, RealtimeParts parts) : config_(config), parts_(parts) {}

RealtimeHost::BackendMaker SdlBackend::maker(const SdlConfig& config) {
    return [config](RealtimeParts parts, std::string& why) -> std::unique_ptr<RealtimeBackend> {
        const RealtimeConfig& shared = parts.config;
        // SIGINT and SIGTERM are the program's (stop_signal.h): they end the run with the signal's status,
        // where SDL's own handlers would make them a window close.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        std::unique_ptr<SdlBackend> backend(new SdlBackend(config, parts));
        backend->window_ = SdlWindow::open(config, shared.verbose, why);
        if (backend->window_ == nullptr) return nullptr;
        // Game pads plugged in now or later arrive as events; a machine without them plays on the keyboard.
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0 && shared.verbose)
            std::cerr << "warptrail: no game pads (" << printable(SDL_GetError(), kControlsEscaped) << ")\n";
        parts.pacer.set_refresh_interval(
            std::chrono::duration_cast<Clock::duration>(backend->window_->refresh_interval()));
        // Sound is opened on its own: a machine without a sound device still gets its window.
        if (shared.mute) {
            std::cerr << "warptrail: sound off (--mute); the game keeps its pace\n";
            return backend;
        }
        // Tones played faster or slower than they were would only be noise.
        if (shared.speed_permille != 1000) {
            std::cerr << "warptrail: sound off while the replay runs at another speed than 1\n";
            return backend;
        }
        std::string no_sound;
        backend->audio_ = SdlAudio::open(parts.synth, parts.pacer, shared.verbose, no_sound);
        if (backend->audio_ == nullptr)
            std::cerr << "warptrail: no sound (" << no_sound << "); the game plays on at its pace\n";
        return backend;
    };
}

std::unique_ptr<RealtimeHost> SdlBackend::open(const RealtimeConfig& realtime, const SdlConfig& config,
                                               std::string& error) {
    return RealtimeHost::open(realtime, maker(config), error);
}

SdlBackend::~SdlBackend() {
    audio_.reset();
    window_.reset();
    SDL_Quit();
}

SdlBackend& window_backend(RealtimeHost& host) { return static_cast<SdlBackend&>(host.backend()); }

std::uint64_t SdlBackend::frames_presented() const { return window_->frames_presented(); }
const Image& SdlBackend::last_presented_frame() const { return window_->last_presented_frame(); }
SDL_Window* SdlBackend::window() const { return window_->sdl_window(); }

void SdlBackend::present(const Screen& screen) { window_->present(screen); }

// ---- Events ----

std::vector<InputEvent> SdlBackend::wait(Clock::time_point until) {
    std::vector<InputEvent> out;
    const auto take = [&](const WindowEvent& event) {
        if (std::optional<InputEvent> input = input_of(event)) out.push_back(std::move(*input));
    };
    const Clock::duration left = until - Clock::now();
    if (left > kPreciseSleepBelow) {
        // Whole milliseconds on the events, stopping a little early; the host's next wait sleeps the rest.
        const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(left - 1ms);
        if (const std::optional<WindowEvent> event = events_.wait(static_cast<int>(timeout.count())))
            take(*event);
    } else if (left > Clock::duration::zero()) {
        std::this_thread::sleep_until(until);
    }
    while (const std::optional<WindowEvent> event = events_.poll()) take(*event);
    return out;
}

std::optional<InputEvent> SdlBackend::input_of(const WindowEvent& event) {
    // Every texture is gone with the device; they are made again at the next picture.
    if (event.kind == WindowEvent::Kind::DeviceReset) window_->forget_textures();
    return input_event_of(event);
}

// ---- Sound, pause and the machine's own keys ----

void SdlBackend::tone_scheduled(std::int64_t start_ns, std::int64_t end_ns, int, std::uint16_t divisor) {
    // Without a sound output nobody would ever render the tones and forget them.
    if (audio_ != nullptr) parts_.synth.add_tone(start_ns, end_ns, divisor);
}

void SdlBackend::tones_silenced(std::int64_t at_ns) {
    if (audio_ != nullptr) parts_.synth.silence_from(at_ns);
}

bool SdlBackend::show_state(const HostState& state) {
    if (audio_ != nullptr) audio_->set_paused(state.held);
    set_title(state.paused_by_key ? "warptrail (paused: press a key)" : kTitle);
    return false;
}

void SdlBackend::show_best(std::string_view text) {
    best_ = text;
    set_title(title_state_);
}

void SdlBackend::set_title(std::string_view state) {
    title_state_ = state;
    const std::string title = best_.empty() ? title_state_ : title_state_ + " - " + best_;
    window_->set_title(title.c_str());
}

void SdlBackend::save_screenshot(const Screen& screen) {
    std::cerr << "warptrail: " << warptrail::save_screenshot(screen) << "\n";
}

void SdlBackend::toggle_fullscreen() { window_->toggle_fullscreen(); }

// ---- The end ----

bool SdlBackend::prompt_at_end() {
    audio_.reset();
    set_title("warptrail (ended: press a key to close)");
    events_.drop_waiting_keys();  // keys typed before the end do not count as read
    return true;
}

void SdlBackend::finish(const ProgramEnd&, const Screen*) { audio_.reset(); }

}  // namespace warptrail
