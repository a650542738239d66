// SPDX-License-Identifier: MIT
#include "pc/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "pc/stop_signal.h"
#include "text/printable.h"

namespace warptrail {

namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;
constexpr mode_t kPermissionBits = 0777;

// The permissions a new file gets from open(): 0666 less the umask. mkstemp makes 0600, so a replaced file
// would otherwise be readable by its owner alone.
mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

// The directory a file of this path goes in.
std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// An unnamed file is named through /proc (linkat of an open descriptor needs no privilege that way).
bool can_link_unnamed() {
    static const bool proc = ::access("/proc/self/fd", X_OK) == 0;
    return proc;
}

// open(), tried again when a signal ended a wait (for a FIFO's reader) unless it asked the program to stop;
// then -1 with errno EINTR.
int open_waiting(const std::string& path, int flags, mode_t mode = 0) {
    for (;;) {
        const int fd = ::open(path.c_str(), flags, mode);
        if (fd >= 0 || errno != EINTR || stop_signal() != 0) return fd;
    }
}

}  // namespace

std::string output_failure(std::string_view what, const std::string& path, const std::string& reason) {
    const std::string where = path == kStandardOutput ? "standard output" : "'" + printable(path) + "'";
    return "warptrail: cannot write the " + std::string(what) + " to " + where + ": " + reason;
}

std::string reason_of_errno(int error_number) {
    switch (error_number) {
        case ENOENT:
            return "no such directory";
        case ENOTDIR:
            return "a part of the path is not a directory";
        case EISDIR:
            return "is a directory";
        case EACCES:
        case EPERM:
            return "permission denied";
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return "disk full";
        case EFBIG:
            return "file too large";
        case EROFS:
            return "read-only file system";
        case ENAMETOOLONG:
            return "file name too long";
        case EPIPE:
            return "nothing reads from it any more";
        case ENXIO:
            return "no program reads from it";
        case EINTR:
            return "interrupted";
        default:
            break;
    }
    std::string text = std::strerror(error_number);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      temp_path_(std::move(other.temp_path_)),
      unnamed_(std::exchange(other.unnamed_, false)),
      kind_(other.kind_),
      regular_(other.regular_),
      created_(std::exchange(other.created_, false)),
      started_(other.started_),
      interrupted_(other.interrupted_),
      written_bytes_(other.written_bytes_),
      buffer_(std::move(other.buffer_)),
      reason_(std::move(other.reason_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        close_and_discard();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        temp_path_ = std::move(other.temp_path_);
        unnamed_ = std::exchange(other.unnamed_, false);
        kind_ = other.kind_;
        regular_ = other.regular_;
        created_ = std::exchange(other.created_, false);
        started_ = other.started_;
        interrupted_ = other.interrupted_;
        written_bytes_ = other.written_bytes_;
        buffer_ = std::move(other.buffer_);
        reason_ = std::move(other.reason_);
    }
    return *this;
}

OutputFile::~OutputFile() { close_and_discard(); }

bool OutputFile::open(const std::string& path, Kind kind) {
    close_and_discard();
    path_ = path;
    temp_path_.clear();
    buffer_.clear();
    reason_.clear();
    kind_ = kind;
    regular_ = false;
    created_ = false;
    started_ = false;
    interrupted_ = false;
    written_bytes_ = 0;

    if (path == kStandardOutput) {
        // Its own descriptor, so that finish() closes only that; never emptied (not regular_).
        fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd_ < 0) {
            fail(errno);
            return false;
        }
        if (kind_ == Kind::Replace) kind_ = Kind::Stream;
        return true;
    }
    struct stat st {};
    const bool exists = ::lstat(path.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) {
        fail(errno);
        return false;
    }
    if (exists && S_ISDIR(st.st_mode)) {
        fail(EISDIR);
        return false;
    }
    const bool regular_or_new = !exists || S_ISREG(st.st_mode);
    if (kind == Kind::Replace && regular_or_new) {
        const mode_t mode = exists ? (st.st_mode & kPermissionBits) : new_file_mode();
        // Where the system allows, the file has no name until finish() gives it one, so even a program
        // killed outright leaves nothing behind; else a named temporary file beside the target.
        if (can_link_unnamed()) {
            const int fd = ::open(directory_of(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
            if (fd >= 0) {
                ::fchmod(fd, mode);
                fd_ = fd;
                unnamed_ = true;
                return true;
            }
        }
        std::string temp = path + ".XXXXXX";
        const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) {
            fail(errno);
            return false;
        }
        ::fchmod(fd, mode);
        fd_ = fd;
        temp_path_ = std::move(temp);
        return true;
    }
    // Anything but a regular file, and the file behind a symbolic link, is written where it is, as a stream.
    if (kind_ == Kind::Replace) kind_ = Kind::Stream;
    return open_in_place(path);
}

bool OutputFile::open_in_place(const std::string& path) {
    // Made new when nothing is there, so that it can go again if the run never writes it; else opened as it
    // is, not emptied yet. A FIFO or a terminal is written through (a FIFO waits for its reader); a symbolic
    // link is followed (a dangling one makes the file it names).
    constexpr int kFlags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
    int fd = open_waiting(path, kFlags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
        created_ = true;
    } else if (errno == EEXIST) {
        fd = open_waiting(path, kFlags);
        if (fd < 0 && errno == ENOENT) fd = open_waiting(path, kFlags | O_CREAT, 0666);
    }
    if (fd < 0) {
        interrupted_ = errno == EINTR;
        fail(errno);
        return false;
    }
    fd_ = fd;
    struct stat st {};
    regular_ = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular_) {
        if (std::string why = lock_for_writing(fd); !why.empty()) {
            created_ = false;  // the other program has it now
            close_and_discard();
            reason_ = std::move(why);
            return false;
        }
    }
    return true;
}

bool OutputFile::start() {
    if (started_) return true;
    started_ = true;
    if (regular_ && ::ftruncate(fd_, 0) != 0) {
        fail(errno);
        return false;
    }
    return true;
}

bool OutputFile::write(std::string_view bytes) {
    if (failed() || fd_ < 0) return false;
    if (kind_ == Kind::Lines) return write_out(bytes);
    buffer_.append(bytes);
    if (buffer_.size() >= kBufferBytes) return flush();
    return true;
}

int write_whole(int fd, std::string_view bytes, std::size_t* written) {
    std::size_t done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (written != nullptr) *written = done;
    return error;
}

bool OutputFile::write_out(std::string_view bytes) {
    if (kind_ != Kind::Replace && !start()) return false;
    std::size_t done = 0;
    if (const int error = write_whole(fd_, bytes, &done); error != 0) {
        // A torn write is taken back: the file ends on the last whole one.
        if (kind_ == Kind::Lines && regular_ && done > 0) {
            [[maybe_unused]] const int cut = ::ftruncate(fd_, written_bytes_);
        }
        fail(error);
        return false;
    }
    written_bytes_ += static_cast<std::int64_t>(bytes.size());
    return true;
}

bool OutputFile::flush() {
    if (failed() || fd_ < 0) return false;
    if (buffer_.empty()) return true;
    const bool ok = write_out(buffer_);
    buffer_.clear();
    return ok;
}

bool OutputFile::finish() {
    if (fd_ < 0) return !failed();
    // A Stream or Lines file with nothing written is emptied all the same: the run's output is nothing.
    bool ok = !failed() && (kind_ == Kind::Replace || start()) && flush();
    if (ok && unnamed_) ok = name_unnamed();
    if (::close(std::exchange(fd_, -1)) != 0 && ok) {
        fail(errno);
        ok = false;
    }
    created_ = false;
    if (!temp_path_.empty()) {
        if (ok && ::rename(temp_path_.c_str(), path_.c_str()) != 0) {
            fail(errno);
            ok = false;
        }
        if (!ok) ::unlink(temp_path_.c_str());
        temp_path_.clear();
    }
    return ok;
}

bool OutputFile::name_unnamed() {
    // A fresh name beside the target, then the rename below puts the file in place at once.
    const std::string fd_path = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = path_ + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
        if (::linkat(AT_FDCWD, fd_path.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temp_path_ = std::move(temp);
            unnamed_ = false;
            return true;
        }
        if (errno != EEXIST) break;
    }
    fail(errno);
    return false;
}

void OutputFile::fail(int error_number) {
    if (reason_.empty()) reason_ = reason_of_errno(error_number);
}

void OutputFile::close_and_discard() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    // A file this program made for a run that never wrote to it goes again.
    if (created_ && !started_) ::unlink(path_.c_str());
    created_ = false;
    unnamed_ = false;
    if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
    temp_path_.clear();
    buffer_.clear();
}

std::string check_output_path(const std::string& path) {
    if (path == kStandardOutput) return "";
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return reason_of_errno(EISDIR);
        struct stat target {};
        if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
            return reason_of_errno(EISDIR);
        }
        // Anything else that is not a regular file is written through at the end; opening a FIFO now would
        // wait for its reader.
        if (!S_ISREG(st.st_mode)) return "";
    } else if (errno != ENOENT) {
        return reason_of_errno(errno);
    }
    // The directory must take the temporary file that replaces the target: one without a name where the
    // system allows, so nothing appears even for a moment.
    const int unnamed = ::open(directory_of(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
        ::close(unnamed);
        return "";
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return reason_of_errno(errno);
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return reason_of_errno(errno);
    ::close(fd);
    ::unlink(temp.c_str());
    return "";
}

std::string lock_for_writing(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_SETLK, &lock) == 0) return "";
    const int error = errno;
    // A file system without locks is written all the same, as it was before locks.
    if (error != EACCES && error != EAGAIN) return "";
    struct flock holder {};
    holder.l_type = F_WRLCK;
    holder.l_whence = SEEK_SET;
    if (::fcntl(fd, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK && holder.l_pid > 0) {
        return "another program (process " + std::to_string(holder.l_pid) + ") is writing it";
    }
    return "another program is writing it";
}

OutputClaim::OutputClaim(OutputClaim&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OutputClaim& OutputClaim::operator=(OutputClaim&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

OutputClaim::~OutputClaim() {
    if (fd_ >= 0) ::close(fd_);
}

std::string OutputClaim::claim(const std::string& path, OutputFile::Kind kind, bool regular_only) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // Nothing there yet (or a dangling link): its directory must take a new file.
        if (errno != ENOENT) return reason_of_errno(errno);
        return check_output_path(path);
    }
    if (S_ISDIR(st.st_mode)) return reason_of_errno(EISDIR);
    if (!S_ISREG(st.st_mode)) return regular_only ? "not a regular file" : "";
    // Opened for writing only to hold the lock: nothing is written or emptied. A file that is replaced need
    // not be writable itself; it is then not locked.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (kind == OutputFile::Kind::Replace && (errno == EACCES || errno == EPERM)) {
            return check_output_path(path);
        }
        return reason_of_errno(errno);
    }
    if (std::string why = lock_for_writing(fd); !why.empty()) {
        ::close(fd);
        return why;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    return kind == OutputFile::Kind::Replace ? check_output_path(path) : "";
}

}  // namespace warptrail
