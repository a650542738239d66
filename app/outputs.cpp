// SPDX-License-Identifier: MIT
#include "app/outputs.h"

#include <utility>

#include "app/animation_relay.h"
#include "app/outputs_relay.h"
#include "pc/picture.h"
#include "results/results_relay.h"

namespace warptrail {

namespace {

// Render turns the screen into a picture first, where write_pixels hands the screen over as it is.
// Both keep the ScreenRelay::Writer signature, because make_screen takes them as template
// arguments.
bool write_screenshot(const std::string& path, const Screen& screen, std::string* why) {
    return write_png(path, render(screen), why);
}

bool write_pixels(const std::string& path, const Screen& screen, std::string* why) {
    return write_pgm(path, screen, why);
}

// The writer is a template argument, not a parameter, so each instantiation has the same signature
// as the other make_ functions and fits the same column of kOutputs.
template <ScreenRelay::Writer writer>
std::unique_ptr<Host> make_screen(std::unique_ptr<Host> inner, const OutputEntry& entry,
                                  const std::string& path, OutputWiring& wiring) {
    return std::make_unique<ScreenRelay>(std::move(inner), entry.what, path, writer, wiring.report);
}

std::unique_ptr<Host> make_trace(std::unique_ptr<Host> inner, const OutputEntry&, const std::string& path,
                                 OutputWiring& wiring) {
    // Live, each line goes out at once: a watcher reads the trace as the game is played.
    const OutputFile::Kind kind = wiring.live ? OutputFile::Kind::Lines : OutputFile::Kind::Stream;
    return std::make_unique<TraceRelay>(std::move(inner), path, kind, wiring.report);
}

std::unique_ptr<Host> make_animation(std::unique_ptr<Host> inner, const OutputEntry&, const std::string& path,
                                     OutputWiring& wiring) {
    return std::make_unique<AnimationRelay>(std::move(inner), path, wiring.report, wiring.animation_part);
}

std::unique_ptr<Host> make_results(std::unique_ptr<Host> inner, const OutputEntry&, const std::string& path,
                                   OutputWiring& wiring) {
    auto relay = std::make_unique<ResultsRelay>(std::move(inner), path, wiring.report);
    // Taken while the pointer still has its own type, since the caller gets only a Host. Returning
    // the unique_ptr moves ownership and not the relay, so the relay stays at the same address.
    wiring.rounds = &relay->rounds();
    return relay;
}

// A host whose output failed before the run: says so, and nothing else differs.
class FailedOutput final : public HostRelay {
  public:
    // The base is initialised before inner_, so *inner is read before the pointer is moved from.
    // The host itself does not move, and inner_ then keeps it alive for the base.
    explicit FailedOutput(std::unique_ptr<Host> inner) : HostRelay(*inner), inner_(std::move(inner)) {}
    bool outputs_ok() const override { return false; }

  private:
    std::unique_ptr<Host> inner_;
};

std::unique_ptr<Host> make_recording(std::unique_ptr<Host> inner, const OutputEntry&, const std::string& path,
                                     OutputWiring& wiring) {
    if (!wiring.record || wiring.record(path)) return inner;
    return std::make_unique<FailedOutput>(std::move(inner));
}

}  // namespace

// The order matters. Rows are found by the number of their Output value, as the paths are, so row
// and enum must agree. It is also the order of wrapping in build_outputs, where Recording has to
// stay last to be started after the others.
const std::array<OutputEntry, kOutputCount> kOutputs{{
    {Output::Screenshot, "screenshot", "screenshot", "F.png", Scope::Any,
     "at the end, save the screen as shown", OutputFile::Kind::Replace, false, Written::AtTheEnd, true,
     make_screen<write_screenshot>},
    {Output::Pixels, "pixels", "pixels", "F.pgm", Scope::Headless,
     "at the end, save the colour numbers of the graphics screen", OutputFile::Kind::Replace, false,
     Written::AtTheEnd, true, make_screen<write_pixels>},
    {Output::Text, "text", "screen text", "F.txt", Scope::Headless, "at the end, save the 25 text rows",
     OutputFile::Kind::Replace, false, Written::AtTheEnd, true, make_screen<write_screen_text>},
    {Output::Trace, "trace", "trace", "F.txt", Scope::Any,
     "save the tones, keys taken and the end of the run, as the run goes", OutputFile::Kind::Stream, false,
     Written::AsTheRunGoes, true, make_trace},
    {Output::Animation, "animation", "animation", "F.gif", Scope::Any,
     "save the run as an animated GIF, each picture for its time", OutputFile::Kind::Replace, false,
     Written::AtTheEnd, true, make_animation},
    {Output::Results, "results", "results", "F.json", Scope::Any,
     "at the end, save each round's score and the run's end as JSON", OutputFile::Kind::Replace, false,
     Written::AtTheEnd, true, make_results},
    // A recording must be a regular file: a whole line a write, taken back when it does not fit.
    {Output::Recording, "record", "recording", "FILE", Scope::RealTime,
     "write the keys of the game as a script that replays it exactly", OutputFile::Kind::Lines, true,
     Written::AsTheRunGoes, false, make_recording},
}};

const OutputEntry& output_entry(Output output) { return kOutputs[static_cast<std::size_t>(output)]; }

// Does not stop at the first failure: each path is tried, so one run tells of all the bad ones. An
// empty reason means success, and refuse itself may be empty.
bool claim_outputs(const OutputPaths& paths, std::vector<OutputClaim>& claims,
                   const std::function<std::string(const std::string& path)>& refuse) {
    bool ok = true;
    // The recording first: it is the one a mistake costs most.
    for (std::size_t n = kOutputCount; n-- > 0;) {
        const OutputEntry& entry = kOutputs[n];
        const std::string& path = paths[n];
        if (path.empty() || path == kStandardOutput) continue;
        std::string why = refuse ? refuse(path) : std::string();
        // A path that refuse turned down is not claimed at all. The claim is added to the vector
        // before it is tried, so a failed one stays there too.
        if (why.empty()) why = claims.emplace_back().claim(path, entry.kind, entry.regular_only);
        if (!why.empty()) {
            tell({}, output_failure(entry.what, path, why));
            ok = false;
        }
    }
    return ok;
}

// Each output asked for wraps the host built so far and owns it. With paths for the screenshot and
// the trace, the result is a TraceRelay around a ScreenRelay around the backend; with no paths, it
// is the backend itself.
std::unique_ptr<Host> build_outputs(std::unique_ptr<Host> backend, const OutputPaths& paths,
                                    OutputWiring& wiring) {
    std::unique_ptr<Host> outer = std::move(backend);
    for (const OutputEntry& entry : kOutputs) {
        const std::string& path = paths[static_cast<std::size_t>(entry.output)];
        if (path.empty()) continue;
        // The recording's first line empties its file: only once everything else could start.
        if (entry.output == Output::Recording && !outer->outputs_ok()) break;
        outer = entry.make(std::move(outer), entry, path, wiring);
    }
    // After the break above, this host's outputs_ok() is false, which tells the caller that the
    // recording was not started.
    return outer;
}

}  // namespace warptrail
