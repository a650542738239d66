// SPDX-License-Identifier: MIT
// The animated pictures of stored games, made once and kept as files in one folder of the server's own
// (per server: any server can make a game's picture again from its recording).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace warptrail::server {

class GifCache final {
  public:
    // Creates the folder when missing.
    explicit GifCache(std::filesystem::path folder);
    std::optional<std::string> find(std::int64_t game_id) const;
    // Written to a temporary file and renamed, so a reader never sees half a picture.
    void keep(std::int64_t game_id, const std::string& gif) const;
    void forget(std::int64_t game_id) const;

  private:
    std::filesystem::path folder_;
};

}  // namespace warptrail::server
