// SPDX-License-Identifier: MIT
// The headless backend: no window, no terminal, no sound, and a virtual clock that only counts, tone waits
// and idle jumps advance. Keys come from a script; every run with the same script is the same run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/core/animation.h"
#include "platform/core/host.h"
#include "platform/core/output_file.h"
#include "platform/script/script.h"

namespace warptrail {

struct HeadlessConfig {
    std::int64_t count_ns = 1'000'000;  // one count of the counted delay
    WallClock clock{12, 0, 0, 0};       // time of day at virtual time 0
    // --stop-at: the run ends (EndReason::Stop) as the first operation at or after it begins, or as a wait
    // would take the clock past it (the clock stops there).
    std::optional<std::int64_t> stop_at_ns;
    // A format-2 recording's end: the run ends at the first look at the clock strictly after it (inside a
    // wait too, the clock stopping there), with script_end->replay_reason(). When it comes first, the keys
    // used up no longer end the run (EndReason::Script).
    std::optional<ScriptEnd> script_end;
    int format = kScriptFormat;   // the game rules the run plays by (1 or 2): ScriptFile::rules_format()
    std::string screenshot_path;  // PNG of the screen as shown, at the end of the run
    std::string pixels_path;      // PGM of the colour numbers
    std::string text_path;        // the 25 text rows
    std::string trace_path;       // tones, silences, keys taken, the end; written as the run goes
    std::string animation_path;   // animated GIF of the run, each picture for its virtual time
    // The part of the run the animation shows: from the first picture at or after animation_from_ns, to
    // animation_until_ns (the run's end when none). The run itself plays whole.
    std::int64_t animation_from_ns = 0;
    std::optional<std::int64_t> animation_until_ns;
    bool keep_trace = true;  // keep the trace lines in memory too, for trace()
};

// "warptrail: cannot write the trace to 'F': REASON", the one wording of every output that fails; `what`
// names the output ("recording", "screen text"), the path is shown printable.
std::string output_failure(const char* what, const std::string& path, const std::string& reason);

class HeadlessHost final : public Host {
  public:
    // Checks that every output can be written (and locks those that are regular files), then opens the trace
    // and the animation; what cannot be written is reported on stderr at once and outputs_ok() is false, so a
    // long run need not start in vain, and then no file is made, emptied or replaced. A write that fails
    // during the run is reported on stderr as it fails.
    HeadlessHost(HeadlessConfig config, std::vector<ScriptEvent> script);

    void connect(InputSink& input, const Screen& screen) override;
    std::int64_t now_ns() override;
    // Also ends the run (EndReason::Signal) once SIGINT or SIGTERM asked for it (stop_signal.h).
    void begin_operation() override;
    // Returns early, at its time, when a scripted event falls inside the wait, and delivers it. Ends the run
    // with the clock at the stop time or the recording's end when the deadline lies past it.
    void wait_until(std::int64_t deadline_ns) override;
    void wait_for_input() override;
    WallClock wall_clock() override;
    std::int64_t count_ns() const override;
    // The next scripted event, the stop time or just after the recording's end, whichever is first.
    std::int64_t quiet_until_ns() override;
    void tone_scheduled(std::int64_t start_ns, std::int64_t end_ns, int freq_hz, std::uint16_t divisor,
                        int fast_ticks) override;
    void tones_silenced(std::int64_t at_ns) override;
    void key_taken(Key key, std::int64_t at_ns) override;
    void finish(const ProgramEnd& end) override;
    bool outputs_ok() const override { return outputs_ok_; }

    // The trace lines so far ("<ns> tone <hz> <fast ticks>", "<ns> key Up", ...), without line ends; empty
    // unless keep_trace.
    const std::vector<std::string>& trace() const { return trace_; }

  private:
    bool tracing() const { return config_.keep_trace || trace_file_.is_open(); }
    void record(std::string line);
    void deliver_due_events();
    // The latest moment the clock may reach (the stop time, the recording's end), and the end there.
    std::optional<std::int64_t> limit_ns() const;
    [[noreturn]] void end_at_limit();
    // The screen as shown now, before the clock moves on.
    void show_screen();
    void report_failure(const char* what, const std::string& path, const std::string& reason);

    HeadlessConfig config_;
    std::vector<ScriptEvent> script_;
    std::size_t next_event_ = 0;
    std::int64_t now_ns_ = 0;
    InputSink* input_ = nullptr;
    const Screen* screen_ = nullptr;
    std::vector<std::string> trace_;
    std::vector<OutputClaim> claims_;  // the outputs locked for the run
    OutputFile trace_file_;
    GifAnimation animation_;
    bool outputs_ok_ = true;
    bool trace_told_ = false;  // a failure of the trace or the animation is told once, when it happens
    bool animation_told_ = false;
    bool animation_shown_ = false;  // a picture fell inside the animation's part of the run
};

}  // namespace warptrail
