// SPDX-License-Identifier: MIT
#include "app/outputs_relay.h"

#include <iostream>
#include <utility>

#include "platform/core/pc_keys.h"
#include "platform/core/picture.h"
#include "platform/headless/headless_host.h"
#include "platform/headless/printable.h"

namespace warptrail {

// Sits between the game and a real-time host, turning tones, silences, taken keys and the end into
// trace lines stamped in nanoseconds before passing each call on. Output paths are tried in the
// constructor, so a bad one is known before play. Failures meet in report_failure(), which clears
// outputs_ok_ for good, while trace_told_ keeps a broken trace from being reported twice.
void tell(const OutputReport& report, const std::string& message) {
    if (report) {
        report(message);
    } else {
        std::cerr << message << "\n";
    }
}

OutputsRelay::OutputsRelay(std::unique_ptr<Host> inner, std::string trace_path, std::string screenshot_path,
                           OutputReport report)
    : HostRelay(*inner),
      inner_(std::move(inner)),
      trace_path_(std::move(trace_path)),
      screenshot_path_(std::move(screenshot_path)),
      report_(std::move(report)) {
    // The picture is written only in finish(), so its path is tried here. Clearing a bad path
    // keeps finish() from trying it and reporting it again.
    if (!screenshot_path_.empty()) {
        if (const std::string why = check_output_path(screenshot_path_); !why.empty()) {
            report_failure("screenshot", screenshot_path_, why);
            screenshot_path_.clear();
        }
    }
    // Skipped after a screenshot failure, so a run that will not start leaves the trace file
    // unopened. trace_told_ is set even on an interruption, which keeps trace() and finish()
    // quiet.
    if (outputs_ok_ && !trace_path_.empty() && !trace_file_.open(trace_path_, OutputFile::Kind::Lines)) {
        trace_told_ = true;
        if (trace_file_.interrupted()) {
            outputs_ok_ = false;  // the program stops: no message
        } else {
            report_failure("trace", trace_path_, trace_file_.reason());
        }
    }
}

void OutputsRelay::report_failure(const char* what, const std::string& path, const std::string& reason) {
    tell(report_, output_failure(what, path, reason));
    outputs_ok_ = false;
}

void OutputsRelay::connect(InputSink& input, const Screen& screen) {
    // Only the address is kept, so the screen must live until finish() has drawn it.
    screen_ = &screen;
    HostRelay::connect(input, screen);
}

void OutputsRelay::trace(const std::string& line) {
    if (!trace_file_.is_open() || trace_told_) return;
    if (!trace_file_.write(line + '\n')) {
        trace_told_ = true;
        report_failure("trace", trace_path_, trace_file_.reason());
    }
}

void OutputsRelay::tone_scheduled(std::int64_t start_ns, std::int64_t end_ns, int freq_hz,
                                  std::uint16_t divisor, int fast_ticks) {
    // A 30000 Hz tone starting at 5000000 ns with 0 fast ticks gives "5000000 tone 30000 0".
    trace(std::to_string(start_ns) + " tone " + std::to_string(freq_hz) + " " + std::to_string(fast_ticks));
    HostRelay::tone_scheduled(start_ns, end_ns, freq_hz, divisor, fast_ticks);
}

void OutputsRelay::tones_silenced(std::int64_t at_ns) {
    trace(std::to_string(at_ns) + " silence");
    HostRelay::tones_silenced(at_ns);
}

void OutputsRelay::key_taken(Key key, std::int64_t at_ns) {
    trace(std::to_string(at_ns) + " key " + script_key(key));
    HostRelay::key_taken(key, at_ns);
}

void OutputsRelay::finish(const ProgramEnd& end) {
    trace(std::to_string(now_ns()) + " end " + to_string(end.reason));
    // Finishing the file can fail even after each line was accepted; a failure already told is not
    // repeated.
    if (trace_file_.is_open() && !trace_file_.finish() && !trace_told_)
        report_failure("trace", trace_path_, trace_file_.reason());
    if (!screenshot_path_.empty()) {
        std::string why;
        if (screen_ == nullptr) {
            report_failure("screenshot", screenshot_path_, "the run never started");
        } else if (!write_png(screenshot_path_, render(*screen_), &why)) {
            report_failure("screenshot", screenshot_path_, why);
        }
    }
    HostRelay::finish(end);
}

}  // namespace warptrail
