/*
 * Turns timed key presses into text lines and sends them to a sink, here a file descriptor that
 * FileSink owns and closes. Recorder's methods format their line and hand it to the private write,
 * which adds the line end and drops everything after a failed line or the end line.
 * open_recording_file empties a file only once it has checked it, and describe_key words a key
 * press as text.
 */
#include "platform/realtime/recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/core/pc_keys.h"

namespace warptrail {

namespace {

class FileSink final : public RecordingSink {
  public:
    explicit FileSink(int fd) : fd_(fd) {}
    ~FileSink() override { ::close(fd_); }
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    // A short write is continued: if 4 of 10 bytes are taken, the next pass sends the other 6.
    // EINTR retries with nothing consumed, and a zero return counts as failure.
    bool write_line(std::string_view line) override {
        // A single write per line: a program killed between two lines leaves both whole or the second absent.
        while (!line.empty()) {
            const ssize_t written = ::write(fd_, line.data(), line.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            line.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

  private:
    int fd_ = -1;
};

}  // namespace

// O_NONBLOCK keeps the open from hanging on a pipe that has no reader; it is cleared before the
// sink is made, so later writes block as usual. Failure paths close the descriptor here; on
// success FileSink owns it.
std::unique_ptr<RecordingSink> open_recording_file(const std::string& path, std::string& why) {
    // No O_TRUNC before the check: a device or a pipe given by mistake is left as it is.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0) {
        why = std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        why = "not a regular file";
        ::close(fd);
        return nullptr;
    }
    if (::ftruncate(fd, 0) != 0) {
        why = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::make_unique<FileSink>(fd);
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

void Recorder::key(std::int64_t at_ns, Key key) { write(script_ms(at_ns) + " " + script_key(key)); }

void Recorder::break_key(std::int64_t at_ns) { write(script_ms(at_ns) + " CtrlBreak"); }

void Recorder::note(std::int64_t at_ns, std::string_view text) {
    std::string line = "# " + script_ms(at_ns) + " ms: ";
    for (const char c : text) line += (c >= 32 && c < 127) ? c : '?';
    write(std::move(line));
}

void Recorder::end(std::int64_t at_ns, EndReason reason) {
    write(recording_end_line(at_ns, reason));
    // Set after the write, because write drops every line once this is true.
    ended_ = true;
}

void Recorder::write(std::string line) {
    if (!ok_ || ended_ || sink_ == nullptr) return;
    line += '\n';
    ok_ = sink_->write_line(line);
}

}  // namespace warptrail
