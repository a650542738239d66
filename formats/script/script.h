// SPDX-License-Identifier: MIT
// The script format, read and written: what a headless run plays, and what a recording is (a script with a
// first line that carries what the run needs, and a last line that says where it ended). docs/time-model.md
// gives the format; every backend, the recorder and the page use this one reader and writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pc/errors.h"
#include "pc/host.h"

namespace warptrail {

// The format recordings are written in; also the game rules a plain script (no first line) plays by.
inline constexpr int kScriptFormat = 2;
// The formats this program reads: 1 (recordings with no --format, the old rules) and 2.
inline constexpr int kOldestScriptFormat = 1;

// The longest count of the counted delay (--count-us): ten seconds a count is already absurd.
inline constexpr std::int64_t kMaxCountUs = 10'000'000;

// What a run plays with when neither the command line nor a recording's first line says: a count of 1000
// µs, and 12:00:00.00 as the time of day of a scripted run (a game played live takes the computer's).
inline constexpr std::int64_t kDefaultCountNs = 1'000'000;
inline constexpr WallClock kDefaultClock{12, 0, 0, 0};

// Hours of play at several keys a second fit in far less; more is a wrong file (a device, a core dump) that
// must not fill the memory.
inline constexpr std::size_t kMaxScriptBytes = 16 * 1024 * 1024;

// One scripted or recorded key: it enters the keyboard buffer (or sets the break flag) at at_ns, as the first
// platform operation at or after that time begins or, when the time falls inside a wait, at that moment of
// the wait.
struct ScriptEvent {
    std::int64_t at_ns = 0;
    Key key;
    bool is_break = false;
    friend bool operator==(const ScriptEvent&, const ScriptEvent&) = default;
};

// Where a format-2 recording ends: its end line, or its last key's moment when the program was killed.
struct ScriptEnd {
    std::int64_t at_ns = 0;              // the replay ends at the first look at the clock strictly after it
    EndReason reason = EndReason::Stop;  // as recorded; Stop when there was no end line
    // What the replay ends with when the game does not end by itself first: the recorded quit or signal,
    // else Stop.
    EndReason replay_reason() const {
        return reason == EndReason::Quit || reason == EndReason::Signal ? reason : EndReason::Stop;
    }
    friend bool operator==(const ScriptEnd&, const ScriptEnd&) = default;
};

// A script read whole: its first line's values, its keys in time order, and for format 2 where it ends.
struct ScriptFile {
    int format = 0;                        // the first line's format: 0 without one (a plain script), 1 or 2
    std::optional<WallClock> clock;        // the first line's --clock
    std::optional<std::int64_t> count_ns;  // the first line's --count-us, in nanoseconds
    std::vector<ScriptEvent> events;
    std::optional<ScriptEnd> end;  // format 2 only: the replay stops there as a stop time would
    // The game rules it plays by (1 or 2): a plain script plays by the current ones.
    int rules_format() const { return format == 0 ? kScriptFormat : format; }
};

struct ScriptError {
    int line = 0;
    int column = 0;
    std::string message;  // printable
};

// The whole text (docs/time-model.md): the first line when it is a recording's, the "TIME KEY..." lines, the
// end line of format 2. Errors name the first bad line and column.
std::variant<ScriptFile, ScriptError> read_script(std::string_view text);
// Only the keys of read_script().
std::variant<std::vector<ScriptEvent>, ScriptError> parse_script(std::string_view text);

// The file's bytes, whatever it is (a pipe, a FIFO, /dev/stdin are read the same way); nothing, with the
// reason in why ("is a directory", "no such file or directory", "too large: more than 16 MiB"), when it
// cannot be read whole. Never holds more than kMaxScriptBytes plus one read.
std::optional<std::string> read_script_file(const std::string& path, std::string& why);
// The same for a descriptor open for reading (left open): standard input, read where it stands.
std::optional<std::string> read_script_descriptor(int fd, std::string& why);
// Whether the text is a recording: its first line (after a byte-order mark) starts "# warptrail recording:".
bool is_recording(std::string_view text);
// read_script() of a text named `name` (a file's path); nothing, with "NAME:LINE:COLUMN: MESSAGE" in error,
// when it has an error.
std::optional<ScriptFile> read_named_script(std::string_view name, std::string_view text, std::string& error);
// The file read once and parsed; nothing, with a message naming the file (and its line and column) when it
// cannot be read or has an error. `what` names it in the message: "script" or "recording". The file's bytes
// go to `bytes` too when it is given (one read, whatever the file is: a pipe cannot be read twice).
std::optional<ScriptFile> load_script(const std::string& path, std::string_view what, std::string& error,
                                      std::string* bytes = nullptr);

// ---- Values, as scripts, recordings and the command line write them ----

// A plain decimal number as units of 10^-decimals ("1.25" with 3 decimals: 1250): digits, then optionally a
// point and digits. Leading zeros are allowed, and decimals past `decimals` when they are zeros; nothing for
// anything else (a sign, an exponent, hex, blanks, "1.", ".5") or for a value above `max`.
std::optional<std::int64_t> parse_decimal(std::string_view text, int decimals, std::int64_t max);
// Milliseconds as scripts and --stop-at write them ("1500", "1500.25", to the nanosecond), in nanoseconds;
// nothing when the text is not such a number or is beyond any sensible run (about 31 years).
std::optional<std::int64_t> parse_milliseconds(std::string_view text);
// Nanoseconds as milliseconds, exact ("1234.5678", "1500"): what parse_milliseconds reads.
std::string script_ms(std::int64_t ns);
// "HH:MM:SS" or "HH:MM:SS.hh", two digits each, 00:00:00.00 to 23:59:59.99; nothing for anything else.
std::optional<WallClock> parse_clock(std::string_view text);
// "HH:MM:SS.hh", as parse_clock reads it.
std::string clock_text(WallClock clock);

// ---- Writing a recording ----

// Line 1: "# warptrail recording: --format 2 --clock HH:MM:SS.hh --count-us N" (count_ns in whole
// microseconds). Another format (1) only for a recording written anew in the format it was made in.
std::string recording_header(WallClock clock, std::int64_t count_ns, int format = kScriptFormat);
// A key's line, "MS KEY" ("1500.25 Up", "2000 \"a\"", "3000 CtrlBreak"): one per key, as it entered the PC.
std::string recording_key_line(const ScriptEvent& event);
// The last line: "# warptrail end: MS REASON".
std::string recording_end_line(std::int64_t at_ns, EndReason reason);

}  // namespace warptrail
