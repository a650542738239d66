// SPDX-License-Identifier: MIT
// A replay in the window makes the animated picture of the game's schedule, not of the wall clock: the very
// file a headless run of the recording makes, at any replay speed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "backends/realtime/recorder.h"
#include "tests/support/program.h"
#include "tests/support/scratch_dir.h"

namespace warptrail {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ReplayAnimation, IsTheAnimationOfTheHeadlessRunAtAnySpeed) {
    const ScratchDir dir("replay_animation");
    // The setup, the round drawn, then steering every 150 ms for two seconds; the keys run out in play.
    std::string film = recording_header(WallClock{9, 30, 0, 0}, 1'000'000) + "\n";
    film += "400 \"x\"\n+300 \"2\" Enter\n+300 \"1\" Enter\n+300 \"0\" Enter\n+600 Up\n";
    const char* steering[] = {"Left", "Down", "Right", "Up", "Home", "\"j\""};
    for (int i = 0; i < 13; ++i) film += "+150 " + std::string(steering[i % 6]) + "\n";
    const fs::path script = dir / "film.txt";
    std::ofstream(script, std::ios::binary) << film;

    keep_out_of_home();
    const std::string program = program_path();
    const std::string headless = program + " --headless --script " + script.string() + " --animation " +
                                 (dir / "headless.gif").string();
    ASSERT_EQ(std::system(headless.c_str()), 0) << headless;
    const std::string expected = read_file(dir / "headless.gif");
    ASSERT_GT(expected.size(), 1000u);

    for (const char* speed : {"1", "4"}) {
        const fs::path gif = dir / (std::string("window-") + speed + ".gif");
        const std::string replay = program + " --replay " + script.string() + " --speed " + speed +
                                   " --mute --animation " + gif.string();
        ASSERT_EQ(std::system(replay.c_str()), 0) << replay;
        EXPECT_TRUE(read_file(gif) == expected) << "speed " << speed;
    }
}

}  // namespace
}  // namespace warptrail
