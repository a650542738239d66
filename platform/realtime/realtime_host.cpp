// SPDX-License-Identifier: MIT
#include "platform/realtime/realtime_host.h"

#include <algorithm>
#include <ctime>
#include <iostream>
#include <limits>
#include <string>
#include <thread>

#include "platform/core/screen.h"
#include "platform/core/stop_signal.h"

namespace warptrail {

using namespace std::chrono_literals;

namespace {

constexpr std::int64_t kNsPerHundredth = 10'000'000;
constexpr std::int64_t kHundredthsPerDay = 24LL * 60 * 60 * 100;

// Local time of day now; a leap second shows as the last ordinary one.
WallClock system_wall_clock() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return WallClock{local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), static_cast<int>(ms / 10)};
}

}  // namespace

RealtimeHost::RealtimeHost(std::int64_t count_ns, std::optional<WallClock> clock)
    : start_clock_(clock ? *clock : system_wall_clock()), count_ns_(count_ns) {}

void RealtimeHost::record_to(std::unique_ptr<Recorder> recorder) { recorder_ = std::move(recorder); }

void RealtimeHost::output_failed(const std::string& message) {
    outputs_ok_ = false;
    tell(message);
}

void RealtimeHost::tell(const std::string& message) { std::cerr << message << "\n"; }

void RealtimeHost::replay(std::vector<ScriptEvent> keys, std::optional<ScriptEnd> end) {
    replay_keys_ = std::move(keys);
    replay_end_ = end;
    next_replay_ = 0;
    replaying_ = true;
    pressed_.clear();
}

void RealtimeHost::end_recording(const ProgramEnd& end) {
    if (recorder_ != nullptr) recorder_->end(scheduled_ns_, end.reason);
}

void RealtimeHost::end_if_asked() const {
    if (stop_signal() != 0) throw ProgramEnd{EndReason::Signal, ""};
    if (end_asked_) throw ProgramEnd{EndReason::Normal, ""};
}

void RealtimeHost::attend() {
    end_if_asked();
    // The game stands where it is; the backend's events go on (the key that resumes, a redraw, the close).
    while (paused()) {
        present_if_due();
        block_for_events(idle_input_wait());
        end_if_asked();
    }
}

void RealtimeHost::connect(InputSink& input, const Screen& screen) {
    input_ = &input;
    screen_ = &screen;
    pacer_.force_present();
}

void RealtimeHost::disconnect() {
    input_ = nullptr;
    screen_ = nullptr;
}

std::uint64_t RealtimeHost::screen_version() const { return screen_ != nullptr ? screen_->version() : 0; }

void RealtimeHost::begin_operation() {
    end_if_asked();
    if (Clock::now() >= next_poll_at_) poll_events();
    attend();
    present_if_due();
    if (replaying_) enter_replayed();
}

void RealtimeHost::wait_until(std::int64_t deadline_ns) {
    // A deadline already reached: the schedule stays, as in a headless run.
    if (deadline_ns <= scheduled_ns_) return;
    // Only as a wait begins: inside it the schedule stands at its start while the clock runs to the deadline.
    keep_up();
    bool film_over = false;
    try {
        for (;;) {
            end_if_asked();
            if (Clock::now() >= next_poll_at_) poll_events();
            attend();
            present_if_due();
            // A key pressed enters inside the wait at the moment it was seen, but never at or before the
            // moment the schedule has already reached (operations there may have run since).
            if (!pressed_.empty()) {
                enter_pressed(on_key_grain(pressed_.front().seen_ns, scheduled_ns_ + 1, deadline_ns));
                return;
            }
            std::int64_t target_ns = deadline_ns;
            const bool key_due = replaying_ && next_replay_ < replay_keys_.size() &&
                                 replay_keys_[next_replay_].at_ns <= deadline_ns;
            if (key_due) target_ns = std::max(replay_keys_[next_replay_].at_ns, scheduled_ns_);
            // The film's end inside the wait: the clock stops there, as a headless run's does.
            film_over = replaying_ && !key_due && replay_end_ && replay_end_->at_ns < deadline_ns;
            if (film_over) target_ns = std::max(replay_end_->at_ns, scheduled_ns_);
            if (pacer_.now_ns() >= target_ns) {
                scheduled_ns_ = target_ns;
                if (key_due) enter_replayed();
                break;
            }
            sleep_toward(target_ns);
        }
    } catch (const ProgramEnd&) {
        // Closed (or stopped) inside the wait: the run ends at the moment that was seen, clamped into the
        // wait as a key's moment is, so the recording's end line and a replay of it agree.
        scheduled_ns_ = std::clamp(pacer_.now_ns(), scheduled_ns_ + 1, deadline_ns);
        throw;
    }
    if (film_over) throw ProgramEnd{replay_end_->replay_reason(), ""};
}

void RealtimeHost::wait_for_input() {
    end_if_asked();
    poll_events();
    attend();
    present_if_due();
    if (replaying_) {
        // The recording used up: the film is over, where a headless run of it would end (at its end line).
        const bool keys_left = next_replay_ < replay_keys_.size();
        if (!keys_left && !replay_end_) throw ProgramEnd{EndReason::Script, ""};
        const std::int64_t at_ns =
            std::max(keys_left ? replay_keys_[next_replay_].at_ns : replay_end_->at_ns, scheduled_ns_);
        if (pacer_.now_ns() < at_ns) sleep_toward(at_ns);
        attend();
        if (pacer_.now_ns() >= at_ns) {
            scheduled_ns_ = at_ns;
            if (!keys_left) throw ProgramEnd{replay_end_->replay_reason(), ""};
            enter_replayed();
        }
        return;
    }
    if (pressed_.empty()) {
        const Clock::time_point now = Clock::now();
        std::chrono::milliseconds timeout = idle_input_wait();
        if (screen_ != nullptr) timeout = pacer_.input_wait(timeout, screen_version(), now);
        if (const std::optional<Clock::time_point> chore = chore_due_at())
            timeout = std::min(timeout, std::chrono::ceil<std::chrono::milliseconds>(*chore - now));
        block_for_events(timeout);
        attend();
    }
    // Nothing else moves the schedule while the game only waits for a key: it jumps to the key, just after
    // the moment the schedule stands at (operations there may have run since).
    if (!pressed_.empty())
        enter_pressed(on_key_grain(pressed_.front().seen_ns, scheduled_ns_ + 1,
                                   std::numeric_limits<std::int64_t>::max()));
    present_if_due();
}

RealtimeHost::Clock::time_point RealtimeHost::wake_for(Clock::time_point deadline,
                                                       Clock::time_point now) const {
    Clock::time_point wake = screen_ != nullptr ? pacer_.wake_at(deadline, screen_version(), now) : deadline;
    wake = std::min(wake, now + kStopLookInterval);
    if (const std::optional<Clock::time_point> chore = chore_due_at())
        wake = std::min(wake, std::max(*chore, now));
    return wake;
}

void RealtimeHost::sleep_toward(std::int64_t target_ns) {
    const Clock::time_point now = Clock::now();
    const Clock::time_point deadline = pacer_.steady_at(target_ns, now);
    if (now >= deadline) return;
    sleep_until(wake_for(deadline, now));
}

void RealtimeHost::sleep_until(Clock::time_point at) {
    const Clock::time_point now = Clock::now();
    if (at - now > kPreciseSleepBelow) {
        // Whole milliseconds on the events, stopping a little early; the rest is one precise sleep.
        block_for_events(std::chrono::duration_cast<std::chrono::milliseconds>(at - now - 1ms));
    } else {
        std::this_thread::sleep_until(at);
    }
}

void RealtimeHost::keep_up() {
    const Clock::time_point now = Clock::now();
    // The limit is real time: a film at 4x covers 200 ms of the schedule in the 50 ms a late wake-up may
    // take.
    const std::int64_t limit_ns = kBehindLimitNs * pacer_.speed_permille() / 1000;
    if (pacer_.platform_ns_at(now) - scheduled_ns_ > limit_ns) pacer_.slide_to(scheduled_ns_, now);
}

bool RealtimeHost::steer_replay(KeyAction action, Key key) {
    if ((action == KeyAction::Deliver || action == KeyAction::Text) && key.ch == 27) {
        end_asked_ = true;
        return true;
    }
    if (action == KeyAction::Pause) {
        pause();
        return true;
    }
    return false;
}

void RealtimeHost::pause() {
    if (paused_by_key()) return;
    note("Pause");
    hold(Hold::PauseKey);
}

void RealtimeHost::resume(std::string_view by) {
    if (!paused_by_key()) return;
    note("resumed by " + std::string(by));
    release(Hold::PauseKey);
}

void RealtimeHost::hold(Hold reason) {
    if (held(reason)) return;
    // The paused time never happens for the game: its clock, its counts and its tones go on where they were.
    if (!paused()) pacer_.begin_pause();
    holds_ |= static_cast<unsigned>(reason);
    pause_changed();
}

void RealtimeHost::release(Hold reason) {
    if (!held(reason)) return;
    holds_ &= ~static_cast<unsigned>(reason);
    if (!paused()) pacer_.end_pause();
    pause_changed();
}

std::int64_t RealtimeHost::key_moment_ns() const {
    const std::int64_t now = pacer_.now_ns();
    return now - now % key_grain_ns_;
}

std::int64_t RealtimeHost::on_key_grain(std::int64_t at_ns, std::int64_t low_ns, std::int64_t high_ns) const {
    const std::int64_t at = std::clamp(at_ns, low_ns, high_ns);
    if (at % key_grain_ns_ == 0) return at;
    // The grain's moment nearest after low, when there is one up to high; else the moment itself.
    const std::int64_t up = at + key_grain_ns_ - at % key_grain_ns_;
    const std::int64_t down = at - at % key_grain_ns_;
    if (down >= low_ns) return down;
    return up <= high_ns ? up : at;
}

void RealtimeHost::press_key(Key key) {
    if (!replaying_) pressed_.push_back(Pressed{key, false, key_moment_ns()});
}

void RealtimeHost::press_break() {
    if (!replaying_) pressed_.push_back(Pressed{Key{}, true, key_moment_ns()});
}

void RealtimeHost::note(std::string_view text) {
    if (recorder_ != nullptr) recorder_->note(scheduled_ns_, text);
}

void RealtimeHost::enter_pressed(std::int64_t at_ns) {
    scheduled_ns_ = at_ns;
    // Entering may silence the speaker, which reads the clock: the list is taken first.
    const std::vector<Pressed> keys = std::move(pressed_);
    pressed_.clear();
    for (const Pressed& key : keys) enter(ScriptEvent{at_ns, key.key, key.is_break});
}

void RealtimeHost::enter_replayed() {
    while (next_replay_ < replay_keys_.size() && replay_keys_[next_replay_].at_ns <= scheduled_ns_) {
        enter(replay_keys_[next_replay_++]);
    }
}

void RealtimeHost::enter(const ScriptEvent& key) {
    if (recorder_ != nullptr) {
        if (key.is_break) {
            recorder_->break_key(key.at_ns);
        } else {
            recorder_->key(key.at_ns, key.key);
        }
        if (!recorder_->ok()) recorder_.reset();  // its file told why (output_failed)
    }
    if (input_ == nullptr) return;
    if (key.is_break) {
        input_->break_pressed();
    } else {
        input_->key_pressed(key.key);
    }
}

WallClock RealtimeHost::wall_clock() {
    const WallClock& start = start_clock_;
    const std::int64_t start_cs =
        ((start.hours * 60LL + start.minutes) * 60 + start.seconds) * 100 + start.hundredths;
    const std::int64_t cs = (start_cs + scheduled_ns_ / kNsPerHundredth) % kHundredthsPerDay;
    return WallClock{static_cast<int>(cs / 360'000), static_cast<int>(cs / 6000 % 60),
                     static_cast<int>(cs / 100 % 60), static_cast<int>(cs % 100)};
}

void RealtimeHost::tone_scheduled(std::int64_t start_ns, std::int64_t end_ns, int, std::uint16_t divisor,
                                  int) {
    if (sound_on()) synth_.add_tone(start_ns, end_ns, divisor);
}

void RealtimeHost::tones_silenced(std::int64_t at_ns) {
    if (sound_on()) synth_.silence_from(at_ns);
}

void RealtimeHost::key_taken(Key, std::int64_t) {}

void RealtimeHost::present_screen() {
    if (screen_ == nullptr) return;
    pacer_.presented(screen_->version(), Clock::now());
    present(*screen_);
    // The next picture a whole refresh interval after this one was finished.
    pacer_.presented(screen_->version(), Clock::now());
}

void RealtimeHost::present_if_due() {
    if (screen_ != nullptr && pacer_.present_due(screen_->version(), Clock::now())) present_screen();
}

void RealtimeHost::poll_events() {
    take_events();
    next_poll_at_ = Clock::now() + kEventPollInterval;
}

void RealtimeHost::block_for_events(std::chrono::milliseconds timeout) {
    wait_for_events(std::max(timeout, std::chrono::milliseconds(1)));
    next_poll_at_ = Clock::now() + kEventPollInterval;
}

}  // namespace warptrail
