// SPDX-License-Identifier: MIT
// --results: the results of the run (results/run_results.h) written to a file as the run ends, for any
// backend. The moments are the host's clock: virtual time headless, the ideal schedule in real time.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "pc/host_relay.h"
#include "pc/output_file.h"
#include "results/run_results.h"

namespace warptrail {

class ResultsRelay final : public HostRelay {
  public:
    // Owns `inner` and passes every call on to it. The file (a regular one replaced whole, anything else
    // written through; "-" for standard output, written through as it is) is opened now: when it cannot be,
    // `report` is told why and outputs_ok() is false, so the run does not start. `report` empty: told on
    // stderr.
    ResultsRelay(std::unique_ptr<Host> inner, std::string path,
                 std::function<void(const std::string& message)> report = {});

    // What the game tells of its rounds goes here (RunHooks::rounds).
    RoundWatcher& rounds() { return log_; }

    // Only watches: the inner host's promise of a quiet clock holds through it.
    std::int64_t quiet_until_ns() override { return inner_->quiet_until_ns(); }
    // The results are written first, then the backend's own end (which may wait for a key).
    void finish(const ProgramEnd& end) override;
    bool outputs_ok() const override { return outputs_ok_ && HostRelay::outputs_ok(); }

  private:
    void report_failure(const std::string& reason);

    std::unique_ptr<Host> inner_;
    std::string path_;
    std::function<void(const std::string&)> report_;
    RoundLog log_;
    OutputFile file_;
    bool outputs_ok_ = true;
};

}  // namespace warptrail
