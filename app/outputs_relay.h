// SPDX-License-Identifier: MIT
// The trace and the pictures of the screen at the end, for any backend: the same lines and pictures whether
// the run is headless or played in real time, so a recorded game and its headless replay can be compared
// file for file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/outputs.h"
#include "pc/host_relay.h"
#include "pc/output_file.h"

namespace warptrail {

// --trace: the tones, silences, keys taken and the end (pc/trace_line.h), written as the run goes
// so that a run cut short keeps its trace so far.
class TraceRelay final : public HostRelay {
  public:
    // Owns `inner` and passes every call on to it. The file is opened now as `kind` writes it (Stream, or
    // Lines where a watcher reads it as the game is played); one that cannot be is told through `report`,
    // and outputs_ok() is then false: the run does not start.
    TraceRelay(std::unique_ptr<Host> inner, std::string path, OutputFile::Kind kind,
               OutputReport report = {});
    // Keeps the lines in memory instead, for lines() (tests).
    explicit TraceRelay(std::unique_ptr<Host> inner);

    // The lines so far, without line ends; empty unless kept in memory.
    const std::vector<std::string>& lines() const { return lines_; }

    // Only watches: the inner host's promise of a quiet clock holds through it.
    std::int64_t quiet_until_ns() override { return inner_->quiet_until_ns(); }
    void tone_scheduled(std::int64_t start_ns, std::int64_t end_ns, int freq_hz, std::uint16_t divisor,
                        int fast_ticks) override;
    void tones_silenced(std::int64_t at_ns) override;
    void key_taken(Key key, std::int64_t at_ns) override;
    // The end line first, then the backend's own end (which may wait for a key).
    void finish(const ProgramEnd& end) override;
    bool outputs_ok() const override { return outputs_ok_ && HostRelay::outputs_ok(); }

  private:
    void write(std::string line);
    void report_failure();

    std::unique_ptr<Host> inner_;
    std::string path_;
    OutputReport report_;
    OutputFile file_;
    bool in_memory_ = false;
    std::vector<std::string> lines_;
    bool outputs_ok_ = true;
    bool told_ = false;  // the failure is told once, as it happens
};

// --screenshot, --pixels and --text: the screen as the run leaves it, written as the run ends.
class ScreenRelay final : public HostRelay {
  public:
    // How the screen becomes the file: false, with the reason in `why`, when it cannot be written.
    using Writer = bool (*)(const std::string& path, const Screen& screen, std::string* why);

    // Owns `inner` and passes every call on to it. The path is looked at now (a missing directory, a
    // directory there): one that cannot be written is told through `report`, and outputs_ok() is false.
    ScreenRelay(std::unique_ptr<Host> inner, std::string_view what, std::string path, Writer writer,
                OutputReport report = {});

    std::int64_t quiet_until_ns() override { return inner_->quiet_until_ns(); }
    void connect(InputSink& input, const Screen& screen) override;
    // The file first, then the backend's own end.
    void finish(const ProgramEnd& end) override;
    bool outputs_ok() const override { return outputs_ok_ && HostRelay::outputs_ok(); }

  private:
    void report_failure(const std::string& reason);

    std::unique_ptr<Host> inner_;
    std::string_view what_;
    std::string path_;
    Writer writer_ = nullptr;
    OutputReport report_;
    const Screen* screen_ = nullptr;
    bool outputs_ok_ = true;
};

// The 25 text rows of the screen, a line each (--text).
bool write_screen_text(const std::string& path, const Screen& screen, std::string* why);

}  // namespace warptrail
