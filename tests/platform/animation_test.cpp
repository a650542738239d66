// SPDX-License-Identifier: MIT
// The animated GIF of a run: each picture for its time (merged below 20 ms, rounding carried), only what
// changed in each frame, the CGA palette, played once, and a file that is whole or not there.
#include "formats/animation/animation.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "gif_frames.h"
#include "param_name.h"
#include "pc/picture.h"
#include "pc/screen.h"
#include "tests/support/scratch_dir.h"

namespace warptrail {
namespace {

namespace fs = std::filesystem;
using testing::as_animation_picture;
using testing::decode_gif;
using testing::DecodedGif;

// GifAnimation takes its times in nanoseconds and the cases are written in milliseconds: a change
// at 100 goes in as 100'000'000.
constexpr std::int64_t kMs = 1'000'000;

class AnimationFiles : public ::testing::Test {
  protected:
    std::string path(const char* name) const { return dir_.file(name); }
    // The order is whatever the file system gives, so sort the result before comparing it with
    // more than one name. A leftover temporary file would show up here as well.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir_)) found.push_back(entry.path().filename());
        return found;
    }

    ScratchDir dir_{"animation_test"};
};

// ---- Frame times ----

struct Change {
    double at_ms = 0;
    bool visible = true;  // false: the screen is touched but shows the same picture
};

// One run: the changes with their times, its end, and the frames expected from it. delays_cs and
// shows have one entry for each frame and must be equally long.
struct TimingCase {
    const char* name;
    // ParamName builds the test's name from this text, so "each picture for its time" becomes
    // each_picture_for_its_time. The names have to differ in their letters and digits, not only in
    // punctuation.
    friend void PrintTo(const TimingCase& c, std::ostream* out) { *out << c.name; }
    std::vector<Change> changes;  // the first at the start of the animation
    double end_ms = 0;
    // In hundredths of a second, the unit of a GIF's frame delay.
    std::vector<int> delays_cs;
    std::vector<int> shows;  // each frame's picture: that after this many changes (0-based index)
};

// Change i sets pixel (i, 0) to colour 3 on a graphics screen, so every picture differs from the others.
void apply(Screen& screen, int i, bool visible) {
    // With visible false the pixels stay as they are, so the animation has to find out by
    // comparing pictures that there is nothing new to show.
    if (visible) {
        screen.set_px(i, 0, 3);
    } else {
        screen.touch();
    }
}

// Replays changes 0 to last on a fresh screen, so the expected picture does not depend on anything
// the animation kept. A last of 3 gives a screen with pixels 0 to 3 set.
Image picture_after(const std::vector<Change>& changes, int last) {
    Screen screen;
    screen.set_graphics_mode();
    for (int i = 0; i <= last; ++i) apply(screen, i, changes[static_cast<std::size_t>(i)].visible);
    return as_animation_picture(render(screen));
}

class FrameTimes : public AnimationFiles, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(FrameTimes, FollowTheScreensChangesAndAddUpToTheRun) {
    const TimingCase& c = GetParam();
    GifAnimation animation;
    ASSERT_TRUE(animation.open(path("a.gif"))) << animation.reason();
    Screen screen;
    screen.set_graphics_mode();
    // The change comes first and show second: the animation is given the screen as it looks from
    // that time on.
    for (std::size_t i = 0; i < c.changes.size(); ++i) {
        apply(screen, static_cast<int>(i), c.changes[i].visible);
        animation.show(screen, static_cast<std::int64_t>(c.changes[i].at_ms * kMs));
    }
    ASSERT_TRUE(animation.finish(static_cast<std::int64_t>(c.end_ms * kMs))) << animation.reason();

    const DecodedGif gif = decode_gif(path("a.gif"));
    ASSERT_TRUE(gif.ok) << gif.error;
    std::vector<int> delays;
    for (const auto& frame : gif.frames) delays.push_back(frame.delay_cs);
    EXPECT_EQ(delays, c.delays_cs);
    // The run counts from its first change, not from zero, and is rounded once as a whole. From
    // 1003 to 1200 ms is 19.7 cs, so the delays must add up to 20, as 11 and 9 do.
    const double run_cs = (c.end_ms - c.changes.front().at_ms) / 10.0;
    EXPECT_EQ(gif.total_cs(), static_cast<std::int64_t>(run_cs + 0.5));
    ASSERT_EQ(gif.frames.size(), c.shows.size());
    for (std::size_t k = 0; k < c.shows.size(); ++k) {
        EXPECT_TRUE(gif.frames[k].picture.pixels == picture_after(c.changes, c.shows[k]).pixels)
            << "frame " << k;
    }
}

// Carried rounding: changes at 25.4, 50.8 and 76.2 ms fall on 2.54, 5.08 and 7.62 cs, rounded to
// 3, 5 and 8, so the delays are 3, 2 and 3 and no error builds up. A change at the very end still
// gets 2 cs, taken from the frame before: 40 becomes 38 and 2. A GIF delay has 16 bits, at most
// 65535 cs, so 70000 is split into 65535 and 4465; 65536 becomes 65534 and 2, since 65535 would
// leave a frame of 1 cs.
INSTANTIATE_TEST_SUITE_P(
    Animation, FrameTimes,
    ::testing::Values(
        TimingCase{"each picture for its time", {{0}, {100}, {250}}, 1000, {10, 15, 75}, {0, 1, 2}},
        TimingCase{"changes closer than 20 ms show the latest picture in one frame",
                   {{0}, {100}, {105}, {119.9}, {300}},
                   500,
                   {10, 20, 20},
                   {0, 3, 4}},
        TimingCase{"rounding to centiseconds is carried",
                   {{0}, {25.4}, {50.8}, {76.2}, {101.6}, {127}, {152.4}, {177.8}, {203.2}, {228.6}},
                   254,
                   {3, 2, 3, 2, 3, 2, 3, 2, 3, 2},
                   {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        TimingCase{"a start after zero counts from the start", {{1003}, {1108}}, 1200, {11, 9}, {0, 1}},
        TimingCase{"a last picture too short to be seen takes the time from the frame before",
                   {{0}, {100}, {105}},
                   105,
                   {9, 2},
                   {0, 2}},
        TimingCase{"a last picture too short replaces a frame too short to spare the time",
                   {{0}, {30}, {35}},
                   35,
                   {4},
                   {2}},
        TimingCase{"the picture at the end is the last frame", {{0}, {400}}, 400, {38, 2}, {0, 1}},
        TimingCase{"a touch that shows nothing new makes no frame",
                   {{0}, {100}, {200, false}, {300, false}},
                   1000,
                   {10, 90},
                   {0, 1}},
        TimingCase{
            "a stillness longer than a frame holds takes more frames", {{0}}, 700'000, {65535, 4465}, {0, 0}},
        TimingCase{"no frame of 1 cs after a full one", {{0}}, 655'360, {65534, 2}, {0, 0}},
        TimingCase{"a run of no time is one frame", {{0}}, 0, {0}, {0}}),
    ParamName{});

// ---- What a frame holds ----

TEST_F(AnimationFiles, HasTheCgaPaletteTheTextScreensSizeAndNoLoop) {
    GifAnimation animation;
    ASSERT_TRUE(animation.open(path("a.gif")));
    Screen screen;
    screen.print_item("hello");
    animation.show(screen, 0);
    // Taken before the switch to graphics, since render draws the screen as it is at the call.
    const Image text = render(screen);
    screen.set_graphics_mode();
    screen.set_colors(9, 0);
    animation.show(screen, 500 * kMs);
    ASSERT_TRUE(animation.finish(1000 * kMs));

    const DecodedGif gif = decode_gif(path("a.gif"));
    ASSERT_TRUE(gif.ok) << gif.error;
    EXPECT_EQ(gif.width, 640);  // square pixels, as --no-aspect shows the screen
    EXPECT_EQ(gif.height, 400);
    EXPECT_EQ(gif.palette_size, 16);
    EXPECT_FALSE(gif.has_loop_extension);  // viewers then play it once
    ASSERT_EQ(gif.frames.size(), 2u);
    EXPECT_TRUE(gif.frames[0].picture.pixels == as_animation_picture(text).pixels);
    EXPECT_TRUE(gif.frames[1].picture.pixels == as_animation_picture(render(screen)).pixels);
    // Each frame stays on view when the next one is drawn. Frames that hold only what changed
    // depend on it: with another disposal the unchanged part would be lost.
    for (const auto& frame : gif.frames) EXPECT_EQ(frame.disposal, DISPOSE_DO_NOT);
}

TEST_F(AnimationFiles, TextAndGraphicsScreensDecodeAsTheScreenshotDrawsThem) {
    GifAnimation animation;
    ASSERT_TRUE(animation.open(path("a.gif")));
    Screen screen;
    std::vector<Image> expected;
    // Hands the screen to the animation and renders the expected picture at the same moment,
    // before the next step changes the screen. Each call must yield one frame, so the steps are
    // 100 ms apart, well clear of the merging below 20 ms.
    const auto show = [&](int at_ms) {
        animation.show(screen, at_ms * kMs);
        expected.push_back(as_animation_picture(render(screen)));
    };
    screen.print_item("the title, in text mode");
    show(0);
    screen.set_graphics_mode();
    screen.set_colors(1, 1);
    // A diagonal that starts again at the top after 200 columns, in all four colours, so a swapped
    // axis or a mixed-up colour shows.
    for (int x = 0; x < 320; ++x) screen.set_px(x, x % 200, x % 4);
    show(100);
    screen.set_colors(14, 0);  // every colour changes, no pixel does
    show(200);
    screen.set_text_mode();
    screen.print_item("the end");
    show(300);
    ASSERT_TRUE(animation.finish(400 * kMs));

    const DecodedGif gif = decode_gif(path("a.gif"));
    ASSERT_TRUE(gif.ok) << gif.error;
    ASSERT_EQ(gif.frames.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_TRUE(gif.frames[k].picture.pixels == expected[k].pixels) << "frame " << k;
    }
}

TEST_F(AnimationFiles, AFrameHoldsOnlyTheRectangleThatChangedWithTheRestTransparentWhereThatIsSmaller) {
    GifAnimation animation;
    ASSERT_TRUE(animation.open(path("a.gif")));
    Screen screen;
    screen.set_graphics_mode();
    // Something busy to leave out: noise of every colour.
    std::uint32_t noise = 1;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            // The unsigned product wraps at 32 bits by definition, so the noise is the same on
            // every run and machine. The top two bits give a colour from 0 to 3; the low bits of
            // such a generator repeat after a short cycle and would draw a pattern that compresses
            // well.
            noise = noise * 1664525u + 1013904223u;
            screen.set_px(x, y, static_cast<int>(noise >> 30));
        }
    }
    animation.show(screen, 0);
    GifAnimation busy_only;  // the same first picture alone, to weigh the frames after it
    ASSERT_TRUE(busy_only.open(path("b.gif")));
    busy_only.show(screen, 0);
    ASSERT_TRUE(busy_only.finish(300 * kMs));
    // Flipping a bit of a colour from 0 to 3 always gives another colour in that range, so the
    // pixel surely changes whatever the noise put there. Each screen pixel is 2x2 in the picture,
    // so (100, 50) becomes the block at (200, 100).
    screen.set_px(100, 50, screen.pixel(100, 50) ^ 1);  // one pixel
    animation.show(screen, 100 * kMs);
    // Opposite corners stretch the changed rectangle over the whole picture. Cropping saves
    // nothing here; only transparency for the unchanged pixels can keep the frame small.
    screen.set_px(0, 0, screen.pixel(0, 0) ^ 2);  // two far corners
    screen.set_px(319, 199, screen.pixel(319, 199) ^ 2);
    animation.show(screen, 200 * kMs);
    ASSERT_TRUE(animation.finish(300 * kMs));

    const DecodedGif gif = decode_gif(path("a.gif"));
    ASSERT_TRUE(gif.ok) << gif.error;
    ASSERT_EQ(gif.frames.size(), 3u);
    const auto& first = gif.frames[0];
    EXPECT_EQ((std::vector<int>{first.left, first.top, first.width, first.height}),
              (std::vector<int>{0, 0, 640, 400}));
    const auto& one = gif.frames[1];
    EXPECT_EQ((std::vector<int>{one.left, one.top, one.width, one.height}),
              (std::vector<int>{200, 100, 2, 2}));  // one pixel, an exact 2x2 block
    const auto& corners = gif.frames[2];
    EXPECT_EQ((std::vector<int>{corners.left, corners.top, corners.width, corners.height}),
              (std::vector<int>{0, 0, 640, 400}));
    // -1 means that the frame has no transparent colour.
    EXPECT_NE(corners.transparent, -1);
    EXPECT_TRUE(corners.picture.pixels == as_animation_picture(render(screen)).pixels);
    // Mostly the transparent colour, the two frames after the first weigh little beside it.
    const auto first_bytes = fs::file_size(path("b.gif"));
    // Both files begin with the same noisy picture, so the difference is about the weight of the
    // two later frames. The sizes are unsigned: were a.gif the smaller one, the difference would
    // wrap to a huge number and the check would fail.
    EXPECT_LT(fs::file_size(path("a.gif")) - first_bytes, first_bytes / 10);
}

// ---- Failures ----

TEST_F(AnimationFiles, AFileThatCannotBeOpenedSaysWhy) {
    GifAnimation animation;
    EXPECT_FALSE(animation.open(path("none/a.gif")));
    EXPECT_EQ(animation.reason(), "no such directory");
    // After a failed open, finish reports failure too, so a caller that looks only at the end
    // still learns that there is no file.
    EXPECT_FALSE(animation.finish(0));
    EXPECT_TRUE(names().empty());
}

TEST_F(AnimationFiles, AFailedWriteSaysWhyAndAnUnfinishedOneLeavesNothing) {
    {
        GifAnimation animation;
        // /dev/full opens without complaint and refuses the data only when it is written, so the
        // failure is looked for at finish.
        ASSERT_TRUE(animation.open("/dev/full"));
        Screen screen;
        animation.show(screen, 0);
        EXPECT_FALSE(animation.finish(100 * kMs));
        EXPECT_EQ(animation.reason(), "disk full");
    }
    {
        // finish is never called, so cleaning up is left to the destructor at the end of this
        // block; that is why the folder is checked only after it.
        GifAnimation animation;
        ASSERT_TRUE(animation.open(path("a.gif")));
        Screen screen;
        animation.show(screen, 0);
    }  // the run was cut off: no picture, no temporary file
    EXPECT_TRUE(names().empty());
}

}  // namespace
}  // namespace warptrail
