// The part of a Host that every backend playing in real time shares: the clock (RealtimePacer), the waits,
// the time of day, the speaker's timeline kept for a sound output (SpeakerSynth), and when to show a picture.
// A backend derives from it and supplies a few hooks: take its events, block for them a while, show the
// screen, and finish. docs/architecture.md describes how the window backend uses it.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/core/host.h"
#include "platform/realtime/pacer.h"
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

    explicit RealtimeHost(std::int64_t count_ns);

    void connect(InputSink& input, const Screen& screen) override;
    std::int64_t now_ns() override { return pacer_.now_ns(); }
    // Takes the events when a poll is due, and shows the screen when a picture is due. Ends the run
    // (EndReason::Signal) once SIGINT or SIGTERM asked for it (stop_signal.h).
    void begin_operation() override;
    // Sleeps to the deadline: on the backend's events up to the last millisecond (so keys are taken at once),
    // then one precise sleep; wakes on the way for each picture that falls due. Returns early as soon as a
    // key or a Break arrived, so a tone call looks at the break flag at once; ends the run on a stop signal.
    void wait_until(std::int64_t deadline_ns) override;
    // Blocks for events at most idle_input_wait(), less when a picture is due sooner.
    void wait_for_input() override;
    // Local time of day; a leap second shows as the last ordinary one.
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

    // Shows the screen now and notes it as shown (also for pictures outside the waits: pause, the end).
    void present_screen();
    // Shows the screen if a picture is wanted and due.
    void present_if_due();
    // take_events() / wait_for_events(), with the next poll scheduled.
    void poll_events();
    void block_for_events(std::chrono::milliseconds timeout);

    // Where the backend delivers keys and Breaks (nullptr before connect()).
    InputSink* input() { return input_ != nullptr ? &counted_input_ : nullptr; }
    const Screen* screen() const { return screen_; }
    RealtimePacer& pacer() { return pacer_; }
    const RealtimePacer& pacer() const { return pacer_; }
    SpeakerSynth& synth() { return synth_; }

  private:
    // Passes input on to the PC and counts it, so that a wait ends when something arrived.
    class CountedInput final : public InputSink {
      public:
        void key_pressed(Key key) override;
        void break_pressed() override;
        InputSink* target = nullptr;
        std::uint64_t count = 0;
    };

    std::uint64_t screen_version() const;
    static void end_if_stop_requested();

    std::int64_t count_ns_ = 0;
    InputSink* input_ = nullptr;
    CountedInput counted_input_;
    const Screen* screen_ = nullptr;
    RealtimePacer pacer_;
    SpeakerSynth synth_;
    Clock::time_point next_poll_at_{};
};

}  // namespace warptrail
