// SPDX-License-Identifier: MIT
// --trace and --screenshot for the backends that play in real time: the same trace lines and the same
// picture a headless run writes, so a recorded game and its headless replay can be compared file for file.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/core/host_relay.h"
#include "platform/core/output_file.h"

namespace warptrail {

// Tells the player at once that an output could not be written (the whole message, one line); the run goes
// on. Empty: on stderr.
using OutputReport = std::function<void(const std::string& message)>;
// Tells `message` through `report`, or on stderr when it is empty.
void tell(const OutputReport& report, const std::string& message);

class OutputsRelay final : public HostRelay {
  public:
    // Owns `inner` and passes every call on to it. A path left empty is not written. An output that cannot be
    // written is told through `report` as soon as it fails, and outputs_ok() is then false: at once, the run
    // does not start. The trace goes out line by line, so a run cut short keeps it so far.
    OutputsRelay(std::unique_ptr<Host> inner, std::string trace_path, std::string screenshot_path,
                 OutputReport report = {});

    void connect(InputSink& input, const Screen& screen) override;
    void tone_scheduled(std::int64_t start_ns, std::int64_t end_ns, int freq_hz, std::uint16_t divisor,
                        int fast_ticks) override;
    void tones_silenced(std::int64_t at_ns) override;
    void key_taken(Key key, std::int64_t at_ns) override;
    // The trace's end line and the screenshot first, then the backend's own end (which may wait for a key).
    void finish(const ProgramEnd& end) override;
    bool outputs_ok() const override { return outputs_ok_ && HostRelay::outputs_ok(); }

  private:
    void trace(const std::string& line);
    void report_failure(const char* what, const std::string& path, const std::string& reason);

    std::unique_ptr<Host> inner_;
    std::string trace_path_;
    std::string screenshot_path_;
    OutputReport report_;
    OutputFile trace_file_;
    const Screen* screen_ = nullptr;
    bool outputs_ok_ = true;
    bool trace_told_ = false;  // the trace's failure is told once, as it happens
};

}  // namespace warptrail
