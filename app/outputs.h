// SPDX-License-Identifier: MIT
// The files a run writes, one row each in one table (kOutputs). The command line's output options, the check
// that no two of them name one file, the look at each before anything is written (claim_outputs) and the
// relays that write them (build_outputs) all read it, for every backend alike: an output is added with a
// row here and its writer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/host.h"
#include "pc/output_file.h"

namespace warptrail {

class RoundWatcher;

// Every output, in the order the relays are stacked: the first is nearest the backend, so at the end the
// last is written first (the results before the backend's end may wait for a key).
enum class Output : std::size_t { Screenshot, Pixels, Text, Trace, Animation, Results, Recording };
inline constexpr std::size_t kOutputCount = 7;

// The path each output is asked for at (indexed by Output); empty: not asked for.
using OutputPaths = std::array<std::string, kOutputCount>;

// Which backends an option is for; given to another one, it would be silently ignored, so it is an error.
// RealTime: the window or the terminal.
enum class Scope { Any, Headless, Window, RealTime };

// When an output's file gets its bytes.
enum class Written { AsTheRunGoes, AtTheEnd };

// Tells the player at once that an output could not be written (the whole message, one line); the run goes
// on. Empty: on stderr.
using OutputReport = std::function<void(const std::string& message)>;
// Tells `message` through `report`, or on stderr when it is empty.
void tell(const OutputReport& report, const std::string& message);

// The part of a run an animation shows: the pictures from from_ns to until_ns (the run's end when none); the
// run itself plays whole. The whole run by default.
struct AnimationPart final {
    std::int64_t from_ns = 0;
    std::optional<std::int64_t> until_ns;
};

// What the relays of a run are built with, beside each output's path.
struct OutputWiring {
    OutputReport report;  // how a failure is told
    bool live = false;    // a real-time backend: the trace goes out a line a write, as the game is played
    // The recording: the live backend opens the file and records the game to it; false when it could not
    // (already told). Unset where there is nothing to record (headless).
    std::function<bool(const std::string& path)> record;
    RoundWatcher* rounds = nullptr;  // where the game tells its rounds, once the results are asked for
    AnimationPart animation_part;    // the part of the run the animation shows
};

struct OutputEntry;

// Wraps `inner` in what writes the output of `entry` at `path`; the host returned is told every call first.
using OutputMaker = std::unique_ptr<Host> (*)(std::unique_ptr<Host> inner, const OutputEntry& entry,
                                              const std::string& path, OutputWiring& wiring);

struct OutputEntry {
    Output output = Output::Screenshot;
    std::string_view option;    // the option's name without "--"
    std::string_view what;      // its name in messages: "cannot write the screen text to ..."
    std::string_view argument;  // what the usage shows for the path
    Scope scope = Scope::Any;
    std::string_view help;
    OutputFile::Kind kind = OutputFile::Kind::Replace;  // how it is written, and looked at beforehand
    bool regular_only = false;                          // anything but a regular file (or none yet) refused
    Written when = Written::AtTheEnd;
    bool standard_output = false;  // "-" writes it to standard output (headless, one output at most)
    OutputMaker make = nullptr;
};

extern const std::array<OutputEntry, kOutputCount> kOutputs;

const OutputEntry& output_entry(Output output);

// Looks at every output asked for before anything is made, emptied or replaced (OutputClaim): each that
// cannot be written is told ("cannot write the trace to 'F': REASON", or `refuse(path)` when it gives a
// reason, such as the terminal the game is played in); false when any cannot. A regular file there stays
// locked as long as `claims` lives.
bool claim_outputs(const OutputPaths& paths, std::vector<OutputClaim>& claims,
                   const std::function<std::string(const std::string& path)>& refuse = {});

// The backend wrapped in a relay for every output asked for, in the table's order, each opened as it is
// made; the recording last (its first line empties the file), only once every other could be opened. Any
// output that could not be opened is told through wiring.report and the host returned then reports
// outputs_ok() false; wiring.rounds is set when the results are asked for.
std::unique_ptr<Host> build_outputs(std::unique_ptr<Host> backend, const OutputPaths& paths,
                                    OutputWiring& wiring);

}  // namespace warptrail
