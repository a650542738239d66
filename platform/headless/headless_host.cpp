// SPDX-License-Identifier: MIT
#include "platform/headless/headless_host.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <utility>

#include "platform/core/pc_keys.h"
#include "platform/core/picture.h"
#include "platform/core/stop_signal.h"
#include "platform/headless/printable.h"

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
    // Every output is looked at before any is opened: one that cannot be written is reported, and then none
    // is made, emptied or replaced, and outputs_ok() keeps the run from starting. A regular file there is
    // locked for the run.
    const std::pair<const char*, std::string*> pictures[] = {
        {"screenshot", &config_.screenshot_path},
        {"pixels", &config_.pixels_path},
        {"screen text", &config_.text_path},
        {"animation", &config_.animation_path},
    };
    for (const auto& [what, path] : pictures) {
        if (path->empty()) continue;
        if (const std::string why = claims_.emplace_back().claim(*path, OutputFile::Kind::Replace);
            !why.empty()) {
            report_failure(what, *path, why);
            path->clear();
        }
    }
    if (!config_.trace_path.empty()) {
        if (const std::string why =
                claims_.emplace_back().claim(config_.trace_path, OutputFile::Kind::Stream);
            !why.empty()) {
            report_failure("trace", config_.trace_path, why);
        }
    }
    if (!outputs_ok_) return;
    if (!config_.animation_path.empty() && !animation_.open(config_.animation_path)) {
        report_failure("animation", config_.animation_path, animation_.reason());
        animation_told_ = true;
    } else if (!config_.trace_path.empty() &&
               !trace_file_.open(config_.trace_path, OutputFile::Kind::Stream)) {
        if (!trace_file_.interrupted()) report_failure("trace", config_.trace_path, trace_file_.reason());
        outputs_ok_ = false;
        trace_told_ = true;
    }
}

std::string output_failure(const char* what, const std::string& path, const std::string& reason) {
    return "warptrail: cannot write the " + std::string(what) + " to '" + printable(path) + "': " + reason;
}

void HeadlessHost::report_failure(const char* what, const std::string& path, const std::string& reason) {
    std::cerr << output_failure(what, path, reason) << "\n";
    outputs_ok_ = false;
}

void HeadlessHost::show_screen() {
    if (screen_ == nullptr || !animation_.is_open()) return;
    if (now_ns_ < config_.animation_from_ns ||
        (config_.animation_until_ns && now_ns_ > *config_.animation_until_ns))
        return;
    animation_shown_ = true;
    animation_.show(*screen_, now_ns_);
    // A write that failed is told at once, not only when the run is over.
    if (!animation_.is_open() && !animation_told_) {
        report_failure("animation", config_.animation_path, animation_.reason());
        animation_told_ = true;
    }
}

void HeadlessHost::connect(InputSink& input, const Screen& screen) {
    input_ = &input;
    screen_ = &screen;
    show_screen();  // the animation starts with the run
}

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
    show_screen();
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
    show_screen();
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

void HeadlessHost::tone_scheduled(std::int64_t start_ns, std::int64_t, int freq_hz, std::uint16_t,
                                  int fast_ticks) {
    if (!tracing()) return;
    record(std::to_string(start_ns) + " tone " + std::to_string(freq_hz) + " " + std::to_string(fast_ticks));
}

void HeadlessHost::tones_silenced(std::int64_t at_ns) {
    if (!tracing()) return;
    record(std::to_string(at_ns) + " silence");
}

void HeadlessHost::key_taken(Key key, std::int64_t at_ns) {
    if (!tracing()) return;
    record(std::to_string(at_ns) + " key " + script_key(key));
}

// A long run makes a trace line for every tone. The file gets them as they come, so memory stays flat and a
// run cut short leaves its trace so far; only tests keep them in memory as well.
void HeadlessHost::record(std::string line) {
    if (trace_file_.is_open() && !trace_told_) {
        line += '\n';
        if (!trace_file_.write(line)) {
            report_failure("trace", config_.trace_path, trace_file_.reason());
            trace_told_ = true;
        }
        line.pop_back();
    }
    if (config_.keep_trace) trace_.push_back(std::move(line));
}

void HeadlessHost::finish(const ProgramEnd& end) {
    if (tracing()) record(std::to_string(now_ns_) + " end " + to_string(end.reason));

    const bool wants_screen =
        !config_.screenshot_path.empty() || !config_.pixels_path.empty() || !config_.text_path.empty();
    if (wants_screen && screen_ == nullptr) {
        std::cerr << "warptrail: no screen to save: the run never started\n";
        outputs_ok_ = false;
    } else {
        std::string why;
        if (!config_.screenshot_path.empty() && !write_png(config_.screenshot_path, render(*screen_), &why)) {
            report_failure("screenshot", config_.screenshot_path, why);
        }
        if (!config_.pixels_path.empty() && !write_pgm(config_.pixels_path, *screen_, &why)) {
            report_failure("pixels", config_.pixels_path, why);
        }
        if (!config_.text_path.empty()) {
            std::string text;
            for (const std::string& row : text_rows(*screen_)) text += row + '\n';
            OutputFile file;
            if (!file.open(config_.text_path, OutputFile::Kind::Replace) || !file.write(text) ||
                !file.finish()) {
                report_failure("screen text", config_.text_path, file.reason());
            }
        }
    }
    if (animation_.is_open()) {
        show_screen();
        // A part that no picture fell in (a wait spanned it) shows the screen as the run ends.
        const bool none_shown = !animation_shown_;
        if (none_shown && screen_ != nullptr) animation_.show(*screen_, now_ns_);
        const std::int64_t end_ns = !none_shown && config_.animation_until_ns
                                        ? std::min(now_ns_, *config_.animation_until_ns)
                                        : now_ns_;
        if (!animation_told_ && !animation_.finish(end_ns))
            report_failure("animation", config_.animation_path, animation_.reason());
    }
    if (trace_file_.is_open() && !trace_file_.finish() && !trace_told_) {
        report_failure("trace", config_.trace_path, trace_file_.reason());
    }
}

}  // namespace warptrail
