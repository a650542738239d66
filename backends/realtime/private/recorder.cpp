// SPDX-License-Identifier: MIT
#include "backends/realtime/recorder.h"

#include <functional>
#include <utility>

#include "pc/output_file.h"
#include "pc/pc_keys.h"

namespace warptrail {

namespace {

class FileSink final : public RecordingSink {
  public:
    FileSink(OutputFile file, std::function<void(const std::string&)> failed)
        : file_(std::move(file)), failed_(std::move(failed)) {}
    // Each line went out whole as it was written: nothing is left to finish. A file made new for a run that
    // never wrote to it goes again (OutputFile).
    ~FileSink() override = default;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    bool write_line(std::string_view line) override {
        // A single write per line, taken back when it does not fit: a program killed or a disk filled between
        // two lines leaves both whole or the second absent.
        if (file_.write(line)) return true;
        if (!told_ && failed_) failed_(file_.reason());
        told_ = true;
        return false;
    }

  private:
    OutputFile file_;
    std::function<void(const std::string&)> failed_;
    bool told_ = false;
};

}  // namespace

std::unique_ptr<RecordingSink> open_recording_file(const std::string& path, std::string& why,
                                                   std::function<void(const std::string& reason)> failed) {
    // Only a regular file can be cut back to whole lines; a device or a pipe given by mistake is not opened.
    OutputClaim check;
    why = check.claim(path, OutputFile::Kind::Lines, true);
    if (!why.empty()) return nullptr;
    OutputFile file;
    if (!file.open(path, OutputFile::Kind::Lines)) {
        why = file.reason();
        return nullptr;
    }
    return std::make_unique<FileSink>(std::move(file), std::move(failed));
}

std::string describe_key(const KeyOutcome& outcome) {
    switch (outcome.action) {
        case KeyAction::Deliver:
            return script_key(outcome.key);
        case KeyAction::Text:
            return "scan " + std::to_string(outcome.key.scan);
        case KeyAction::Break:
            return "Break";
        case KeyAction::Pause:
            return "Pause";
        case KeyAction::Screenshot:
            return "PrintScreen";
        case KeyAction::ToggleFullscreen:
            return "Alt+Enter";
        case KeyAction::Modifier:
        case KeyAction::Ignore:
            break;
    }
    return "a key the PC does not have";
}

Recorder::Recorder(std::unique_ptr<RecordingSink> sink, WallClock clock, std::int64_t count_ns)
    : sink_(std::move(sink)) {
    write(recording_header(clock, count_ns));
}

void Recorder::key(std::int64_t at_ns, Key key) { write(recording_key_line(ScriptEvent{at_ns, key, false})); }

void Recorder::break_key(std::int64_t at_ns) { write(recording_key_line(ScriptEvent{at_ns, Key{}, true})); }

void Recorder::note(std::int64_t at_ns, std::string_view text) {
    std::string line = "# " + script_ms(at_ns) + " ms: ";
    for (const char c : text) line += (c >= 32 && c < 127) ? c : '?';
    write(std::move(line));
}

void Recorder::end(std::int64_t at_ns, EndReason reason) {
    write(recording_end_line(at_ns, reason));
    ended_ = true;
}

void Recorder::write(std::string line) {
    if (!ok_ || ended_ || sink_ == nullptr) return;
    line += '\n';
    ok_ = sink_->write_line(line);
}

}  // namespace warptrail
