// SPDX-License-Identifier: MIT
// The program's animated picture of a scripted run: its last frame is the run's screenshot, its frame times
// add up to the run's virtual time, and no two changes closer than 20 ms make two frames.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "param_name.h"
#include "platform/gif_frames.h"
#include "tests/support/program.h"
#include "tests/support/scratch_dir.h"

namespace warptrail {
namespace {

namespace fs = std::filesystem;
using testing::as_animation_picture;
using testing::decode_gif;
using testing::DecodedGif;

Image read_png(const std::string& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&png, path.c_str()) == 0) return {};
    png.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(png));
    if (png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr) == 0) return {};
    Image image{static_cast<int>(png.width), static_cast<int>(png.height), {}};
    for (std::size_t i = 0; i + 2 < bytes.size(); i += 3)
        image.pixels.push_back({bytes[i], bytes[i + 1], bytes[i + 2]});
    return image;
}

// The virtual time of the run's end, from the trace's last line ("<ns> end <reason>").
std::int64_t end_ns(const std::string& trace_path) {
    std::ifstream in(trace_path);
    std::string line, last;
    while (std::getline(in, line)) last = line;
    return std::stoll(last.substr(0, last.find(' ')));
}

struct RunCase {
    const char* name;
    friend void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }
    const char* stop_at_ms;  // empty: to the end of the script
    const char* count_us;
};

class AnimatedRun : public ::testing::TestWithParam<RunCase> {
  protected:
    std::string path(const char* name) const { return dir_.file(name); }

    ScratchDir dir_{"animated_run_test"};
};

TEST_P(AnimatedRun, EndsOnTheScreenshotAfterTheRunsTime) {
    const RunCase& c = GetParam();
    std::string command = std::string(program_path()) + " --headless --script " +
                          source_file("docs/examples/short-game.txt") + " --count-us " + c.count_us +
                          " --animation " + path("run.gif") + " --screenshot " + path("end.png") +
                          " --trace " + path("trace.txt");
    if (*c.stop_at_ms != '\0') command += std::string(" --stop-at ") + c.stop_at_ms;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const DecodedGif gif = decode_gif(path("run.gif"));
    ASSERT_TRUE(gif.ok) << gif.error;
    ASSERT_FALSE(gif.frames.empty());
    const Image shot = read_png(path("end.png"));
    ASSERT_GT(shot.width, 0);
    EXPECT_TRUE(gif.frames.back().picture.pixels == as_animation_picture(shot).pixels);
    EXPECT_EQ(gif.total_cs(), (end_ns(path("trace.txt")) + 5'000'000) / 10'000'000);
    for (std::size_t k = 0; k + 1 < gif.frames.size(); ++k) {
        EXPECT_GE(gif.frames[k].delay_cs, 2) << "frame " << k << " of " << gif.frames.size();
    }
    // Only what changed goes into a frame: in play, a frame covers a small part of the picture.
    if (gif.frames.size() < 20) return;
    std::size_t area = 0;
    for (const auto& frame : gif.frames) area += static_cast<std::size_t>(frame.width * frame.height);
    EXPECT_LT(area / gif.frames.size(), 640u * 400u / 4u);
}

INSTANTIATE_TEST_SUITE_P(Runs, AnimatedRun,
                         ::testing::Values(RunCase{"at the title", "700", "1000"},
                                           RunCase{"in the setup", "1700", "1000"},
                                           RunCase{"in play", "9000", "1000"},
                                           RunCase{"in fast play", "9000", "100"},
                                           RunCase{"to the exit", "", "1000"}),
                         ParamName{});

}  // namespace
}  // namespace warptrail
