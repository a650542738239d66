#include "platform/realtime/realtime_host.h"

#include <algorithm>
#include <ctime>
#include <thread>

#include "platform/core/screen.h"
#include "platform/core/stop_signal.h"

namespace warptrail {

using namespace std::chrono_literals;

RealtimeHost::RealtimeHost(std::int64_t count_ns) : count_ns_(count_ns) {}

void RealtimeHost::CountedInput::key_pressed(Key key) {
    ++count;
    target->key_pressed(key);
}

void RealtimeHost::CountedInput::break_pressed() {
    ++count;
    target->break_pressed();
}

void RealtimeHost::end_if_stop_requested() {
    if (stop_signal() != 0) throw ProgramEnd{EndReason::Signal, ""};
}

void RealtimeHost::connect(InputSink& input, const Screen& screen) {
    input_ = &input;
    counted_input_.target = &input;
    screen_ = &screen;
    pacer_.force_present();
}

std::uint64_t RealtimeHost::screen_version() const { return screen_ != nullptr ? screen_->version() : 0; }

void RealtimeHost::begin_operation() {
    end_if_stop_requested();
    if (Clock::now() >= next_poll_at_) poll_events();
    present_if_due();
}

void RealtimeHost::wait_until(std::int64_t deadline_ns) {
    const std::uint64_t input_before = counted_input_.count;
    for (;;) {
        end_if_stop_requested();
        if (Clock::now() >= next_poll_at_) poll_events();
        // A Break must not be slept through: the caller looks at the flag now, then waits on.
        if (counted_input_.count != input_before) return;
        present_if_due();
        const Clock::time_point now = Clock::now();
        const Clock::time_point deadline = pacer_.steady_at(deadline_ns, now);
        if (now >= deadline) return;
        const Clock::time_point wake =
            screen_ != nullptr ? pacer_.wake_at(deadline, screen_version(), now) : deadline;
        if (wake - now > kPreciseSleepBelow) {
            // Whole milliseconds on the events, stopping a little early; the rest is one precise sleep.
            block_for_events(std::chrono::duration_cast<std::chrono::milliseconds>(wake - now - 1ms));
        } else {
            sleep_until(wake);
        }
    }
}

void RealtimeHost::wait_for_input() {
    poll_events();
    present_if_due();
    const std::chrono::milliseconds longest = idle_input_wait();
    const std::chrono::milliseconds timeout =
        screen_ != nullptr ? pacer_.input_wait(longest, screen_version(), Clock::now()) : longest;
    block_for_events(timeout);
    present_if_due();
}

WallClock RealtimeHost::wall_clock() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return WallClock{local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), static_cast<int>(ms / 10)};
}

void RealtimeHost::tone_scheduled(std::int64_t start_ns, std::int64_t end_ns, int, std::uint16_t divisor,
                                  int) {
    if (sound_on()) synth_.add_tone(start_ns, end_ns, divisor);
}

void RealtimeHost::tones_silenced(std::int64_t at_ns) {
    if (sound_on()) synth_.silence_from(at_ns);
}

void RealtimeHost::key_taken(Key, std::int64_t) {}

void RealtimeHost::sleep_until(Clock::time_point at) { std::this_thread::sleep_until(at); }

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
