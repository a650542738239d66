// SPDX-License-Identifier: MIT
#include "client/private/claim_tokens.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "text/printable.h"

namespace warptrail {

namespace {

// A names file is a few lines per board played on; more is not one.
constexpr std::size_t kMaxFileBytes = 1024 * 1024;
// keep() puts these lines at the top when it holds no lines yet. Both start with '#', so
// claim_of() skips them when the file is read back.
constexpr std::string_view kHeading[] = {
    "# warptrail: the claim tokens of names, a line each: BOARD NAME TOKEN. Whoever holds a token may post",
    "# under its name on that board: keep this file to yourself."};

// Closes its descriptor when the scope ends, so the early returns below need no cleanup. Copying
// is deleted because two copies would close the same number twice. -1, from a failed open, is
// allowed and not closed.
struct Fd {
    int fd = -1;
    explicit Fd(int value) : fd(value) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

std::string errno_text(int error) { return std::strerror(error); }

// Views into the line given to claim_of(): they hold while that string is alive and unchanged.
struct Claim {
    std::string_view origin, key, token;
};

// The line as a claim, or nothing for a comment, a blank line or a bad line (`bad` then set).
std::optional<Claim> claim_of(std::string_view line, bool& bad) {
    bad = false;
    if (line.empty() || line.front() == '#') return std::nullopt;
    const std::size_t first = line.find(' ');
    const std::size_t last = line.rfind(' ');
    Claim claim;
    if (first != std::string_view::npos && last > first + 1) {
        claim = {line.substr(0, first), line.substr(first + 1, last - first - 1), line.substr(last + 1)};
        if ((claim.origin.starts_with("http://") || claim.origin.starts_with("https://")) &&
            looks_like_claim_token(claim.token))
            return claim;
    }
    bad = true;
    return std::nullopt;
}

std::string folder_of(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }
std::string leaf_of(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The folder opened, made 0700 when missing (its parents as usual); -1 and the reason when not.
int open_folder(const std::string& folder, std::string& why) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), ignored);
    // EEXIST is no failure, but does not say what is there: the open below refuses whatever is not
    // a folder. The mode applies to a folder made here; an existing one keeps its own.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        why = "cannot make the folder '" + printable(folder) + "': " + errno_text(errno);
        return -1;
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        why = "cannot open the folder '" + printable(folder) + "': " +
              (errno == ELOOP || errno == ENOTDIR ? "it is a symbolic link or not a folder"
                                                  : errno_text(errno));
    return fd;
}

// "" when the file in the folder is missing or a regular file, else why it is not replaced.
std::string check_leaf(int folder, const std::string& leaf, const std::string& path) {
    // Looked up from the open folder rather than by the whole path, so the answer concerns the
    // folder the caller holds even if the path is renamed meanwhile.
    struct stat st {};
    if (::fstatat(folder, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? "" : "cannot look at '" + printable(path) + "': " + errno_text(errno);
    if (S_ISLNK(st.st_mode)) return "'" + printable(path) + "' is a symbolic link: it is not written through";
    if (!S_ISREG(st.st_mode)) return "'" + printable(path) + "' is not a regular file";
    return "";
}

}  // namespace

// Spaces and line breaks are outside the set, so a token of this form can neither split a claim
// line nor end a header line early.
bool looks_like_claim_token(std::string_view token) {
    if (token.size() < 20 || token.size() > 256) return false;
    for (const char c : token) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

ClaimTokens ClaimTokens::read(const std::string& path, std::vector<std::string>& warnings) {
    ClaimTokens tokens;
    tokens.path_ = path;
    const std::string shown = "'" + printable(path) + "'";
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the regular-file test below
    // then turns it away.
    Fd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (file.fd < 0) {
        // No file means no tokens yet: readable_ stays true so that keep() may create it. An empty
        // path ends here as well, and check_writable() reports it later.
        if (errno == ENOENT) return tokens;
        tokens.readable_ = false;
        warnings.push_back("warning: the claim tokens in " + shown + " cannot be read: " +
                           (errno == ELOOP ? "it is a symbolic link" : errno_text(errno)));
        return tokens;
    }
    struct stat st {};
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::size_t>(st.st_size) > kMaxFileBytes) {
        tokens.readable_ = false;
        warnings.push_back("warning: the claim tokens in " + shown +
                           " are not read: not a regular file of at most 1 MiB");
        return tokens;
    }
    std::string text;
    char buffer[4096];
    for (ssize_t count; (count = ::read(file.fd, buffer, sizeof buffer)) != 0;) {
        if (count < 0) {
            if (errno == EINTR) continue;
            tokens.readable_ = false;
            warnings.push_back("warning: the claim tokens in " + shown +
                               " cannot be read: " + errno_text(errno));
            return tokens;
        }
        text.append(buffer, static_cast<std::size_t>(count));
        if (text.size() > kMaxFileBytes) break;
    }
    std::size_t number = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        // A last line without a newline counts too. After a final newline `at` equals the size and
        // the loop ends, so no empty line is added.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        ++number;
        // Dropped so that the tokens of a CRLF file pass the form test; keep() writes such lines
        // back with a bare newline.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        bool bad = false;
        claim_of(line, bad);
        if (bad)
            warnings.push_back("warning: " + printable(path) + ":" + std::to_string(number) +
                               ": not a claim line ('BOARD NAME TOKEN'): left as it is");
        tokens.lines_.push_back(std::move(line));
    }
    return tokens;
}

std::optional<std::string> ClaimTokens::find(std::string_view origin, std::string_view key) const {
    // The first match wins; keep() rewrites each matching line, so duplicates agree after it.
    for (const std::string& line : lines_) {
        bool bad = false;
        const std::optional<Claim> claim = claim_of(line, bad);
        if (claim && claim->origin == origin && claim->key == key) return std::string(claim->token);
    }
    return std::nullopt;
}

std::string ClaimTokens::check_writable() const {
    if (path_.empty()) return "neither XDG_CONFIG_HOME nor HOME names a folder to keep it in";
    if (!readable_) return "'" + printable(path_) + "' cannot be read, so it is not replaced";
    std::string why;
    Fd folder(open_folder(folder_of(path_), why));
    if (folder.fd < 0) return why;
    if (why = check_leaf(folder.fd, leaf_of(path_), path_); !why.empty()) return why;
    // Replacing the file takes write permission on the folder, not on the file. AT_EACCESS asks
    // for the effective user, whose rights openat() and renameat() go by.
    if (::faccessat(folder.fd, ".", W_OK, AT_EACCESS) != 0)
        return "cannot write in the folder '" + printable(folder_of(path_)) + "': " + errno_text(errno);
    return "";
}

std::string ClaimTokens::keep(std::string_view origin, std::string_view key, std::string_view token) {
    if (std::string why = check_writable(); !why.empty()) return why;
    // Changes go to a copy, and lines_ takes it over after the rename, so a failure leaves find()
    // answering from the lines held before.
    std::vector<std::string> lines = lines_;
    if (lines.empty()) lines.assign(std::begin(kHeading), std::end(kHeading));
    const std::string claim = std::string(origin) + " " + std::string(key) + " " + std::string(token);
    bool replaced = false;
    for (std::string& line : lines) {
        bool bad = false;
        const std::optional<Claim> found = claim_of(line, bad);
        if (found && found->origin == origin && found->key == key) {
            line = claim;
            replaced = true;
        }
    }
    if (!replaced) lines.push_back(claim);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";

    std::string why;
    const std::string folder_path = folder_of(path_);
    Fd folder(open_folder(folder_path, why));
    if (folder.fd < 0) return why;
    // A new name only this program makes: O_EXCL never opens what is there, a link neither.
    std::random_device random;
    std::string temporary;
    int fd = -1;
    // A name already taken is worth another draw, up to 16 in all; any other error ends the loop
    // at once.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = "." + leaf_of(path_) + "." + std::to_string(random()) + ".tmp";
        fd = ::openat(folder.fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return "cannot make a file in '" + printable(folder_path) + "': " + errno_text(errno);
    Fd file(fd);
    const auto fail = [&](const char* what) {
        const std::string reason = std::string(what) + " '" + printable(path_) + "': " + errno_text(errno);
        ::unlinkat(folder.fd, temporary.c_str(), 0);
        return reason;
    };
    // The umask can take bits from the mode given to openat(); this sets exactly 0600.
    if (::fchmod(file.fd, 0600) != 0) return fail("cannot keep private");
    for (std::size_t written = 0; written < text.size();) {
        // write() may take part of the text: if 300 of 500 bytes go, the next round offers the 200
        // from offset 300.
        const ssize_t count = ::write(file.fd, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return fail("cannot write");
        written += static_cast<std::size_t>(count);
    }
    // Flushed before the rename, or a crash could leave the file's name on contents that had not
    // reached the disk.
    if (::fsync(file.fd) != 0) return fail("cannot write");
    // Checked again, since the entry may have changed after check_writable() looked.
    if (why = check_leaf(folder.fd, leaf_of(path_), path_); !why.empty()) {
        ::unlinkat(folder.fd, temporary.c_str(), 0);
        return why;
    }
    // Both names are in one folder, so the rename swaps the file in one step: a reader finds the
    // old contents or the new, not a half-written file.
    if (::renameat(folder.fd, temporary.c_str(), folder.fd, leaf_of(path_).c_str()) != 0)
        return fail("cannot replace");
    ::fsync(folder.fd);
    lines_ = std::move(lines);
    return "";
}

}  // namespace warptrail
