// SPDX-License-Identifier: MIT
// The animated pictures of stored games, made once and kept as files in one folder of the server's own
// (per server: any server can make a game's picture again from its recording), under a budget: the folder
// holds at most so many bytes, the least recently served pictures going first to make room, and a picture is
// never kept where it would leave the disk with less than a floor of free space (the board needs it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace warptrail::server {

// The free bytes an unprivileged writer has on the disk that holds `path`; none when it cannot be told.
std::optional<std::uint64_t> free_bytes_at(const std::filesystem::path& path);

struct PictureBudget final {
    std::uint64_t max_total_bytes = 256ull << 20;  // every kept picture together
    std::uint64_t min_free_bytes = 1ull << 30;     // free space left on the folder's disk after keeping one
    // How the free space is told (tests give a disk of their own).
    std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> free_bytes = free_bytes_at;
};

// How a kind of picture is named in the folder: "ID" and its suffix, and the suffix of an older form of it
// (removed at start, and with the game) or empty.
struct PictureFiles final {
    std::string_view suffix;
    std::string_view older_suffix;
};
// The animated GIFs: "7-640x400.gif" (the squashed 640x200 ones of older versions were "7.gif").
inline constexpr PictureFiles kAnimationFiles{"-640x400.gif", ".gif"};
// The stills of a game's last round's end: "7-640x400.png".
inline constexpr PictureFiles kStillFiles{"-640x400.png", ""};

// A kept picture opened for reading: its descriptor (the caller's to close) and its size.
struct OpenPicture final {
    int fd = -1;
    std::uint64_t size_bytes = 0;
};

class GifCache final {
  public:
    // Creates the folder when missing and counts what it holds already (its pictures of this kind: two kinds
    // may share a folder, each under its own budget).
    explicit GifCache(std::filesystem::path folder, PictureBudget budget = {},
                      PictureFiles files = kAnimationFiles);
    // The kept picture, opened; none when it is not kept (or cannot be read). Counts as a use.
    std::optional<OpenPicture> open(std::int64_t game_id);
    // Keeps the picture when it fits: written to a temporary file and renamed, so a reader never sees half a
    // picture; older pictures removed first, least recently used first, to stay within the budget. False,
    // with nothing written, when it does not fit (larger than the budget alone, or the disk would go under
    // its floor, or the disk is full). std::system_error for any other failure to write.
    bool keep(std::int64_t game_id, const std::string& gif);
    void forget(std::int64_t game_id);
    std::uint64_t kept_bytes() const;

  private:
    struct Kept final {
        std::uint64_t size_bytes = 0;
        std::uint64_t last_use = 0;  // a counter: larger is more recent
    };
    void drop(std::int64_t game_id);  // under mutex_

    std::filesystem::path picture(std::int64_t game_id) const;

    std::filesystem::path folder_;
    PictureBudget budget_;
    PictureFiles files_;
    mutable std::mutex mutex_;
    std::map<std::int64_t, Kept> kept_;
    std::uint64_t total_bytes_ = 0;
    std::uint64_t uses_ = 0;
};

}  // namespace warptrail::server
