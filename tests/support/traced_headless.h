// SPDX-License-Identifier: MIT
// The headless host with its trace kept in memory, as tests read it: the lines come from the trace relay
// that --trace uses, so a test sees exactly what the program's trace file gets.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/outputs_relay.h"
#include "backends/headless/headless_host.h"
#include "pc/host_relay.h"

namespace warptrail {

class TracedHeadless final : public HostRelay {
  public:
    TracedHeadless(HeadlessConfig config, std::vector<ScriptEvent> script)
        : TracedHeadless(std::make_unique<TraceRelay>(
              std::make_unique<HeadlessHost>(std::move(config), std::move(script)))) {}

    // The trace lines so far, without line ends.
    const std::vector<std::string>& trace() const { return relay_->lines(); }
    std::int64_t quiet_until_ns() override { return relay_->quiet_until_ns(); }

  private:
    explicit TracedHeadless(std::unique_ptr<TraceRelay> relay)
        : HostRelay(static_cast<Host&>(*relay)), relay_(std::move(relay)) {}

    std::unique_ptr<TraceRelay> relay_;
};

}  // namespace warptrail
