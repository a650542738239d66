// SPDX-License-Identifier: MIT
#include "server/core/gif_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/scratch_dir.h"

namespace warptrail::server {
namespace {

TEST(GifCache, KeepsFindsAndForgetsAPicture) {
    ScratchDir dir("gifs");
    GifCache cache(dir / "cache" / "gifs");  // made when missing
    EXPECT_FALSE(cache.find(7));
    std::string gif = "GIF89a" + std::string(100'000, '\0') + "end";
    cache.keep(7, gif);
    EXPECT_EQ(cache.find(7), gif);
    cache.keep(7, "GIF89a again");
    EXPECT_EQ(cache.find(7), "GIF89a again");
    EXPECT_FALSE(cache.find(8));
    // Only the picture is left: no temporary file.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "cache" / "gifs")) {
        EXPECT_EQ(entry.path().filename(), "7-640x400.gif");
        ++files;
    }
    EXPECT_EQ(files, 1);
    // A picture kept at the squashed 640x200 of old is not served, and goes with the game.
    std::ofstream(dir / "cache" / "gifs" / "7.gif") << "GIF89a 640x200";
    cache.forget(7);
    EXPECT_FALSE(std::filesystem::exists(dir / "cache" / "gifs" / "7.gif"));
    cache.forget(7);  // forgotten already: nothing
    EXPECT_FALSE(cache.find(7));
    std::ofstream(dir / "cache" / "gifs" / "8.gif") << "GIF89a 640x200";
    EXPECT_FALSE(cache.find(8));
}

TEST(GifCache, AFolderThatIsGoneIsAnError) {
    ScratchDir dir("gifs");
    GifCache cache(dir / "gifs");
    std::filesystem::remove(dir / "gifs");
    EXPECT_THROW(cache.keep(1, "GIF89a"), std::system_error);
    EXPECT_FALSE(cache.find(1));
}

}  // namespace
}  // namespace warptrail::server
