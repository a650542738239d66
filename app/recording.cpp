// Recordings from the command line, for every backend that plays in real time.
#include <fstream>
#include <iterator>
#include <variant>

#include "app/backends.h"
#include "platform/headless/headless_host.h"
#include "platform/headless/printable.h"

namespace warptrail {

std::optional<std::vector<RecordedKey>> read_recording(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    std::string text;
    if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad()) {
        error = "cannot read the recording '" + printable(path) + "'";
        return std::nullopt;
    }
    auto parsed = parse_script(text);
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

bool start_recording(RealtimeHost& host, const RecordingConfig& config, std::string& error) {
    if (!config.record_path.empty()) {
        std::string why;
        std::unique_ptr<RecordingSink> sink = open_recording_file(config.record_path, why);
        if (!sink) {
            error = "cannot write the recording to '" + printable(config.record_path) + "': " + why;
            return false;
        }
        host.record_to(std::make_unique<Recorder>(std::move(sink), host.start_clock(), host.count_ns()));
    }
    return true;
}

}  // namespace warptrail
