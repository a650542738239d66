// SPDX-License-Identifier: MIT
// The window backend: the PC's screen in a window, its keyboard from the window's keys, its speaker through
// the sound device, and the real clock. Everything the PC does is decided by the core; this only carries it.
// The clock, the waits and the timeline are RealtimeHost's; the parts are SdlWindow (picture), SdlAudio
// (sound) and SdlEventSource (events). What stays here is what the window's keys and events mean.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/picture.h"
#include "platform/realtime/realtime_config.h"
#include "platform/realtime/realtime_host.h"
#include "platform/sdl/sdl_config.h"
#include "platform/sdl/sdl_events.h"

struct SDL_Window;

namespace warptrail {

class SdlAudio;
class SdlWindow;

class SdlHost final : public RealtimeHost {
  public:
    // How long a wait for a key, or a round of a pause, blocks when no picture is due: SDL's wait for events
    // sleeps on through a stop signal, so this is also how late one is noticed at most.
    static constexpr auto kIdleInputWait = kStopLookInterval;

    // The window (and the sound, when there is a device); nullptr and the reason when no window can be had.
    static std::unique_ptr<SdlHost> open(const RealtimeConfig& realtime, const SdlConfig& config,
                                         std::string& error);
    ~SdlHost() override;
    SdlHost(const SdlHost&) = delete;
    SdlHost& operator=(const SdlHost&) = delete;

    // Sound stops; after a fatal error or Break the message stays in the window until a key or the close.
    void finish(const ProgramEnd& end) override;

    bool sound_on() const override { return audio_ != nullptr; }
    // Pictures presented so far, and the last one as read back from the renderer (keep_presented_frames).
    std::uint64_t frames_presented() const;
    const Image& last_presented_frame() const;
    SDL_Window* window() const;

  private:
    SdlHost(const RealtimeConfig& realtime, const SdlConfig& config);

    void take_events() override;
    void wait_for_events(std::chrono::milliseconds timeout) override;
    void present(const Screen& screen) override;
    // Longer than the base's: each wake-up costs more than the whole wait's work at the title.
    std::chrono::milliseconds idle_input_wait() const override { return kIdleInputWait; }

    // An event while the game runs.
    void handle(const WindowEvent& event);
    void key_down(const WindowEvent& event);
    void typed_text(const std::string& utf8);
    // A key pressed while a recording plays: Esc ends it, Pause pauses it, the rest is not the game's.
    void replay_key(const WindowEvent& event);
    // Whether the event needs the picture drawn again; the window's own events outside the game's waits.
    void redraw_now(const WindowEvent& event);
    // Sound and title follow the pause.
    void pause_changed() override;
    void save_screenshot();
    void toggle_fullscreen();

    SdlConfig config_;
    std::unique_ptr<SdlWindow> window_;
    std::unique_ptr<SdlAudio> audio_;
    SdlEventSource events_;
    bool window_closed_ = false;
    bool drop_text_ = true;       // the text event of the last key press is not a character for the PC
    std::uint8_t text_scan_ = 0;  // scan code for the characters of that text event
};

}  // namespace warptrail
