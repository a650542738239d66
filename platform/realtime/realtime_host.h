// SPDX-License-Identifier: MIT
// The real-time schedule every backend playing in real time shares (the window, the terminal, the browser):
// the clock (RealtimePacer), the waits, key entry by the recording rule, recording and replay with its
// steering, pause, the time of day, the speaker's timeline kept for a sound output (SpeakerSynth), and when
// to show a picture. A backend derives from it and supplies a few hooks: take its events, block for them a
// while, sleep, show the screen, and finish. docs/architecture.md describes how the backends use it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/host.h"
#include "platform/realtime/pacer.h"
#include "platform/realtime/pc_key_table.h"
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
    // No block for events lasts longer than this, so a stop signal that does not end the backend's wait
    // (SDL's sleeps on through one) is noticed this late at most, however far away the next deadline is.
    static constexpr auto kStopLookInterval = std::chrono::milliseconds(100);

    // The schedule slides on rather than rushing to catch up when the game falls this far behind it (the
    // process was stopped, the machine was busy): this much real time, so more of the schedule at a faster
    // replay.
    static constexpr std::int64_t kBehindLimitNs = 50'000'000;

    // Why platform time stands still; several may hold at once, and it runs again when none does.
    enum class Hold : unsigned {
        PauseKey = 1,   // the player's Pause: until the next key, which is the machine's, not the game's
        Hidden = 2,     // nobody can see the picture (the page's tab hidden, the terminal too small)
        Suspended = 4,  // the process was stopped (the terminal's Ctrl+Z)
    };

    // `clock`: the time of day at platform time 0; the system's local time now when none is given.
    explicit RealtimeHost(std::int64_t count_ns, std::optional<WallClock> clock = std::nullopt);

    // ---- Recording and replay (docs/architecture.md) ----

    // From now on every key and Ctrl-Break that enters the PC is written to `recorder` as it enters.
    void record_to(std::unique_ptr<Recorder> recorder);
    // Keys come from `keys` (in time order) instead of the backend's press_key(); when they are used up,
    // the next wait for input ends the run (EndReason::Script), as a headless run would. With an `end` (a
    // format-2 recording), the run ends instead at the first look at the clock past end->at_ns, waits
    // included, with end->replay_reason(). The keyboard only steers the film (steer_replay()).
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
    // until the schedule moves on (docs/time-model.md); a replayed key whose moment has come enters. Holds
    // while the machine is paused. Ends the run (EndReason::Signal) once SIGINT or SIGTERM asked for it
    // (stop_signal.h), and (EndReason::Normal) once Esc asked a film to end.
    void begin_operation() override;
    // Sleeps to the deadline on the backend's sleep (events taken on the way, so keys enter at once); wakes
    // on the way for each picture that falls due, for the backend's own chores, and at least every
    // kStopLookInterval. Returns early, with the schedule at that moment, when a key or a Break enters inside
    // the wait (so a tone call looks at the break flag at once); ends the run as begin_operation() does.
    void wait_until(std::int64_t deadline_ns) override;
    // Blocks for events at most idle_input_wait() (less when a picture or a chore is due sooner; a replay
    // sleeps toward its next key), and lets a key pressed meanwhile enter. Ends the run as begin_operation()
    // does, and a replay whose keys are used up (EndReason::Script), as a headless run of it would end.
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

    // Whether platform time stands still, for any reason, and whether for the player's Pause.
    bool paused() const { return holds_ != 0; }
    bool paused_by_key() const { return held(Hold::PauseKey); }

  protected:
    // ---- Hooks for the backend ----

    // Takes every event waiting now without blocking. May throw ProgramEnd (the window was closed).
    virtual void take_events() = 0;
    // Blocks at most `timeout` (at least 1 ms) for an event, then takes every event waiting. May return early
    // and may throw ProgramEnd.
    virtual void wait_for_events(std::chrono::milliseconds timeout) = 0;
    // Sleeps until `at` (never more than kStopLookInterval ahead), or less when an event comes, taking the
    // events that came. By default whole milliseconds on wait_for_events(), stopping a little early, then a
    // precise sleep of the steady clock for the rest.
    virtual void sleep_until(Clock::time_point at);
    // Shows the screen now, whatever its state (the bookkeeping is done by present_screen()).
    virtual void present(const Screen& screen) = 0;
    // Whether a sound output renders synth() now.
    virtual bool sound_on() const { return false; }
    // The longest a wait for a key, or a round of a pause, blocks when no picture is due sooner (at least
    // 1 ms, at most kStopLookInterval where stop signals matter). A stop signal that does not end the
    // backend's wait for events is noticed this late at most.
    virtual std::chrono::milliseconds idle_input_wait() const { return kInputWait; }
    // A moment by which the backend must be back from any sleep for work of its own (the page feeds its
    // sound by hand); none by default.
    virtual std::optional<Clock::time_point> chore_due_at() const { return std::nullopt; }
    // Platform time began or ceased to stand still, or the reason changed (paused(), paused_by_key()): the
    // backend pauses its sound and shows that it is paused.
    virtual void pause_changed() {}

    // ---- For the backend ----

    // A key or Ctrl-Break pressed now; it enters the PC by the recording rule. Ignored while replaying.
    void press_key(Key key);
    void press_break();
    // A key's moment is taken to a whole multiple of this (rounded down, so never ahead of the clock) before
    // it enters: a clock of coarse or noisy grain (the page's) then writes moments the recording states
    // exactly as they were played. 1 ns (as taken) by default.
    void set_key_grain_ns(std::int64_t grain_ns) { key_grain_ns_ = grain_ns > 0 ? grain_ns : 1; }
    // A key pressed while a film plays: Esc asks the film to end (at the next look, whatever the host is
    // doing), Pause pauses it. True when the key was one of these.
    bool steer_replay(KeyAction action, Key key);
    // The player's Pause: noted in the recording; platform time stands still until resume().
    void pause();
    // The key that ended the player's pause ("resumed by ..." in the recording; `by` as describe_key gives
    // it, or "a pad button").
    void resume(std::string_view by);
    // Platform time stands still while any reason holds it (a second hold for the same reason changes
    // nothing). The waits hold the game while paused_by_key(); the other reasons hold it where the backend
    // is, or while the backend is somewhere else (the page's tab hidden).
    void hold(Hold reason);
    void release(Hold reason);
    bool held(Hold reason) const { return (holds_ & static_cast<unsigned>(reason)) != 0; }
    // A comment in the recording (a pause, a screenshot), at the current moment of the schedule.
    void note(std::string_view text);

    // Shows the screen now and notes it as shown (also for pictures outside the waits: pause, the end).
    void present_screen();
    // Shows the screen if a picture is wanted and due.
    void present_if_due();
    // take_events() / wait_for_events(), with the next poll scheduled.
    void poll_events();
    void block_for_events(std::chrono::milliseconds timeout);

    // The PC is gone (after finish): nothing may look at its screen or feed it keys any more.
    void disconnect();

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
    // Ends the run when a stop signal or Esc in a film asked for it.
    void end_if_asked() const;
    // The look at every host point: the end asked for, then the player's pause held here.
    void attend();
    // Lets pressed keys enter at `at_ns` (the schedule moves there), writing them to the recording.
    void enter_pressed(std::int64_t at_ns);
    // Replayed keys due by the schedule enter.
    void enter_replayed();
    void enter(const ScriptEvent& key);
    // Shows the player a message at once: on stderr, unless the backend's screen hides it.
    virtual void tell(const std::string& message);
    // Sleeps toward the platform moment `target_ns`, taking events and showing pictures; returns when it has
    // come or when a key was pressed.
    void sleep_toward(std::int64_t target_ns);
    // The steady moment a sleep toward `deadline` should end: earlier for a picture, a chore or a look for
    // stop signals.
    Clock::time_point wake_for(Clock::time_point deadline, Clock::time_point now) const;
    // The pacer's clock now, to the key grain.
    std::int64_t key_moment_ns() const;
    // Where a key seen at at_ns enters, between low_ns and high_ns: on the key grain where one lies between.
    std::int64_t on_key_grain(std::int64_t at_ns, std::int64_t low_ns, std::int64_t high_ns) const;
    // As a wait begins: the clock slides back to the schedule when it ran more than kBehindLimitNs ahead.
    void keep_up();

    WallClock start_clock_{};
    std::int64_t scheduled_ns_ = 0;
    std::vector<Pressed> pressed_;
    std::unique_ptr<Recorder> recorder_;
    std::vector<ScriptEvent> replay_keys_;
    std::optional<ScriptEnd> replay_end_;
    std::size_t next_replay_ = 0;
    bool replaying_ = false;
    bool end_asked_ = false;  // Esc during a film
    unsigned holds_ = 0;      // Hold bits
    bool outputs_ok_ = true;

    std::int64_t count_ns_ = 0;
    std::int64_t key_grain_ns_ = 1;
    InputSink* input_ = nullptr;
    const Screen* screen_ = nullptr;
    RealtimePacer pacer_;
    SpeakerSynth synth_;
    Clock::time_point next_poll_at_{};
};

}  // namespace warptrail
