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

#include "platform/core/host.h"

namespace warptrail {

struct HeadlessConfig {
    std::int64_t count_ns = 1'000'000;       // one count of the counted delay
    WallClock clock{12, 0, 0, 0};            // time of day at virtual time 0
    std::optional<std::int64_t> stop_at_ns;  // end the run as the first operation at or after it begins
    std::string screenshot_path;             // PNG of the screen as shown, at the end of the run
    std::string pixels_path;                 // PGM of the colour numbers
    std::string text_path;                   // the 25 text rows
    std::string trace_path;                  // tones, silences, keys taken, the end
    bool keep_trace = true;                  // false: no trace lines are made (nobody reads them)
};

// One scripted key: it enters the keyboard buffer (or sets the break flag) as the first platform operation
// at or after at_ns begins.
struct ScriptEvent {
    std::int64_t at_ns = 0;
    Key key;
    bool is_break = false;
    friend bool operator==(const ScriptEvent&, const ScriptEvent&) = default;
};

struct ScriptError {
    int line = 0;
    int column = 0;
    std::string message;
};

// "TIME KEY..." lines (docs/time-model.md gives the format). Errors name the first bad line and column.
std::variant<std::vector<ScriptEvent>, ScriptError> parse_script(std::string_view text);

// Milliseconds as scripts and --stop-at write them ("1500", "1500.25", at most 6 decimals), in nanoseconds;
// nothing when the text is not such a number or is beyond any sensible run.
std::optional<std::int64_t> parse_milliseconds(std::string_view text);

class HeadlessHost final : public Host {
  public:
    HeadlessHost(HeadlessConfig config, std::vector<ScriptEvent> script);

    void connect(InputSink& input, const Screen& screen) override;
    std::int64_t now_ns() override;
    void begin_operation() override;
    void wait_until(std::int64_t deadline_ns) override;
    void wait_for_input() override;
    WallClock wall_clock() override;
    std::int64_t count_ns() const override;
    void tone_scheduled(std::int64_t start_ns, std::int64_t end_ns, int freq_hz, std::uint16_t divisor,
                        int fast_ticks) override;
    void tones_silenced(std::int64_t at_ns) override;
    void key_taken(Key key, std::int64_t at_ns) override;
    void finish(const ProgramEnd& end) override;

    // The trace lines so far ("<ns> tone <hz> <fast ticks>", "<ns> key Up", ...), without line ends.
    const std::vector<std::string>& trace() const { return trace_; }

  private:
    void record(std::string line);

    HeadlessConfig config_;
    std::vector<ScriptEvent> script_;
    std::size_t next_event_ = 0;
    std::int64_t now_ns_ = 0;
    InputSink* input_ = nullptr;
    const Screen* screen_ = nullptr;
    std::vector<std::string> trace_;
};

// The name a trace gives a key: the script's name ("Up", "Enter", "F1"), else the character in double quotes,
// else "ext" and the scan code.
std::string trace_name(Key key);

}  // namespace warptrail
