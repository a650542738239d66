// SPDX-License-Identifier: MIT
// A file the program writes because the user named it (pictures, screen text, the trace, the recording).
// Whatever the name points at is respected: a regular file is replaced whole or written in place, anything
// else (a FIFO, a terminal, /dev/null, the file behind a symbolic link) is written through and never
// replaced, and a directory is refused. A regular file written in place is locked for this program, so two
// programs never mix their writing in one file. Failures carry a reason a person can act on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace warptrail {

// The name of standard output for an output: written through as it is (a pipe, a terminal, a file the shell
// appends to), never replaced, emptied or locked.
inline constexpr std::string_view kStandardOutput = "-";

class OutputFile final {
  public:
    enum class Kind {
        // A regular file (or none yet) is written to a temporary file beside it and renamed over it by
        // finish(), so no reader ever sees half of it and a failure leaves the old file as it was. The
        // temporary file has no name until finish() where Linux allows it, so a killed program leaves none.
        Replace,
        // A regular file is written in place as the writing goes, so a run cut short leaves what was written
        // so far. It is emptied only when the first bytes go out (or at finish()), so a run that never starts
        // leaves it as it was; a file that open() made is removed again if nothing was ever written.
        Stream,
        // As Stream, but each write() goes out at once and whole: a write that fails is taken back (a regular
        // file is cut back to where it was), so the file always ends on a whole write. A recording is written
        // so, a line a write, and stays a valid prefix of its game whatever happens to the disk.
        Lines,
    };

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    // A file not finished is abandoned: its temporary file is removed, the target stays as it was.
    ~OutputFile();

    // Opens path for writing (kStandardOutput: a copy of standard output's descriptor, written through).
    // False, with reason(), when it cannot be; "another program (process N) is writing it" when a Stream or
    // Lines regular file is locked by another program. A FIFO is waited on until it has a reader; a stop
    // signal (stop_signal.h) ends the wait, and interrupted() is then true.
    bool open(const std::string& path, Kind kind);
    // Buffers the bytes, writing them out in large pieces (Lines: writes them at once). False once anything
    // has failed.
    bool write(std::string_view bytes);
    // Writes out what is buffered. False once anything has failed.
    bool flush();
    // Writes out the rest, closes, and for Replace renames the file into place. False, with reason(), when
    // any of it failed; a temporary file is then removed.
    bool finish();

    bool is_open() const { return fd_ >= 0; }
    bool failed() const { return !reason_.empty(); }
    // The failure was a wait (for a FIFO's reader) ended by a stop signal: not worth a message of its own.
    bool interrupted() const { return interrupted_; }
    // Why the file could not be written ("no such directory", "is a directory", "permission denied",
    // "disk full", ...); empty while nothing failed.
    const std::string& reason() const { return reason_; }

  private:
    void fail(int error_number);
    void close_and_discard();
    // Opens a Stream or Lines target where it is, locked when it is a regular file.
    bool open_in_place(const std::string& path);
    // Empties a regular Stream or Lines file before its first bytes.
    bool start();
    bool write_out(std::string_view bytes);
    // Gives the unnamed temporary file a name beside the target (temp_path_).
    bool name_unnamed();

    int fd_ = -1;
    std::string path_;
    std::string temp_path_;  // empty unless Replace writes a named temporary file
    bool unnamed_ = false;   // Replace writes a temporary file without a name yet
    Kind kind_ = Kind::Replace;
    bool regular_ = false;      // the file written in place is a regular file (it can be emptied, cut back)
    bool created_ = false;      // open() made the file written in place
    bool started_ = false;      // its first bytes went out (it was emptied)
    bool interrupted_ = false;  // see interrupted()
    std::int64_t written_bytes_ = 0;  // Lines: the length of the whole writes in the file
    std::string buffer_;
    std::string reason_;
};

// An output named on the command line, looked at before anything is created, emptied or replaced: its
// checks are check_output_path's, and a regular file already there is locked from now until the claim ends,
// so a second program naming it refuses at its start instead of mixing its writing in (locks are the
// process's own: the OutputFile that later writes the file in this program shares it).
class OutputClaim final {
  public:
    OutputClaim() = default;
    OutputClaim(const OutputClaim&) = delete;
    OutputClaim& operator=(const OutputClaim&) = delete;
    OutputClaim(OutputClaim&& other) noexcept;
    OutputClaim& operator=(OutputClaim&& other) noexcept;
    ~OutputClaim();

    // Empty when the output can be written (as `kind` writes it), else the reason. `regular_only`: anything
    // but a regular file (or none yet) is refused as "not a regular file" (a recording must be one).
    std::string claim(const std::string& path, OutputFile::Kind kind, bool regular_only = false);

  private:
    int fd_ = -1;
};

// Whether an output could be opened at path, found without writing it: a Replace target must not be a
// directory and its directory must take a new file. Empty when it looks writable, else the reason. Lets a
// long run refuse a mistyped output before it starts instead of after.
std::string check_output_path(const std::string& path);

// Writes all of `bytes` to an open descriptor (standard output, a file), going on after an interrupted
// write: 0, or the errno of the write that failed (EIO for one that wrote nothing); `written` then holds how
// much went out.
int write_whole(int fd, std::string_view bytes, std::size_t* written = nullptr);

// "warptrail: cannot write the trace to 'F': REASON", the one wording of every output that fails; `what`
// names the output ("recording", "screen text"), the path is shown printable ("to standard output" for
// kStandardOutput).
std::string output_failure(std::string_view what, const std::string& path, const std::string& reason);

// The reason for an errno value, as OutputFile gives it.
std::string reason_of_errno(int error_number);

// Locks a regular file open for writing against other programs (an advisory POSIX lock, the process's own);
// empty on success, else the reason ("another program (process N) is writing it").
std::string lock_for_writing(int fd);

}  // namespace warptrail
