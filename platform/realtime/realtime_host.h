// The part of a Host that every backend playing in real time shares: the clock (RealtimePacer), the waits,
// the time of day, the speaker's timeline kept for a sound output (SpeakerSynth), and when to show a picture.
// A backend derives from it and supplies a few hooks: take its events, block for them a while, show the
// screen, and finish. docs/architecture.md describes how the window backend uses it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/host.h"
#include "platform/realtime/pacer.h"
#include "platform/realtime/recorder.h"
#include "platform/realtime/speaker_synth.h"

namespace warptrail {

class RealtimeHost : public Host {
  public:
    using Clock = RealtimePacer::Clock;

    // Input is taken at least this often while the game runs; waits take it at once.
    static constexpr auto kEventPollInterval = std::chrono::milliseconds(1);
    // Waiting for a key blocks on events this long at most, then lets the game's poll loop run again.
    static constexpr auto kInputWait = std::chrono::milliseconds(10);
    // Below this, a wait is one precise sleep instead of a wait for events with a millisecond timeout.
    static constexpr auto kPreciseSleepBelow = std::chrono::milliseconds(2);

    // The schedule slides on rather than rushing to catch up when the game falls this far behind it (the
    // process was stopped, the machine was busy).
    static constexpr std::int64_t kBehindLimitNs = 50'000'000;

    // `clock`: the time of day at platform time 0; the system's local time now when none is given.
    explicit RealtimeHost(std::int64_t count_ns, std::optional<WallClock> clock = std::nullopt);

    // ---- Recording and replay (docs/architecture.md) ----

    // From now on every key and Ctrl-Break that enters the PC is written to `recorder` as it enters.
    void record_to(std::unique_ptr<Recorder> recorder);
    // Keys come from `keys` (in time order) instead of the backend's press_key(); when they are used up,
    // the next wait for input ends the run (EndReason::Script), as a headless run would. With an `end` (a
    // format-2 recording), the run ends instead at the first look at the clock past end->at_ns, waits
    // included, with end->replay_reason().
    void replay(std::vector<ScriptEvent> keys, std::optional<ScriptEnd> end = std::nullopt);
    // The run ended: the recording, if any, gets its end line at the schedule's moment. Backends call it as
    // they finish.
    void end_recording(const ProgramEnd& end);
    bool replaying() const { return replaying_; }
    // The time of day at platform time 0, for a recording's first line.
    WallClock start_clock() const { return start_clock_; }
    // An output (the recording, the trace, the animation) could not be written: the game goes on, the player
    // is told at once (tell()), and outputs_ok() is false, so the program ends with the status for it.
    void output_failed(const std::string& message);
    bool outputs_ok() const override { return outputs_ok_; }

    void connect(InputSink& input, const Screen& screen) override;
    // The ideal schedule: the deadlines the game has waited for, and the moments keys entered; the same
    // numbers a headless run of the recording gives. Never ahead of the pacer's clock.
    std::int64_t now_ns() override { return scheduled_ns_; }
    // Takes the events when a poll is due, and shows the screen when a picture is due. A key pressed is held
    // until the schedule moves on (docs/time-model.md); a replayed key whose moment has come enters. Ends the
    // run (EndReason::Signal) once SIGINT or SIGTERM asked for it (stop_signal.h).
    void begin_operation() override;
    // Sleeps to the deadline: on the backend's events up to the last millisecond (so keys are taken at once),
    // then one precise sleep; wakes on the way for each picture that falls due. Returns early, with the
    // schedule at that moment, when a key or a Break enters inside the wait (so a tone call looks at the
    // break flag at once); ends the run on a stop signal.
    void wait_until(std::int64_t deadline_ns) override;
    // Blocks for events at most idle_input_wait() (less when a picture is due sooner; a replay sleeps toward
    // its next key), and lets a key pressed meanwhile enter. Ends the run on a stop signal, and a replay
    // whose keys are used up (EndReason::Script), as a headless run of the recording would end.
    void wait_for_input() override;
    // The time of day at the start plus the schedule, wrapping at midnight.
    WallClock wall_clock() override;
    std::int64_t count_ns() const override { return count_ns_; }
    // The timeline goes to the synthesiser while the backend plays sound (sound_on()); without a sound output
    // nobody would ever render the tones and forget them.
    void tone_scheduled(std::int64_t start_ns, std::int64_t end_ns, int freq_hz, std::uint16_t divisor,
                        int fast_ticks) override;
    void tones_silenced(std::int64_t at_ns) override;
    void key_taken(Key key, std::int64_t at_ns) override;

  protected:
    // ---- Hooks for the backend ----

    // Takes every event waiting now without blocking. May throw ProgramEnd (the window was closed).
    virtual void take_events() = 0;
    // Blocks at most `timeout` (at least 1 ms) for an event, then takes every event waiting. May return early
    // and may throw ProgramEnd.
    virtual void wait_for_events(std::chrono::milliseconds timeout) = 0;
    // A precise sleep for the last bit of a wait; the steady clock's sleep unless the backend has its own.
    virtual void sleep_until(Clock::time_point at);
    // Shows the screen now, whatever its state (the bookkeeping is done by present_screen()).
    virtual void present(const Screen& screen) = 0;
    // Whether a sound output renders synth() now.
    virtual bool sound_on() const { return false; }
    // The longest a wait for a key blocks when no picture is due sooner (at least 1 ms). A stop signal that
    // does not end the backend's wait for events is noticed this late at most.
    virtual std::chrono::milliseconds idle_input_wait() const { return kInputWait; }

    // ---- For the backend ----

    // A key or Ctrl-Break pressed now; it enters the PC by the recording rule. Ignored while replaying.
    void press_key(Key key);
    void press_break();
    // A comment in the recording (a pause, a screenshot), at the current moment of the schedule.
    void note(std::string_view text);

    // Shows the screen now and notes it as shown (also for pictures outside the waits: pause, the end).
    void present_screen();
    // Shows the screen if a picture is wanted and due.
    void present_if_due();
    // take_events() / wait_for_events(), with the next poll scheduled.
    void poll_events();
    void block_for_events(std::chrono::milliseconds timeout);

    const Screen* screen() const { return screen_; }
    RealtimePacer& pacer() { return pacer_; }
    const RealtimePacer& pacer() const { return pacer_; }
    SpeakerSynth& synth() { return synth_; }

  private:
    struct Pressed {
        Key key;
        bool is_break = false;
        std::int64_t seen_ns = 0;  // the pacer's clock when the key was taken from the backend
    };

    std::uint64_t screen_version() const;
    static void end_if_stop_requested();
    // Lets pressed keys enter at `at_ns` (the schedule moves there), writing them to the recording.
    void enter_pressed(std::int64_t at_ns);
    // Replayed keys due by the schedule enter.
    void enter_replayed();
    void enter(const RecordedKey& key);
    // Shows the player a message at once: on stderr, unless the backend's screen hides it.
    virtual void tell(const std::string& message);
    // Sleeps toward the platform moment `target_ns`, taking events and showing pictures; returns when it has
    // come or when a key was pressed.
    void sleep_toward(std::int64_t target_ns);
    // As a wait begins: the clock slides back to the schedule when it ran more than kBehindLimitNs ahead.
    void keep_up();

    WallClock start_clock_{};
    std::int64_t scheduled_ns_ = 0;
    std::vector<Pressed> pressed_;
    std::unique_ptr<Recorder> recorder_;
    std::vector<RecordedKey> replay_keys_;
    std::optional<ScriptEnd> replay_end_;
    std::size_t next_replay_ = 0;
    bool replaying_ = false;
    bool outputs_ok_ = true;

    std::int64_t count_ns_ = 0;
    InputSink* input_ = nullptr;
    const Screen* screen_ = nullptr;
    RealtimePacer pacer_;
    SpeakerSynth synth_;
    Clock::time_point next_poll_at_{};
};

}  // namespace warptrail
