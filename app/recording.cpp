// SPDX-License-Identifier: MIT
// Recordings from the command line, for every backend that plays in real time.
#include "app/backends.h"
#include "backends/realtime/recorder.h"

namespace warptrail {

void replay_and_record(RealtimeHost& host, const RunConfig& run, OutputWiring& wiring) {
    if (run.keys && !run.replay_path.empty()) host.replay(run.keys->events, run.keys->end);
    wiring.record = [&host](const std::string& path) {
        std::string why;
        std::unique_ptr<RecordingSink> sink =
            open_recording_file(path, why, [&host, path](const std::string& reason) {
                host.output_failed(output_failure("recording", path, reason));
            });
        if (!sink) {
            host.output_failed(output_failure("recording", path, why));
            return false;
        }
        host.record_to(std::make_unique<Recorder>(std::move(sink), host.start_clock(), host.count_ns()));
        return true;
    };
}

}  // namespace warptrail
