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

#include "platform/core/host.h"
#include "platform/realtime/pc_key_table.h"

namespace warptrail {

// What a real-time backend is asked to record or play back. Plain data, held in each backend's config.
struct RecordingConfig {
    std::string record_path;         // --record FILE: empty for none
    std::string replay_path;         // --replay FILE: empty for none
    int speed_permille = 1000;       // --speed: replay pace, 250 to 16000 (thousandths)
    std::optional<WallClock> clock;  // --clock: time of day at platform time 0; the system's if none
};

// One key of a recording: it enters the PC at at_ns (docs/time-model.md).
struct RecordedKey {
    std::int64_t at_ns = 0;
    Key key;
    bool is_break = false;
    friend bool operator==(const RecordedKey&, const RecordedKey&) = default;
};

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
    // Writes the first line at once: a comment carrying the options the run needs (--clock, --count-us).
    Recorder(std::unique_ptr<RecordingSink> sink, WallClock clock, std::int64_t count_ns);

    // A key or a Ctrl-Break entered the PC at at_ns (times never go back).
    void key(std::int64_t at_ns, Key key);
    void break_key(std::int64_t at_ns);
    // A comment line for what the PC did not see (a pause, a screenshot); sanitised to printable ASCII.
    void note(std::int64_t at_ns, std::string_view text);
    // False once a line could not be written (reported once on stderr by the caller).
    bool ok() const { return ok_; }

  private:
    void write(std::string line);

    std::unique_ptr<RecordingSink> sink_;
    bool ok_ = true;
};

// The first line of a recording: "# warptrail recording: --clock HH:MM:SS.hh --count-us N".
std::string recording_header(WallClock clock, std::int64_t count_ns);
// The options a script's first line carries (only --clock and --count-us, as separate words), or none when it
// is not such a line. The command line comes after them, so its own options win.
std::vector<std::string> header_options(std::string_view script_text);

// "1234.5678" milliseconds as scripts write them, exact to the nanosecond.
std::string script_ms(std::int64_t ns);
// A key press as a recording's comment names it (the key that ended a pause): its script name for a key the
// PC takes, else what it does ("Break", "scan 30" for a key whose character comes with its text).
std::string describe_key(const KeyOutcome& outcome);

}  // namespace warptrail
