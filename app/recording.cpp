// Recordings from the command line, for every backend that plays in real time.
#include <variant>

#include "app/backends.h"
#include "platform/headless/headless_host.h"
#include "platform/headless/printable.h"

namespace warptrail {

std::optional<std::vector<RecordedKey>> read_recording(const std::string& path, std::string& error) {
    std::string why;
    const std::optional<std::string> text = read_script_file(path, why);
    if (!text) {
        error = "cannot read the recording '" + printable(path) + "': " + why;
        return std::nullopt;
    }
    auto parsed = parse_script(*text);
    if (const auto* bad = std::get_if<ScriptError>(&parsed)) {
        error = printable(path) + ":" + std::to_string(bad->line) + ":" + std::to_string(bad->column) + ": " +
                bad->message;
        return std::nullopt;
    }
    std::vector<RecordedKey> keys;
    for (const ScriptEvent& event : std::get<std::vector<ScriptEvent>>(parsed)) {
        keys.push_back(RecordedKey{event.at_ns, event.key, event.is_break});
    }
    return keys;
}

bool prepare_recording(const RecordingConfig& config, RecordingPlan& plan, std::string& error) {
    if (!config.replay_path.empty()) {
        plan.replay_keys = read_recording(config.replay_path, error);
        if (!plan.replay_keys) return false;
    }
    return true;
}

void apply_recording(RealtimeHost& host, RecordingPlan plan) {
    if (plan.replay_keys) host.replay(std::move(*plan.replay_keys));
    if (plan.sink) {
        host.record_to(std::make_unique<Recorder>(std::move(plan.sink), host.start_clock(), host.count_ns()));
    }
}

}  // namespace warptrail
