// --trace and --screenshot for the backends that play in real time: the same trace lines and the same
// picture a headless run writes, so a recorded game and its headless replay can be compared file for file.
#pragma once

#include <memory>
#include <string>

#include "platform/core/host_relay.h"
#include "platform/core/output_file.h"

namespace warptrail {

class OutputsRelay final : public HostRelay {
  public:
    // Owns `inner` and passes every call on to it. A path left empty is not written. An output that cannot be
    // written is reported on stderr at once, and outputs_ok() is then false, so the run does not start.
    OutputsRelay(std::unique_ptr<Host> inner, std::string trace_path, std::string screenshot_path);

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
    OutputFile trace_file_;
    const Screen* screen_ = nullptr;
    bool outputs_ok_ = true;
};

}  // namespace warptrail
