// SPDX-License-Identifier: MIT
// Recordings from the command line, for every backend that plays in real time.
#include "app/backends.h"

namespace warptrail {

bool prepare_recording(const RecordingConfig& config, RecordingPlan& plan, std::string& error) {
    plan.replay = config.replay;
    if (!plan.replay && !config.replay_path.empty()) {
        std::optional<ScriptFile> read = load_script(config.replay_path, "recording", error);
        if (!read) return false;
        plan.replay = std::make_shared<const ScriptFile>(std::move(*read));
    }
    if (plan.replay) plan.format = plan.replay->rules_format();
    return true;
}

void apply_recording(RealtimeHost& host, RecordingPlan plan) {
    if (plan.replay) host.replay(plan.replay->events, plan.replay->end);
    if (plan.sink) {
        host.record_to(std::make_unique<Recorder>(std::move(plan.sink), host.start_clock(), host.count_ns()));
    }
}

}  // namespace warptrail
