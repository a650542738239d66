// SPDX-License-Identifier: MIT
#include "server/core/gif_cache.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace warptrail::server {
namespace {

// The picture's shape is in its name: one kept at another shape (640x200, squashed, before the pictures came
// in square pixels) is not found, so it is made again, and forgetting a game removes both.
std::filesystem::path picture(const std::filesystem::path& folder, std::int64_t game_id) {
    return folder / (std::to_string(game_id) + "-640x400.gif");
}
std::filesystem::path older_picture(const std::filesystem::path& folder, std::int64_t game_id) {
    return folder / (std::to_string(game_id) + ".gif");
}

}  // namespace

GifCache::GifCache(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
}

std::optional<std::string> GifCache::find(std::int64_t game_id) const {
    std::ifstream file(picture(folder_, game_id), std::ios::binary);
    if (!file) return std::nullopt;
    std::string gif((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return std::nullopt;
    return gif;
}

void GifCache::keep(std::int64_t game_id, const std::string& gif) const {
    std::filesystem::path final_path = picture(folder_, game_id);
    std::string temporary = final_path.string() + ".XXXXXX";
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot write " + temporary);
    std::size_t written = 0;
    while (written < gif.size()) {
        ssize_t n = ::write(fd, gif.data() + written, gif.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int error = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            throw std::system_error(error, std::generic_category(), "cannot write " + temporary);
        }
        written += static_cast<std::size_t>(n);
    }
    // Readable like any file the server writes (mkstemp makes it 0600); closed whatever happens.
    int error = ::fchmod(fd, 0644) == 0 ? 0 : errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), final_path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        throw std::system_error(error, std::generic_category(), "cannot keep " + final_path.string());
    }
}

void GifCache::forget(std::int64_t game_id) const {
    std::error_code ignored;  // a picture never made is forgotten already
    std::filesystem::remove(picture(folder_, game_id), ignored);
    std::filesystem::remove(older_picture(folder_, game_id), ignored);
}

}  // namespace warptrail::server
