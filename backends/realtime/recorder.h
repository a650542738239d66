// SPDX-License-Identifier: MIT
// Recording a game played in real time, and playing a recording back: the keys as a headless script, written
// line by line as the game goes, so `warptrail --headless --script FILE` repeats the run exactly
// (docs/time-model.md gives the rule that makes real-time keys repeatable).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backends/realtime/pc_key_table.h"
#include "formats/script/script.h"
#include "pc/errors.h"
#include "pc/host.h"

namespace warptrail {

// A replay's pace (--speed, a film's speed on the page), in thousandths of real time.
inline constexpr int kMinSpeedPermille = 250;
inline constexpr int kMaxSpeedPermille = 16'000;

// Where a recording's lines go: a file, or for the browser a buffer it offers for download.
class RecordingSink {
  public:
    virtual ~RecordingSink() = default;
    // Writes one line (its line end included) whole, and flushes it; false once anything failed.
    virtual bool write_line(std::string_view line) = 0;
};

// A file written line by line with one write each, locked against other programs; a line that does not fit
// (a full disk, a size limit) is taken back, so the file is always whole lines, a valid prefix of the game
// (output_file.h, Kind::Lines). It stays as it was until the first line, and goes again if it was made new
// and never written. Refuses anything but a regular file (or a new one); nullptr and the reason (as
// OutputFile words it) when it cannot. `failed` is called once, with the reason, when a line cannot be
// written.
std::unique_ptr<RecordingSink> open_recording_file(
    const std::string& path, std::string& why, std::function<void(const std::string& reason)> failed = {});

class Recorder final {
  public:
    // Writes the first line at once: a comment carrying the format and the options the run needs (--clock,
    // --count-us).
    Recorder(std::unique_ptr<RecordingSink> sink, WallClock clock, std::int64_t count_ns);

    // A key or a Ctrl-Break entered the PC at at_ns (times never go back).
    void key(std::int64_t at_ns, Key key);
    void break_key(std::int64_t at_ns);
    // A comment line for what the PC did not see (a pause, a screenshot); sanitised to printable ASCII.
    void note(std::int64_t at_ns, std::string_view text);
    // The run ended at at_ns: the last line, "# warptrail end: MS REASON". Nothing is written after it (a
    // second call does nothing).
    void end(std::int64_t at_ns, EndReason reason);
    // False once a line could not be written (reported once on stderr by the caller).
    bool ok() const { return ok_; }

  private:
    void write(std::string line);

    std::unique_ptr<RecordingSink> sink_;
    bool ok_ = true;
    bool ended_ = false;
};
// A key press as a recording's comment names it (the key that ended a pause): its script name for a key the
// PC takes, else what it does ("Break", "scan 30" for a key whose character comes with its text).
std::string describe_key(const KeyOutcome& outcome);

}  // namespace warptrail
