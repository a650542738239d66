// SPDX-License-Identifier: MIT
#include "backends/headless/headless_host.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "pc/stop_signal.h"

namespace warptrail {

namespace {

constexpr std::int64_t kNsPerHundredth = 10'000'000;
constexpr std::int64_t kHundredthsPerDay = 24LL * 60 * 60 * 100;

}  // namespace

HeadlessHost::HeadlessHost(HeadlessConfig config, std::vector<ScriptEvent> script)
    : config_(std::move(config)), script_(std::move(script)) {
    // Keys of the same time keep their order.
    std::stable_sort(script_.begin(), script_.end(),
                     [](const ScriptEvent& a, const ScriptEvent& b) { return a.at_ns < b.at_ns; });
}

void HeadlessHost::connect(InputSink& input, const Screen&) { input_ = &input; }

std::int64_t HeadlessHost::now_ns() { return now_ns_; }

void HeadlessHost::begin_operation() {
    if (stop_signal() != 0) throw ProgramEnd{EndReason::Signal, ""};
    if (config_.stop_at_ns && now_ns_ >= *config_.stop_at_ns) throw ProgramEnd{EndReason::Stop, ""};
    if (config_.script_end && now_ns_ > config_.script_end->at_ns) end_at_limit();
    deliver_due_events();
}

std::optional<std::int64_t> HeadlessHost::limit_ns() const {
    std::optional<std::int64_t> limit = config_.stop_at_ns;
    if (config_.script_end && (!limit || config_.script_end->at_ns < *limit))
        limit = config_.script_end->at_ns;
    return limit;
}

void HeadlessHost::end_at_limit() {
    const bool stop_first =
        config_.stop_at_ns && (!config_.script_end || *config_.stop_at_ns <= config_.script_end->at_ns);
    now_ns_ = std::max(now_ns_, *limit_ns());
    throw ProgramEnd{stop_first ? EndReason::Stop : config_.script_end->replay_reason(), ""};
}

void HeadlessHost::deliver_due_events() {
    for (; next_event_ < script_.size() && script_[next_event_].at_ns <= now_ns_; ++next_event_) {
        if (input_ == nullptr) continue;
        const ScriptEvent& event = script_[next_event_];
        if (event.is_break) {
            input_->break_pressed();
        } else {
            input_->key_pressed(event.key);
        }
    }
}

void HeadlessHost::wait_until(std::int64_t deadline_ns) {
    // An event inside the wait happens at its own time, as a key press would on the PC: the wait ends there,
    // so a tone call looks at a Ctrl-Break at once instead of after its wait.
    const std::optional<std::int64_t> limit = limit_ns();
    if (next_event_ < script_.size() && script_[next_event_].at_ns <= deadline_ns &&
        (!limit || script_[next_event_].at_ns <= *limit)) {
        now_ns_ = std::max(now_ns_, script_[next_event_].at_ns);
        deliver_due_events();
        return;
    }
    // The run ends the moment it would pass the stop time, even deep inside an operation that waits again
    // and again (the line editor sounding a warning for each key of a burst).
    if (limit && deadline_ns > *limit) end_at_limit();
    now_ns_ = std::max(now_ns_, deadline_ns);
}

void HeadlessHost::wait_for_input() {
    // A recording that says where it ends plays to there, keys or none.
    if (next_event_ == script_.size() && !config_.script_end) throw ProgramEnd{EndReason::Script, ""};
    std::int64_t wake_ns =
        next_event_ < script_.size() ? script_[next_event_].at_ns : std::numeric_limits<std::int64_t>::max();
    // The stop time comes first when it is earlier: the next operation then ends the run.
    if (config_.stop_at_ns) wake_ns = std::min(wake_ns, *config_.stop_at_ns);
    wait_until(wake_ns);
}

WallClock HeadlessHost::wall_clock() {
    const WallClock& start = config_.clock;
    const std::int64_t start_cs =
        ((start.hours * 60LL + start.minutes) * 60 + start.seconds) * 100 + start.hundredths;
    const std::int64_t cs = (start_cs + now_ns_ / kNsPerHundredth) % kHundredthsPerDay;
    return WallClock{static_cast<int>(cs / 360'000), static_cast<int>(cs / 6000 % 60),
                     static_cast<int>(cs / 100 % 60), static_cast<int>(cs % 100)};
}

std::int64_t HeadlessHost::count_ns() const { return config_.count_ns; }

std::int64_t HeadlessHost::quiet_until_ns() {
    // A stop asked for by a signal is looked at by the next operation that begins the slow way.
    std::int64_t until =
        next_event_ < script_.size() ? script_[next_event_].at_ns : std::numeric_limits<std::int64_t>::max();
    if (config_.stop_at_ns) until = std::min(until, *config_.stop_at_ns);
    // A wait may end at the recording's end itself; only one past it ends the run.
    if (config_.script_end) until = std::min(until, config_.script_end->at_ns + 1);
    return until;
}

}  // namespace warptrail
