// SPDX-License-Identifier: MIT
// The browser backend: the PC's screen on a canvas, its keyboard from the page's keys (and touch and game
// pads as keys), its speaker through Web Audio, and the page's clock. Everything the PC does is decided by
// the core; this only carries it, through the small JS library in library_warptrail.js. The schedule, what a
// key means, recording, replay and pause are RealtimeHost's, as in the window and the terminal.
//
// The program runs on the page's one thread. Its waits sleep (ASYNCIFY unwinds to the browser, which paints,
// plays and takes input meanwhile); input arriving wakes a sleep early. The page's events only queue input
// here, as InputEvents: the host takes them at its own points, as from any other backend.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backends/realtime/pad_map.h"
#include "backends/realtime/realtime_config.h"
#include "backends/realtime/realtime_host.h"

namespace warptrail {

struct WebConfig {
    bool trace_tones = false;    // hand every tone to the page (figures and tests)
    int format = kScriptFormat;  // the game rules the run plays by (1 or 2): the film's
    // The questions answered with Y or N, as the top row shows them: a touch screen is offered those keys.
    std::vector<std::string> yes_no_questions;
};

class WebBackend final : public RealtimeBackend {
  public:
    // The page's clock is a float of milliseconds (8333.799999): a key's moment is taken to the microsecond
    // (the host's RealtimeConfig::key_grain_ns), so the recording says what was played in the digits it was
    // measured to.
    static constexpr std::int64_t kKeyGrainNs = 1000;
    // The backend's maker, for RealtimeHost::open; it cannot fail.
    static RealtimeHost::BackendMaker maker(const WebConfig& config);
    // What records every game in memory for the page's "save recording" button (recording()), on the host's
    // time of day at the start and its count.
    static std::unique_ptr<Recorder> page_recorder(WallClock start_clock, std::int64_t count_ns);
    ~WebBackend() override;
    WebBackend(const WebBackend&) = delete;
    WebBackend& operator=(const WebBackend&) = delete;

    // The backend the page's events go to while the program runs (nullptr before and after).
    static WebBackend* active();

    // ---- RealtimeBackend, with the page's own policies ----

    // A sleep of the page (at least kMinSleepMs while no audible sound is due; when the program has been busy
    // for kBusySlice, a yield that lets the page paint and take input), then the pad, the typing state, the
    // sound, and the events queued meanwhile.
    std::vector<InputEvent> wait(Clock::time_point until) override;
    void present(const Screen& screen) override;
    void tone_scheduled(std::int64_t start_ns, std::int64_t end_ns, int freq_hz,
                        std::uint16_t divisor) override;
    void tones_silenced(std::int64_t at_ns) override;
    // Input wakes the page's sleeps at once; a game pad has no events, so once one has shown itself the
    // waits look at it every kPadPollInterval.
    std::chrono::milliseconds idle_input_wait() const override;
    // Audible sound is fed by hand every kPumpInterval.
    std::optional<Clock::time_point> chore_due_at() const override;
    // The sound stops and the status line says so.
    bool show_state(const HostState& state) override;
    void save_screenshot(const Screen& screen) override;
    void finish(const ProgramEnd& end, const Screen* screen) override;

    // ---- From the page's events ----
    // A key pressed: its DOM code ("ArrowUp"), key ("a", "Enter", "Dead"), modifier bits (1 Shift, 2 Ctrl,
    // 4 left Alt, 8 Num Lock) and whether it is a repeat. Returns WebKeyResult bits (dom_keys.h).
    int key_down(std::string_view code, std::string_view key, int modifier_bits, bool repeat);
    // Text from the device's keyboard (soft keyboards send no key codes), UTF-8.
    void text_typed(std::string_view utf8);
    // A swipe by (dx, dy) CSS pixels, y downwards: steers in the nearest of the eight directions.
    void swiped(float dx, float dy);
    // A tap on the playfield: a key that is not a steering key (Space), so the square jumps; while paused
    // with Pause, it goes on.
    void tapped();
    // Whether the line editor waits for a typed answer.
    bool typing() const;
    // A film's pace, in thousandths (kMinSpeedPermille to kMaxSpeedPermille, as --speed): the clock goes on
    // from where it stands. Sound plays only at 1000, as natively. False (nothing changed) out of range or
    // when no film plays.
    bool set_film_speed(int permille);
    // The tab was hidden or shown: hidden, platform time stands still (browsers slow timers to a crawl).
    void set_hidden(bool hidden);
    // The PC's screen; nullptr before the first picture and after the end.
    const Screen* screen() const { return screen_; }
    // The recording of the game so far, a script that replays it headless (docs/time-model.md); it stays
    // after the end, for the page's "save recording" button.
    static const std::string& recording();

  private:
    WebBackend(const WebConfig& config, RealtimeParts parts);

    void queue(InputEvent event);
    // Sleeps `ms` (rounded up to whole milliseconds, the page's timers have no finer grain) or until input
    // arrives.
    void nap(double ms);
    void poll_pad();
    void pump_audio();
    // Whether audible sound is still to be sent, so waits wake for it.
    bool sound_due() const;
    void update_typing();
    // Whether the screen asks a question answered with Y or N ("play again?", "same setup?"): the page then
    // offers those answers to a touch screen. Looked at when the top rows changed.
    void update_question(bool top_changed);

    WebConfig config_;
    RealtimeParts parts_;
    HostState state_;
    bool hidden_ = false;
    std::vector<InputEvent> queued_;
    const Screen* screen_ = nullptr;
    Clock::time_point last_yield_{};

    PadTracker pad_;
    bool pad_connected_ = false;
    Clock::time_point next_pad_poll_{};

    bool typing_shown_ = false;
    bool question_shown_ = false;
    // The picture as last presented, RGBA, and what changed in it since the one before, as x, y, w, h.
    struct DirtyRect {
        int x = 0, y = 0, w = 0, h = 0;
    };
    std::vector<std::uint8_t> rgba_;
    int frame_w_ = 0;
    std::vector<DirtyRect> dirty_;

    bool audio_anchored_ = false;
    std::int64_t next_sample_ = 0;       // the timeline sample the next block starts at
    std::int64_t audible_until_ns_ = 0;  // the end of the last audible tone scheduled
    bool sending_ = false;               // blocks have gone to the audio thread since it last ran out
    Clock::time_point next_pump_{};
    std::vector<float> block_;
    bool finished_ = false;
};

}  // namespace warptrail
