// SPDX-License-Identifier: MIT
#include "server/core/gif_cache.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

namespace warptrail::server {
namespace {

// The game's id in a kept picture's name ("7-640x400.gif": 7) ending in `suffix`; none for any other name
// (a temporary file, something else).
std::optional<std::int64_t> picture_id(const std::string& name, std::string_view suffix) {
    if (suffix.empty() || !name.ends_with(suffix)) return std::nullopt;
    std::int64_t id = 0;
    const char* end = name.data() + name.size() - suffix.size();
    const auto [at, failure] = std::from_chars(name.data(), end, id);
    if (failure != std::errc() || at != end || id < 1) return std::nullopt;
    return id;
}

bool disk_full(int error) { return error == ENOSPC || error == EDQUOT; }

}  // namespace

std::optional<std::uint64_t> free_bytes_at(const std::filesystem::path& path) {
    struct statvfs disk {};
    if (::statvfs(path.c_str(), &disk) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
}

// The picture's shape is in its name: one kept at another shape (640x200, squashed, before the pictures came
// in square pixels) is not found, so it is made again, and forgetting a game removes both.
std::filesystem::path GifCache::picture(std::int64_t game_id) const {
    return folder_ / (std::to_string(game_id) + std::string(files_.suffix));
}

GifCache::GifCache(std::filesystem::path folder, PictureBudget budget, PictureFiles files)
    : folder_(std::move(folder)), budget_(budget), files_(files) {
    std::filesystem::create_directories(folder_);
    // What an earlier run kept, oldest first by the time it was written, so it is the first to go.
    struct Found final {
        std::int64_t id;
        std::uint64_t size;
        std::filesystem::file_time_type written;
    };
    std::vector<Found> found;
    std::error_code error;
    std::vector<std::filesystem::path> older;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
        const std::string name = entry.path().filename().string();
        if (picture_id(name, files_.older_suffix) && entry.is_regular_file(error))
            older.push_back(entry.path());
        const std::optional<std::int64_t> id = picture_id(name, files_.suffix);
        if (!id || !entry.is_regular_file(error)) continue;
        found.push_back({*id, entry.file_size(error), entry.last_write_time(error)});
    }
    // Pictures of the older shape are never served again: they go, so the budget counts all that is kept.
    for (const std::filesystem::path& path : older) std::filesystem::remove(path, error);
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.written < b.written; });
    for (const Found& each : found) {
        kept_[each.id] = Kept{each.size, ++uses_};
        total_bytes_ += each.size;
    }
}

std::optional<OpenPicture> GifCache::open(std::int64_t game_id) {
    const int fd = ::open(picture(game_id).c_str(), O_RDONLY | O_CLOEXEC);
    struct stat about {};
    if (fd < 0 || ::fstat(fd, &about) != 0) {
        if (fd >= 0) ::close(fd);
        std::lock_guard lock(mutex_);
        drop(game_id);  // removed by an operator's command, or never kept
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    Kept& kept = kept_[game_id];
    if (kept.size_bytes != static_cast<std::uint64_t>(about.st_size)) {
        total_bytes_ = total_bytes_ - kept.size_bytes + static_cast<std::uint64_t>(about.st_size);
        kept.size_bytes = static_cast<std::uint64_t>(about.st_size);
    }
    kept.last_use = ++uses_;
    return OpenPicture{fd, static_cast<std::uint64_t>(about.st_size)};
}

void GifCache::drop(std::int64_t game_id) {
    const auto found = kept_.find(game_id);
    if (found == kept_.end()) return;
    total_bytes_ -= std::min(total_bytes_, found->second.size_bytes);
    kept_.erase(found);
}

bool GifCache::keep(std::int64_t game_id, const std::string& gif) {
    const std::uint64_t size = gif.size();
    if (size > budget_.max_total_bytes) return false;
    {
        std::lock_guard lock(mutex_);
        drop(game_id);  // replaced whole
        // Room first: the least recently used go until this one fits.
        while (total_bytes_ + size > budget_.max_total_bytes && !kept_.empty()) {
            const auto oldest = std::min_element(
                kept_.begin(), kept_.end(),
                [](const auto& a, const auto& b) { return a.second.last_use < b.second.last_use; });
            std::error_code ignored;
            std::filesystem::remove(picture(oldest->first), ignored);
            drop(oldest->first);
        }
    }
    const std::optional<std::uint64_t> free =
        budget_.free_bytes ? budget_.free_bytes(folder_) : std::optional<std::uint64_t>();
    if (free && (*free < size || *free - size < budget_.min_free_bytes)) return false;

    const std::filesystem::path final_path = picture(game_id);
    std::string temporary = final_path.string() + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        if (disk_full(errno)) return false;
        throw std::system_error(errno, std::generic_category(), "cannot write " + temporary);
    }
    int error = 0;
    for (std::size_t written = 0; written < gif.size() && error == 0;) {
        const ssize_t n = ::write(fd, gif.data() + written, gif.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            error = n < 0 ? errno : ENOSPC;
        else
            written += static_cast<std::size_t>(n);
    }
    // Readable like any file the server writes (mkstemp makes it 0600); closed whatever happens.
    if (error == 0 && ::fchmod(fd, 0644) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), final_path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        if (disk_full(error)) return false;
        throw std::system_error(error, std::generic_category(), "cannot keep " + final_path.string());
    }
    std::lock_guard lock(mutex_);
    kept_[game_id] = Kept{size, ++uses_};
    total_bytes_ += size;
    return true;
}

void GifCache::forget(std::int64_t game_id) {
    std::error_code ignored;  // a picture never made is forgotten already
    std::filesystem::remove(picture(game_id), ignored);
    if (!files_.older_suffix.empty())
        std::filesystem::remove(folder_ / (std::to_string(game_id) + std::string(files_.older_suffix)),
                                ignored);
    std::lock_guard lock(mutex_);
    drop(game_id);
}

std::uint64_t GifCache::kept_bytes() const {
    std::lock_guard lock(mutex_);
    return total_bytes_;
}

}  // namespace warptrail::server
