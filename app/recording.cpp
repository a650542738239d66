// SPDX-License-Identifier: MIT
// Recordings from the command line, for every backend that plays in real time.
#include <utility>

#include "app/backends.h"
#include "backends/realtime/recorder.h"

namespace warptrail {

namespace {

// The player's recording and the kept game's, the same lines: the kept one failing never stops the
// player's, which keeps its own report.
class BothSinks final : public RecordingSink {
  public:
    BothSinks(std::unique_ptr<RecordingSink> own, std::shared_ptr<RecordingSink> kept)
        : own_(std::move(own)), kept_(std::move(kept)) {}
    bool write_line(std::string_view line) override {
        own_ok_ = own_ok_ && own_->write_line(line);
        if (kept_ != nullptr && !kept_->write_line(line)) kept_.reset();
        return own_ok_ || kept_ != nullptr;
    }

  private:
    std::unique_ptr<RecordingSink> own_;
    std::shared_ptr<RecordingSink> kept_;
    bool own_ok_ = true;
};

// The shared kept sink as the recorder's own.
class SharedSink final : public RecordingSink {
  public:
    explicit SharedSink(std::shared_ptr<RecordingSink> sink) : sink_(std::move(sink)) {}
    bool write_line(std::string_view line) override { return sink_->write_line(line); }

  private:
    std::shared_ptr<RecordingSink> sink_;
};

}  // namespace

void replay_and_record(RealtimeHost& host, const RunConfig& run, OutputWiring& wiring,
                       std::shared_ptr<RecordingSink> kept) {
    if (run.keys && !run.replay_path.empty()) host.replay(run.keys->events, run.keys->end);
    // Kept alone, the game is recorded from the start; with --record too, once that file is open.
    if (kept != nullptr && run.output(Output::Recording).empty())
        host.record_to(std::make_unique<Recorder>(std::make_unique<SharedSink>(kept), host.start_clock(),
                                                  host.count_ns()));
    wiring.record = [&host, kept](const std::string& path) {
        std::string why;
        std::unique_ptr<RecordingSink> sink =
            open_recording_file(path, why, [&host, path](const std::string& reason) {
                host.output_failed(output_failure("recording", path, reason));
            });
        if (!sink) {
            host.output_failed(output_failure("recording", path, why));
            return false;
        }
        if (kept != nullptr) sink = std::make_unique<BothSinks>(std::move(sink), kept);
        host.record_to(std::make_unique<Recorder>(std::move(sink), host.start_clock(), host.count_ns()));
        return true;
    };
}

}  // namespace warptrail
