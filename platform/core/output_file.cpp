#include "platform/core/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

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

}  // namespace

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
            return "nothing can be written to it";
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
      buffer_(std::move(other.buffer_)),
      reason_(std::move(other.reason_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        close_and_discard();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        temp_path_ = std::move(other.temp_path_);
        unnamed_ = std::exchange(other.unnamed_, false);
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
    // Streamed, or not a regular file: written where it is. A FIFO or a terminal ignores the truncation; a
    // symbolic link is followed (a dangling one makes the file it names), a link to a directory is refused.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        fail(errno);
        return false;
    }
    fd_ = fd;
    return true;
}

bool OutputFile::write(std::string_view bytes) {
    if (failed() || fd_ < 0) return false;
    buffer_.append(bytes);
    if (buffer_.size() >= kBufferBytes) return flush();
    return true;
}

bool OutputFile::flush() {
    if (failed() || fd_ < 0) return false;
    std::size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    buffer_.clear();
    return true;
}

bool OutputFile::finish() {
    if (fd_ < 0) return !failed();
    bool ok = flush();
    if (ok && unnamed_) ok = name_unnamed();
    if (::close(std::exchange(fd_, -1)) != 0 && ok) {
        fail(errno);
        ok = false;
    }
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
    unnamed_ = false;
    if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
    temp_path_.clear();
    buffer_.clear();
}

std::string check_output_path(const std::string& path) {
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
    // The directory must take the temporary file that replaces the target.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return reason_of_errno(errno);
    ::close(fd);
    ::unlink(temp.c_str());
    return "";
}

}  // namespace warptrail
