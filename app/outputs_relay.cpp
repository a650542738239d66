// SPDX-License-Identifier: MIT
#include "app/outputs_relay.h"

#include <iostream>
#include <utility>

#include "pc/picture.h"
#include "pc/trace_line.h"

namespace warptrail {

// Writes a run's trace as it goes and its screen at the end, through relays around the backend
// that do their own part of a call and then let HostRelay pass it on. A failure is told through
// the report, or on stderr when that is empty, and turns outputs_ok() false. run_program asks that
// before the game and again after finish, and gives kExitOutput if it is false.
void tell(const OutputReport& report, const std::string& message) {
    if (report) {
        report(message);
    } else {
        std::cerr << message << "\n";
    }
}

// The base is initialised before the members, so *inner is read while the pointer still holds the
// host; moving the pointer into inner_ leaves the host where it is.
TraceRelay::TraceRelay(std::unique_ptr<Host> inner, std::string path, OutputFile::Kind kind,
                       OutputReport report)
    : HostRelay(*inner), inner_(std::move(inner)), path_(std::move(path)), report_(std::move(report)) {
    if (!file_.open(path_, kind)) {
        told_ = true;
        outputs_ok_ = false;
        // Stopped while waiting for a FIFO's reader: the program ends, no message.
        if (!file_.interrupted()) tell(report_, output_failure("trace", path_, file_.reason()));
    }
}

TraceRelay::TraceRelay(std::unique_ptr<Host> inner)
    : HostRelay(*inner), inner_(std::move(inner)), in_memory_(true) {}

// Setting told_ also makes write() drop every later line, so one failure gives one message.
void TraceRelay::report_failure() {
    told_ = true;
    outputs_ok_ = false;
    tell(report_, output_failure("trace", path_, file_.reason()));
}

// A long run makes a line for every tone: the file gets them as they come, so memory stays flat.
void TraceRelay::write(std::string line) {
    if (in_memory_) {
        lines_.push_back(std::move(line));
        return;
    }
    if (!file_.is_open() || told_) return;
    line += '\n';
    if (!file_.write(line)) report_failure();
}

void TraceRelay::tone_scheduled(std::int64_t start_ns, std::int64_t end_ns, int freq_hz,
                                std::uint16_t divisor, int fast_ticks) {
    write(trace_tone_line(start_ns, freq_hz, fast_ticks));
    HostRelay::tone_scheduled(start_ns, end_ns, freq_hz, divisor, fast_ticks);
}

void TraceRelay::tones_silenced(std::int64_t at_ns) {
    write(trace_silence_line(at_ns));
    HostRelay::tones_silenced(at_ns);
}

void TraceRelay::key_taken(Key key, std::int64_t at_ns) {
    write(trace_key_line(key, at_ns));
    HostRelay::key_taken(key, at_ns);
}

void TraceRelay::finish(const ProgramEnd& end) {
    write(trace_end_line(now_ns(), end.reason));
    // finish() stands before the told_ test, so the file is finished even after a failed write,
    // but a second failure is not told again.
    if (file_.is_open() && !file_.finish() && !told_) report_failure();
    HostRelay::finish(end);
}

ScreenRelay::ScreenRelay(std::unique_ptr<Host> inner, std::string_view what, std::string path, Writer writer,
                         OutputReport report)
    : HostRelay(*inner),
      inner_(std::move(inner)),
      what_(what),
      path_(std::move(path)),
      writer_(writer),
      report_(std::move(report)) {
    // Only a check, as the file is opened in finish(). A path refused here makes finish() skip the
    // writer.
    if (const std::string why = check_output_path(path_); !why.empty()) report_failure(why);
}

void ScreenRelay::report_failure(const std::string& reason) {
    tell(report_, output_failure(what_, path_, reason));
    outputs_ok_ = false;
}

void ScreenRelay::connect(InputSink& input, const Screen& screen) {
    // A pointer, not a copy, so the picture is of the screen at the end; the screen must outlive
    // finish().
    screen_ = &screen;
    HostRelay::connect(input, screen);
}

void ScreenRelay::finish(const ProgramEnd& end) {
    if (outputs_ok_) {
        std::string why;
        if (screen_ == nullptr) {
            report_failure("the run never started");
        } else if (!writer_(path_, *screen_, &why)) {
            report_failure(why);
        }
    }
    HostRelay::finish(end);
}

bool write_screen_text(const std::string& path, const Screen& screen, std::string* why) {
    std::string text;
    for (const std::string& row : text_rows(screen)) text += row + '\n';
    OutputFile file;
    // Stops at the first step that fails, so the reason is that step's.
    if (file.open(path, OutputFile::Kind::Replace) && file.write(text) && file.finish()) return true;
    if (why != nullptr) *why = file.reason();
    return false;
}

}  // namespace warptrail
