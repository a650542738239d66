// SPDX-License-Identifier: MIT
#include "server/core/gif_cache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/scratch_dir.h"

namespace warptrail::server {
namespace {

// The kept picture's bytes, read from the descriptor open() gives; none when not kept.
std::optional<std::string> kept(GifCache& cache, std::int64_t id) {
    const std::optional<OpenPicture> file = cache.open(id);
    if (!file) return std::nullopt;
    std::string bytes(file->size_bytes, '\0');
    const ssize_t n = ::pread(file->fd, bytes.data(), bytes.size(), 0);
    ::close(file->fd);
    return n == static_cast<ssize_t>(bytes.size()) ? std::optional(bytes) : std::nullopt;
}

TEST(GifCache, KeepsFindsAndForgetsAPicture) {
    ScratchDir dir("gifs");
    GifCache cache(dir / "cache" / "gifs", PictureBudget{1u << 20, 0, nullptr});  // made when missing
    EXPECT_FALSE(kept(cache, 7));
    std::string gif = "GIF89a" + std::string(100'000, '\0') + "end";
    EXPECT_TRUE(cache.keep(7, gif));
    EXPECT_EQ(kept(cache, 7), gif);
    EXPECT_TRUE(cache.keep(7, "GIF89a again"));
    EXPECT_EQ(kept(cache, 7), "GIF89a again");
    EXPECT_EQ(cache.kept_bytes(), 12u);
    EXPECT_FALSE(kept(cache, 8));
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
    EXPECT_FALSE(kept(cache, 7));
    EXPECT_EQ(cache.kept_bytes(), 0u);
    std::ofstream(dir / "cache" / "gifs" / "8.gif") << "GIF89a 640x200";
    EXPECT_FALSE(kept(cache, 8));
}

// The stills share the GIFs' folder, each kind under its own name and budget: neither counts, serves nor
// removes the other's files.
TEST(GifCache, TwoKindsShareAFolderApart) {
    ScratchDir dir("gifs");
    GifCache gifs(dir / "pictures", PictureBudget{1000, 0, nullptr});
    GifCache stills(dir / "pictures", PictureBudget{100, 0, nullptr}, kStillFiles);
    EXPECT_TRUE(gifs.keep(7, std::string(600, 'g')));
    EXPECT_TRUE(stills.keep(7, std::string(60, 'p')));
    EXPECT_TRUE(std::filesystem::exists(dir / "pictures" / "7-640x400.png"));
    EXPECT_EQ(kept(gifs, 7), std::string(600, 'g'));
    EXPECT_EQ(kept(stills, 7), std::string(60, 'p'));
    EXPECT_TRUE(stills.keep(8, std::string(60, 'p'))) << "room made within the stills' own budget";
    EXPECT_FALSE(kept(stills, 7));
    EXPECT_EQ(kept(gifs, 7), std::string(600, 'g'));
    // Counted again at start, each its own; an older picture's name means nothing to the stills.
    std::ofstream(dir / "pictures" / "9.gif") << "GIF89a 640x200";
    GifCache stills_again(dir / "pictures", PictureBudget{100, 0, nullptr}, kStillFiles);
    EXPECT_EQ(stills_again.kept_bytes(), 60u);
    EXPECT_TRUE(std::filesystem::exists(dir / "pictures" / "9.gif"));
    stills_again.forget(8);
    EXPECT_FALSE(kept(stills_again, 8));
    EXPECT_EQ(GifCache(dir / "pictures", PictureBudget{1000, 0, nullptr}).kept_bytes(), 600u);
    EXPECT_FALSE(std::filesystem::exists(dir / "pictures" / "9.gif")) << "the GIFs' older form goes at start";
}

TEST(GifCache, AFolderThatIsGoneIsAnError) {
    ScratchDir dir("gifs");
    GifCache cache(dir / "gifs");
    std::filesystem::remove(dir / "gifs");
    EXPECT_THROW(cache.keep(1, "GIF89a"), std::system_error);
    EXPECT_FALSE(kept(cache, 1));
}

TEST(GifCache, StaysWithinItsBudgetTheLeastRecentlyServedGoingFirst) {
    ScratchDir dir("gifs");
    const std::string picture(400, 'g');
    GifCache cache(dir / "gifs", PictureBudget{1000, 0, nullptr});
    EXPECT_TRUE(cache.keep(1, picture));
    EXPECT_TRUE(cache.keep(2, picture));
    EXPECT_TRUE(kept(cache, 1));  // 1 served since: 2 is now the least recently used
    EXPECT_TRUE(cache.keep(3, picture));
    EXPECT_TRUE(kept(cache, 1));
    EXPECT_FALSE(kept(cache, 2));
    EXPECT_FALSE(std::filesystem::exists(dir / "gifs" / "2.gif"));
    EXPECT_TRUE(kept(cache, 3));
    EXPECT_EQ(cache.kept_bytes(), 800u);
    EXPECT_FALSE(cache.keep(4, std::string(1001, 'g'))) << "larger than the whole budget";
    EXPECT_TRUE(kept(cache, 1)) << "and nothing was removed for it";

    // A new cache on the folder counts what is there, the oldest written going first.
    GifCache again(dir / "gifs", PictureBudget{1000, 0, nullptr});
    EXPECT_EQ(again.kept_bytes(), 800u);
    EXPECT_TRUE(again.keep(5, picture));
    EXPECT_EQ(again.kept_bytes(), 800u);
}

TEST(GifCache, NeverTakesTheDisksLastFreeSpace) {
    ScratchDir dir("gifs");
    std::uint64_t free_bytes = 10'000;
    GifCache cache(dir / "gifs", PictureBudget{1u << 20, 5'000, [&](const auto&) {
                                                   return std::optional<std::uint64_t>(free_bytes);
                                               }});
    EXPECT_TRUE(cache.keep(1, std::string(5'000, 'g'))) << "leaves the floor exactly";
    EXPECT_FALSE(cache.keep(2, std::string(5'001, 'g')));
    EXPECT_FALSE(kept(cache, 2));
    free_bytes = 0;
    EXPECT_FALSE(cache.keep(3, "GIF89a"));
    EXPECT_EQ(cache.kept_bytes(), 5'000u);
}

}  // namespace
}  // namespace warptrail::server
