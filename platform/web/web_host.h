// The browser backend: the PC's screen on a canvas, its keyboard from the page's keys (and touch and game
// pads as keys), its speaker through Web Audio, and the page's clock. Everything the PC does is decided by
// the core; this only carries it, through the small JS library in library_warptrail.js.
//
// The program runs on the page's one thread. Its waits sleep (ASYNCIFY unwinds to the browser, which paints,
// plays and takes input meanwhile); input arriving wakes a sleep early. The page's events only queue input
// here: the PC takes it at the host's own points, as from any other backend.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/host.h"
#include "platform/realtime/pacer.h"
#include "platform/realtime/pad_map.h"
#include "platform/realtime/recorder.h"
#include "platform/realtime/speaker_synth.h"
#include "platform/script/script.h"

namespace warptrail {

struct WebConfig {
    std::int64_t count_ns = 1'000'000;  // one count of the counted delay
    bool trace_tones = false;           // hand every tone to the page (figures and tests)
    // The time of day at the start, in hundredths of a second after midnight; nothing: the computer's.
    std::optional<int> clock_hundredths;
    int format = kScriptFormat;  // the game rules the run plays by (1 or 2): the film's
};

// What the page should do with a key event, as bits.
enum WebKeyResult : int {
    kWebKeyPassOn = 0,            // not ours: the browser may act on it
    kWebKeyTaken = 1,             // the game's: the browser must not act on it
    kWebKeyToggleFullscreen = 2,  // and the page goes to or leaves full screen
};

class WebHost final : public Host {
  public:
    explicit WebHost(const WebConfig& config);
    ~WebHost() override;
    WebHost(const WebHost&) = delete;
    WebHost& operator=(const WebHost&) = delete;

    // The host the page's events go to while the program runs (nullptr before and after).
    static WebHost* active();
    // Plays `keys` (in time order) as a film: they enter at their moments; the page's keys only steer the
    // film (Esc ends it, Pause pauses it). When they are used up, the next wait for a key ends the run; with
    // an `end` (a format-2 recording) the run ends instead at the first look at the clock past it.
    void replay(std::vector<ScriptEvent> keys, std::optional<ScriptEnd> end = std::nullopt);

    void connect(InputSink& input, const Screen& screen) override;
    std::int64_t now_ns() override;
    void begin_operation() override;
    void wait_until(std::int64_t deadline_ns) override;
    void wait_for_input() override;
    WallClock wall_clock() override;
    std::int64_t count_ns() const override;
    void tone_scheduled(std::int64_t start_ns, std::int64_t end_ns, int freq_hz, std::uint16_t divisor,
                        int fast_ticks) override;
    void tones_silenced(std::int64_t at_ns) override;
    void key_taken(Key key, std::int64_t at_ns) override;
    void finish(const ProgramEnd& end) override;

    // ---- From the page's events ----
    // A key pressed: its DOM code ("ArrowUp"), key ("a", "Enter", "Dead"), modifier bits (1 Shift, 2 Ctrl,
    // 4 left Alt, 8 Num Lock) and whether it is a repeat. Returns WebKeyResult bits.
    int key_down(std::string_view code, std::string_view key, int modifier_bits, bool repeat);
    // Text from the device's keyboard (soft keyboards send no key codes), UTF-8.
    void text_typed(std::string_view utf8);
    // A swipe by (dx, dy) CSS pixels, y downwards: steers in the nearest of the eight directions.
    void swiped(float dx, float dy);
    // A tap on the playfield: a key that is not a steering key (Space), so the square jumps.
    void tapped();
    // Whether the line editor waits for a typed answer.
    bool typing() const;
    // The tab was hidden or shown: hidden, the machine pauses as with the Pause key.
    void set_hidden(bool hidden);
    const Screen* screen() const { return screen_; }
    // The recording of the game so far, a script that replays it headless (docs/time-model.md); it stays
    // after the end, for the page's "save recording" button.
    static const std::string& recording();

  private:
    using Clock = RealtimePacer::Clock;

    struct Pending {
        bool is_break = false;
        Key key;
        std::int64_t seen_ns = 0;  // the page's clock when the key came
    };

    // Everything due at a host point: pausing, input into the PC, the pad, the picture, the sound.
    void service();
    void hold_while_paused();
    // Pending keys enter the PC at at_ns, the schedule moving there, and go to the recording.
    void enter_pending(std::int64_t at_ns);
    void press(Pending pending);
    void poll_pad();
    void present_if_due();
    void present();
    void pump_audio();
    // Whether audible sound is still to be sent, so waits wake for it.
    bool sound_due() const;
    void save_screenshot();
    void update_typing();
    // Sleeps to the steady time point (at least a millisecond: the page's timers have no finer grain), or
    // until input arrives.
    void sleep_until(Clock::time_point wake);
    bool paused() const { return paused_by_key_ || paused_by_tab_; }
    void pause_changed(bool was_paused);

    WebConfig config_;
    InputSink* input_ = nullptr;
    const Screen* screen_ = nullptr;
    // The platform clock (steady time less the time paused) and when pictures are due.
    RealtimePacer pacer_;
    std::int64_t clock_ns() const { return pacer_.now_ns(); }
    // The ideal schedule the PC reads, as every real-time host keeps it (docs/time-model.md).
    std::int64_t scheduled_ns_ = 0;
    WallClock start_clock_{};
    std::unique_ptr<Recorder> recorder_;
    std::vector<RecordedKey> replay_keys_;
    std::optional<ScriptEnd> replay_end_;
    std::size_t next_replay_ = 0;
    bool replaying_ = false;
    bool end_asked_ = false;  // Esc during a film: the run ends at the next host point
    void enter_replayed();
    std::uint64_t screen_version() const;

    std::deque<Pending> pending_;
    bool paused_by_key_ = false;
    bool paused_by_tab_ = false;
    bool status_shown_ = false;
    Clock::time_point last_yield_{};

    PadTracker pad_;
    bool pad_connected_ = false;
    Clock::time_point next_pad_poll_{};

    bool typing_shown_ = false;
    // The picture as last presented, RGBA, and what changed in it since the one before, as x, y, w, h.
    struct DirtyRect {
        int x = 0, y = 0, w = 0, h = 0;
    };
    std::vector<std::uint8_t> rgba_;
    int frame_w_ = 0;
    std::vector<DirtyRect> dirty_;

    SpeakerSynth synth_;
    bool audio_anchored_ = false;
    std::int64_t next_sample_ = 0;       // the timeline sample the next block starts at
    std::int64_t audible_until_ns_ = 0;  // the end of the last audible tone scheduled
    bool sending_ = false;               // blocks have gone to the audio thread since it last ran out
    Clock::time_point next_pump_{};
    std::vector<float> block_;
    bool finished_ = false;
};

}  // namespace warptrail
