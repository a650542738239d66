// A file the program writes because the user named it (pictures, screen text, the trace). Whatever the name
// points at is respected: a regular file is replaced whole or written in place, anything else (a FIFO, a
// terminal, /dev/null, the file behind a symbolic link) is written through and never replaced, and a
// directory is refused. Failures carry a reason a person can act on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace warptrail {

class OutputFile final {
  public:
    enum class Kind {
        // A regular file (or none yet) is written to a temporary file beside it and renamed over it by
        // finish(), so no reader ever sees half of it and a failure leaves the old file as it was. The
        // temporary file has no name until finish() where Linux allows it, so a killed program leaves none.
        Replace,
        // A regular file is emptied at open and written in place as the writing goes, so a run cut short
        // leaves what was written so far.
        Stream,
    };

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    // A file not finished is abandoned: its temporary file is removed, the target stays as it was.
    ~OutputFile();

    // Opens path for writing. False, with reason(), when it cannot be.
    bool open(const std::string& path, Kind kind);
    // Buffers the bytes, writing them out in large pieces. False once anything has failed.
    bool write(std::string_view bytes);
    // Writes out what is buffered. False once anything has failed.
    bool flush();
    // Writes out the rest, closes, and for Replace renames the file into place. False, with reason(), when
    // any of it failed; a temporary file is then removed.
    bool finish();

    bool is_open() const { return fd_ >= 0; }
    bool failed() const { return !reason_.empty(); }
    // Why the file could not be written ("no such directory", "is a directory", "permission denied",
    // "disk full", ...); empty while nothing failed.
    const std::string& reason() const { return reason_; }

  private:
    void fail(int error_number);
    void close_and_discard();
    // Gives the unnamed temporary file a name beside the target (temp_path_).
    bool name_unnamed();

    int fd_ = -1;
    std::string path_;
    std::string temp_path_;  // empty unless Replace writes a named temporary file
    bool unnamed_ = false;   // Replace writes a temporary file without a name yet
    std::string buffer_;
    std::string reason_;
};

// Whether an output could be opened at path, found without writing it: a Replace target must not be a
// directory and its directory must take a new file. Empty when it looks writable, else the reason. Lets a
// long run refuse a mistyped output before it starts instead of after.
std::string check_output_path(const std::string& path);

// The reason for an errno value, as OutputFile gives it.
std::string reason_of_errno(int error_number);

}  // namespace warptrail
