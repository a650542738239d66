// SPDX-License-Identifier: MIT
// The window backend: the PC's screen in a window, its keyboard from the window's keys, its speaker through
// the sound device. Everything the PC does is decided by the core, and the clock, the waits, what a key
// means and the timeline by RealtimeHost; the parts are SdlWindow (picture), SdlAudio (sound) and
// SdlEventSource (events). What stays here is the window's events as the host's InputEvents.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "backends/realtime/realtime_config.h"
#include "backends/realtime/realtime_host.h"
#include "backends/window/private/sdl_events.h"
#include "backends/window/sdl_config.h"
#include "pc/picture.h"

struct SDL_Window;

namespace warptrail {

class SdlAudio;
class SdlWindow;

class SdlBackend final : public RealtimeBackend {
  public:
    // How long a wait for a key, or a round of a pause, blocks when no picture is due: SDL's wait for events
    // sleeps on through a stop signal, so this is also how late one is noticed at most.
    static constexpr auto kIdleInputWait = RealtimeHost::kStopLookInterval;

    // The backend's maker, for RealtimeHost::open: the window (and the sound, when there is a device); no
    // backend and the reason when no window can be had.
    static RealtimeHost::BackendMaker maker(const SdlConfig& config);
    // The window on a host of its own (tests, benches).
    static std::unique_ptr<RealtimeHost> open(const RealtimeConfig& realtime, const SdlConfig& config,
                                              std::string& error);
    ~SdlBackend() override;
    SdlBackend(const SdlBackend&) = delete;
    SdlBackend& operator=(const SdlBackend&) = delete;

    std::vector<InputEvent> wait(Clock::time_point until) override;
    void present(const Screen& screen) override;
    void tone_scheduled(std::int64_t start_ns, std::int64_t end_ns, int freq_hz,
                        std::uint16_t divisor) override;
    void tones_silenced(std::int64_t at_ns) override;
    // Longer than the default: each wake-up costs more than the whole wait's work at the title.
    std::chrono::milliseconds idle_input_wait() const override { return kIdleInputWait; }
    // Sound and title follow the pause.
    bool show_state(const HostState& state) override;
    // In the title, after the window's state: "warptrail - best 1234" (ASCII: SDL drops a title the locale
    // cannot hold).
    void show_best(std::string_view text) override;
    void save_screenshot(const Screen& screen) override;
    void toggle_fullscreen() override;
    // After a fatal error or Break the message stays in the window until a key or the close.
    bool prompt_at_end() override;
    void finish(const ProgramEnd& end, const Screen* screen) override;

    bool sound_on() const { return audio_ != nullptr; }
    // Pictures presented so far, and the last one as read back from the renderer (keep_presented_frames).
    std::uint64_t frames_presented() const;
    const Image& last_presented_frame() const;
    SDL_Window* window() const;

  private:
    SdlBackend(const SdlConfig& config, RealtimeParts parts);

    // The window's event as the host's; nothing for what the PC does not care about.
    std::optional<InputEvent> input_of(const WindowEvent& event);
    // The title of the state `state` ("warptrail", "warptrail (paused: press a key)"), with the best after
    // it.
    void set_title(std::string_view state);

    SdlConfig config_;
    RealtimeParts parts_;
    std::unique_ptr<SdlWindow> window_;
    std::unique_ptr<SdlAudio> audio_;
    SdlEventSource events_;
    std::string title_state_ = "warptrail";
    std::string best_;  // show_best()'s text
};

// The window backend of a host that open() made.
SdlBackend& window_backend(RealtimeHost& host);

}  // namespace warptrail
