// SPDX-License-Identifier: MIT
// The one host of every backend that plays in real time (the window, the terminal, the browser). It owns its
// backend (realtime_backend.h), which only waits for input, shows pictures and plays sound, and does the
// rest once for all of them: the clock (RealtimePacer), the schedule's rules (Schedule), what each key means
// (KeyPolicy), recording and replay, pause, the time of day, the speaker's timeline for a sound output
// (SpeakerSynth), and when to show a picture. docs/architecture.md describes it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backends/realtime/key_policy.h"
#include "backends/realtime/pacer.h"
#include "backends/realtime/realtime_backend.h"
#include "backends/realtime/realtime_config.h"
#include "backends/realtime/recorder.h"
#include "backends/realtime/schedule.h"
#include "backends/realtime/speaker_synth.h"
#include "pc/host.h"

namespace warptrail {

class RealtimeHost final : public Host {
  public:
    using Clock = RealtimePacer::Clock;
    // Makes the backend over the host's clock and timeline; nullptr and the reason when it cannot.
    using BackendMaker =
        std::function<std::unique_ptr<RealtimeBackend>(RealtimeParts parts, std::string& error)>;

    // Input is taken at least this often while the game runs; waits take it at once.
    static constexpr auto kEventPollInterval = std::chrono::milliseconds(1);
    // No wait lasts longer than this, so a stop signal that does not end the backend's wait (SDL's sleeps on
    // through one) is noticed this late at most, however far away the next deadline is.
    static constexpr auto kStopLookInterval = std::chrono::milliseconds(100);
    // The schedule slides on rather than rushing to catch up when the game falls this far behind it (the
    // process was stopped, the machine was busy): this much real time, so more of the schedule at a faster
    // replay.
    static constexpr std::int64_t kBehindLimitNs = 50'000'000;
    // The prompt after a fatal message looks at a stop signal this often.
    static constexpr auto kPromptLookInterval = std::chrono::milliseconds(50);

    // Why platform time stands still; several may hold at once, and it runs again when none does.
    enum class Hold : unsigned {
        PauseKey = 1,   // the player's Pause: until the next key, which is the machine's, not the game's
        Hidden = 2,     // nobody can see the picture (the page's tab hidden, the terminal too small)
        Suspended = 4,  // the process was stopped (the terminal's Ctrl+Z)
    };

    // The host with the backend `make` gives, which sees `config` through its parts; nullptr and the reason
    // when there is no backend.
    static std::unique_ptr<RealtimeHost> open(const RealtimeConfig& config, const BackendMaker& make,
                                              std::string& error);
    ~RealtimeHost() override;
    RealtimeHost(const RealtimeHost&) = delete;
    RealtimeHost& operator=(const RealtimeHost&) = delete;

    RealtimeBackend& backend() { return *backend_; }
    const RealtimeBackend& backend() const { return *backend_; }

    // ---- Recording and replay (docs/architecture.md) ----

    // From now on every key and Ctrl-Break that enters the PC is written to `recorder` as it enters.
    void record_to(std::unique_ptr<Recorder> recorder);
    // Keys come from `keys` (in time order) instead of the backend; when they are used up, the next wait for
    // input ends the run (EndReason::Script), as a headless run would. With an `end` (a format-2 recording),
    // the run ends instead at the first look at the clock past end->at_ns, waits included, with
    // end->replay_reason(). The keyboard only steers the film (KeyPolicy, Situation::Film).
    void replay(std::vector<ScriptEvent> keys, std::optional<ScriptEnd> end = std::nullopt);
    bool replaying() const { return schedule_.replaying(); }
    // The time of day at platform time 0, for a recording's first line.
    WallClock start_clock() const { return start_clock_; }
    // An output (the recording, the trace, the animation) could not be written: the game goes on, the player
    // is told at once (the backend's tell()), and outputs_ok() is false, so the program ends with the status
    // for it.
    void output_failed(const std::string& message);
    bool outputs_ok() const override { return outputs_ok_; }
    // Shows the player's best beside the game (RealtimeBackend::show_best), at once when a screen is shown.
    void show_best(std::string_view text);

    // ---- Host ----

    void connect(InputSink& input, const Screen& screen) override;
    // The ideal schedule: the deadlines the game has waited for, and the moments keys entered; the same
    // numbers a headless run of the recording gives. Never ahead of the pacer's clock.
    std::int64_t now_ns() override { return schedule_.now_ns(); }
    // Takes the events when a poll is due, and shows the screen when a picture is due; a replayed key whose
    // moment has come enters. Holds while the machine is paused. An end asked for (a stop signal, the
    // close, Esc in a film) is taken at the next wait, not here (Schedule::ask_end).
    void begin_operation() override;
    // Sleeps to the deadline on the backend's wait (events taken on the way, so keys enter at once); wakes on
    // the way for each picture that falls due, for the backend's own chores, and at least every
    // kStopLookInterval. Returns early, with the schedule at that moment, when a key or a Break enters inside
    // the wait (so a tone call looks at the break flag at once). Ends the run when it was asked to end
    // (EndReason::Signal after SIGINT or SIGTERM, stop_signal.h; Quit after the close; Stop after Esc in a
    // film) or when the film ends.
    void wait_until(std::int64_t deadline_ns) override;
    // Blocks for events at most idle_input_wait() (less when a picture or a chore is due sooner; a replay
    // sleeps toward its next key), and lets a key pressed meanwhile enter. Ends the run as wait_until()
    // does, at the moment the end was seen, and a replay whose keys are used up (EndReason::Script).
    void wait_for_input() override;
    // The time of day at the start plus the schedule, wrapping at midnight.
    WallClock wall_clock() override;
    std::int64_t count_ns() const override { return config_.count_ns; }
    void tone_scheduled(std::int64_t start_ns, std::int64_t end_ns, int freq_hz, std::uint16_t divisor,
                        int fast_ticks) override;
    void tones_silenced(std::int64_t at_ns) override;
    void key_taken(Key key, std::int64_t at_ns) override;
    // The recording's end line at the schedule's moment; the fatal message's prompt where the backend has
    // one; then the backend finishes.
    void finish(const ProgramEnd& end) override;

    // Whether platform time stands still, for any reason, and whether for the player's Pause.
    bool paused() const { return holds_ != 0; }
    bool paused_by_key() const { return held(Hold::PauseKey); }
    bool held(Hold reason) const { return (holds_ & static_cast<unsigned>(reason)) != 0; }

    const Screen* screen() const { return screen_; }
    RealtimePacer& pacer() { return pacer_; }
    const RealtimePacer& pacer() const { return pacer_; }
    SpeakerSynth& synth() { return synth_; }

  private:
    explicit RealtimeHost(const RealtimeConfig& config);

    Situation situation() const;
    // Takes the backend's events waiting now (poll) or within `until`, and acts on each.
    void poll_events();
    void take_events(Clock::time_point until);
    void act_on(const InputEvent& event);
    void act_on(const KeyEffect& effect);
    // A stop signal (stop_signal.h) becomes an end asked for.
    void look_for_stop();
    // The look at every host point: a stop signal, then the player's pause held here.
    void attend();
    // The keys the schedule let enter go to the recording and the PC.
    void enter_keys();
    void enter(const ScriptEvent& key);
    // Sleeps toward the platform moment `target_ns`, taking events and showing pictures.
    void sleep_toward(std::int64_t target_ns);
    // The steady moment a sleep toward `deadline` should end: earlier for a picture, a chore or a look for
    // stop signals.
    Clock::time_point wake_for(Clock::time_point deadline, Clock::time_point now) const;
    // As a wait begins: the clock slides back to the schedule when it ran more than kBehindLimitNs ahead.
    void keep_up();
    void pause();
    void resume(std::string_view by);
    void hold(Hold reason);
    void release(Hold reason);
    void state_changed();
    // A comment in the recording (a pause, a screenshot), at the current moment of the schedule.
    void note(std::string_view text);
    void present_screen();
    void present_if_due();
    void save_screenshot();
    void prompt();
    std::uint64_t screen_version() const;

    WallClock start_clock_{};
    RealtimeConfig config_;
    Schedule schedule_;
    KeyPolicy policy_;
    std::unique_ptr<Recorder> recorder_;
    unsigned holds_ = 0;  // Hold bits
    bool closed_ = false;
    bool outputs_ok_ = true;
    InputSink* input_ = nullptr;
    const Screen* screen_ = nullptr;
    RealtimePacer pacer_;
    SpeakerSynth synth_;
    Clock::time_point next_poll_at_{};
    // Last: it goes first, its sound output reading the clock and the timeline above.
    std::unique_ptr<RealtimeBackend> backend_;
};

}  // namespace warptrail
