// SPDX-License-Identifier: MIT
#include "backends/realtime/schedule.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace warptrail {

void Schedule::replay(std::vector<ScriptEvent> keys, std::optional<ScriptEnd> end) {
    replay_keys_ = std::move(keys);
    replay_end_ = end;
    next_replay_ = 0;
    replaying_ = true;
    pressed_.clear();
}

void Schedule::press(Key key, bool is_break, std::int64_t seen_ns) {
    if (!replaying_) pressed_.push_back(Pressed{key, is_break, seen_ns - seen_ns % key_grain_ns_});
}

void Schedule::ask_end(EndReason reason, std::int64_t seen_ns) {
    if (!end_) end_ = Asked{reason, seen_ns};
}

void Schedule::at_operation() {
    if (replaying_) enter_replayed();
}

Schedule::Step Schedule::wait_look(std::int64_t deadline_ns, std::int64_t clock_ns) {
    if (end_) {
        // Not at the deadline itself: a replay reaching the deadline would go on to the next operation.
        now_ns_ = std::clamp(end_->seen_ns, now_ns_, std::max(now_ns_, deadline_ns - 1));
        return Step{Step::Kind::End, 0, end_->reason};
    }
    // Never at or before the moment the schedule has reached (operations there may have run since).
    if (!pressed_.empty()) {
        enter_pressed(on_key_grain(pressed_.front().seen_ns, now_ns_ + 1, deadline_ns));
        return Step{};
    }
    std::int64_t target_ns = deadline_ns;
    const bool key_due =
        replaying_ && next_replay_ < replay_keys_.size() && replay_keys_[next_replay_].at_ns <= deadline_ns;
    if (key_due) target_ns = std::max(replay_keys_[next_replay_].at_ns, now_ns_);
    // The film's end inside the wait: the clock stops there, as a headless run's does.
    const bool film_over = replaying_ && !key_due && replay_end_ && replay_end_->at_ns < deadline_ns;
    if (film_over) target_ns = std::max(replay_end_->at_ns, now_ns_);
    if (clock_ns < target_ns) return Step{Step::Kind::Sleep, target_ns, EndReason::Normal};
    now_ns_ = target_ns;
    if (key_due) enter_replayed();
    if (film_over) return Step{Step::Kind::End, 0, replay_end_->replay_reason()};
    return Step{};
}

Schedule::Step Schedule::input_look(std::int64_t clock_ns) {
    if (end_) {
        now_ns_ = std::max(now_ns_, end_->seen_ns);
        return Step{Step::Kind::End, 0, end_->reason};
    }
    if (replaying_) {
        // The recording used up: the film is over, where a headless run of it would end (at its end line).
        const bool keys_left = next_replay_ < replay_keys_.size();
        if (!keys_left && !replay_end_) return Step{Step::Kind::End, 0, EndReason::Script};
        const std::int64_t at_ns =
            std::max(keys_left ? replay_keys_[next_replay_].at_ns : replay_end_->at_ns, now_ns_);
        if (clock_ns < at_ns) return Step{Step::Kind::Sleep, at_ns, EndReason::Normal};
        now_ns_ = at_ns;
        if (!keys_left) return Step{Step::Kind::End, 0, replay_end_->replay_reason()};
        enter_replayed();
        return Step{};
    }
    // Nothing else moves the schedule while the game only waits for a key: it jumps to the key, just after
    // the moment it stands at.
    if (pressed_.empty()) return Step{Step::Kind::Sleep, now_ns_, EndReason::Normal};
    enter_pressed(
        on_key_grain(pressed_.front().seen_ns, now_ns_ + 1, std::numeric_limits<std::int64_t>::max()));
    return Step{};
}

std::vector<ScriptEvent> Schedule::entering() { return std::exchange(entering_, {}); }

void Schedule::enter_pressed(std::int64_t at_ns) {
    now_ns_ = at_ns;
    for (const Pressed& key : pressed_) entering_.push_back(ScriptEvent{at_ns, key.key, key.is_break});
    pressed_.clear();
}

void Schedule::enter_replayed() {
    while (next_replay_ < replay_keys_.size() && replay_keys_[next_replay_].at_ns <= now_ns_)
        entering_.push_back(replay_keys_[next_replay_++]);
}

std::int64_t Schedule::on_key_grain(std::int64_t at_ns, std::int64_t low_ns, std::int64_t high_ns) const {
    const std::int64_t at = std::clamp(at_ns, low_ns, high_ns);
    if (at % key_grain_ns_ == 0) return at;
    // The grain's moment nearest after low, when there is one up to high; else the moment itself.
    const std::int64_t up = at + key_grain_ns_ - at % key_grain_ns_;
    const std::int64_t down = at - at % key_grain_ns_;
    if (down >= low_ns) return down;
    return up <= high_ns ? up : at;
}

}  // namespace warptrail
