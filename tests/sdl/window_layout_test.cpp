// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

#include "backends/realtime/screenshot.h"
#include "backends/window/private/frame_layout.h"
#include "tests/support/scratch_dir.h"

namespace warptrail {
namespace {

namespace fs = std::filesystem;

// Covers where a picture sits in a window, which window scale suits a desktop, and where
// screenshots are saved. The layout and scale tests are pure arithmetic on sizes and a display
// shape. The folder tests build real directories under a scratch root and pass environment values
// as arguments, so the process environment is not changed. Within them the order of steps matters,
// because each folder or file created changes what the next lookup finds.
struct LayoutCase {
    const char* name;
    int output_w, output_h, source_w, source_h;
    DisplayShape shape;
    PixelRect shown;
    int upscaled_w, upscaled_h;
};

// The upscaled size is the source times the shown size over the source size, rounded up separately
// each way. For 640x480 from 320x200 the ratios are 2 and 2.4, so the factors are 2 and 3 and the
// result is 640x600. A picture smaller than its source keeps a factor of 1.
TEST(FrameLayout, KeepsTheShapeAndScalesUpByWholeMultiples) {
    const LayoutCase cases[] = {
        {"4:3 window, exact", 640, 480, 320, 200, kMonitorShape, {0, 0, 640, 480}, 640, 600},
        {"wide window: bars left and right", 800, 480, 320, 200, kMonitorShape, {80, 0, 640, 480}, 640, 600},
        {"tall window: bars above and below",
         640,
         800,
         320,
         200,
         kMonitorShape,
         {0, 160, 640, 480},
         640,
         600},
        {"square pixels", 640, 400, 320, 200, kSquarePixelShape, {0, 0, 640, 400}, 640, 400},
        {"text mode has the same shape", 640, 480, 640, 200, kMonitorShape, {0, 0, 640, 480}, 640, 600},
        {"between multiples rounds up", 1000, 750, 320, 200, kMonitorShape, {0, 0, 1000, 750}, 1280, 800},
        {"smaller than the screen", 200, 150, 320, 200, kMonitorShape, {0, 0, 200, 150}, 320, 200},
        {"scale 5 at 4:3 is whole both ways",
         1600,
         1200,
         320,
         200,
         kMonitorShape,
         {0, 0, 1600, 1200},
         1600,
         1200},
    };
    for (const LayoutCase& c : cases) {
        const FrameLayout got = layout_frame(c.output_w, c.output_h, c.source_w, c.source_h, c.shape);
        EXPECT_EQ(got.shown, c.shown) << c.name;
        EXPECT_EQ(got.upscaled_w, c.upscaled_w) << c.name;
        EXPECT_EQ(got.upscaled_h, c.upscaled_h) << c.name;
    }
}

// A window forced far beyond its display (16384 x 16384) draws no more than the display can show, centred,
// so the scaling's memory and time stay those of a full-screen picture.
TEST(FrameLayout, APictureIsNeverDrawnLargerThanTheLimit) {
    // The height limit binds here: 1080 rows at 4:3 are 1440 wide. Ratios of 4.5 and 5.4 then
    // round up to 5 and 6, giving 1600x1200.
    const FrameLayout huge = layout_frame(16384, 16384, 320, 200, kMonitorShape, 1920, 1080);
    EXPECT_EQ(huge.shown, (PixelRect{(16384 - 1440) / 2, (16384 - 1080) / 2, 1440, 1080}));
    EXPECT_EQ(huge.upscaled_w, 1600);
    EXPECT_EQ(huge.upscaled_h, 1200);
    // Here the window's own height binds, not the limit: 800 * 4 / 3 is 1066.67, and the fraction
    // is dropped.
    const FrameLayout wide = layout_frame(30000, 800, 320, 200, kMonitorShape, 1920, 1080);
    EXPECT_EQ(wide.shown, (PixelRect{(30000 - 1066) / 2, 0, 1066, 800}));
    // Within the limit nothing changes.
    EXPECT_EQ(layout_frame(800, 600, 320, 200, kMonitorShape, 1920, 1080).shown, (PixelRect{0, 0, 800, 600}));
}

// A scale counts in steps of 320x240 for the monitor shape and 320x200 for square pixels. On
// 1920x1080, nine tenths is 1728x972, so 1280x960 fits at scale 4 but 1600x1200 does not.
TEST(FrameLayout, StartSizeIsTheLargestWholeScaleThatFitsComfortably) {
    EXPECT_EQ(window_size_for_scale(3, kMonitorShape), (WindowSize{960, 720}));
    EXPECT_EQ(window_size_for_scale(3, kSquarePixelShape), (WindowSize{960, 600}));
    EXPECT_EQ(default_scale(1920, 1080, kMonitorShape), 4);      // 1280x960
    EXPECT_EQ(default_scale(1920, 1080, kSquarePixelShape), 4);  // 1600x1000 would be too tall
    EXPECT_EQ(default_scale(1024, 768, kMonitorShape), 2);       // 960x720 fills more than nine tenths
    EXPECT_EQ(default_scale(3840, 2160, kMonitorShape), 8);
    EXPECT_EQ(default_scale(300, 200, kMonitorShape), 1);  // never below 1
}

// Unlike the default scale, a requested one may use the whole desktop, and it is not raised when
// there is room to spare, as the last case shows.
TEST(WindowSizeForScale, AScaleAskedForIsLoweredOnlyToFitTheDesktop) {
    struct Case {
        int asked, desktop_w, desktop_h;
        DisplayShape shape;
        int scale;
    };
    const Case cases[] = {
        {16, 1280, 1024, kMonitorShape, 4},      // 5120x3840 asked; 1280x960 fits whole
        {16, 1280, 1024, kSquarePixelShape, 4},  // 1280x800
        {4, 1280, 1024, kMonitorShape, 4},       // fits as asked, beyond nine tenths too
        {5, 1920, 1080, kMonitorShape, 4},       // 1600x1200 is too tall
        {3, 300, 200, kMonitorShape, 1},         // never below 1
        {1, 3840, 2160, kMonitorShape, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fitting_scale(c.asked, c.desktop_w, c.desktop_h, c.shape), c.scale)
            << c.asked << " on " << c.desktop_w << "x" << c.desktop_h;
    }
}

// GoogleTest builds a new fixture for each test, so folders made by one are not seen by another.
// The home folder starts without a Pictures folder, which lets tests check the fallbacks before
// creating it.
class ScreenshotFolder : public testing::Test {
  protected:
    void SetUp() override { fs::create_directories(root_ / "home"); }
    ScratchDir root_{"screenshot_folder"};
};

TEST_F(ScreenshotFolder, PrefersTheDesktopsPicturesFolderThenHomePicturesThenHere) {
    const fs::path home = root_ / "home";
    const fs::path xdg = root_ / "xdg";
    // Named strings keep the pointers from c_str() valid for all the calls below.
    const std::string home_s = home.string(), xdg_s = xdg.string();
    // Home exists but has no Pictures folder yet, so the result falls through to the current
    // directory.
    EXPECT_EQ(screenshot_folder(nullptr, home_s.c_str()), fs::path("."));
    EXPECT_EQ(screenshot_folder(xdg_s.c_str(), nullptr), fs::path("."));  // named but not there
    fs::create_directories(home / "Pictures");
    EXPECT_EQ(screenshot_folder(xdg_s.c_str(), home_s.c_str()), home / "Pictures");
    fs::create_directories(xdg);
    // Both folders now exist, so this shows the order of preference rather than a fallback.
    EXPECT_EQ(screenshot_folder(xdg_s.c_str(), home_s.c_str()), xdg);
    EXPECT_EQ(screenshot_folder("", home_s.c_str()), home / "Pictures");
}

TEST(UserDirsPictures, ReadsTheDesktopsLineAsXdgUserDirsWritesIt) {
    struct Case {
        const char* contents;
        std::optional<fs::path> folder;
    };
    // The cases also fix that leading blanks are accepted, that a backslash-escaped quote becomes
    // a plain quote in the path, and that the last of two assignments wins.
    const Case cases[] = {
        {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
         "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
         fs::path("/home/anna/Bilder")},
        {"XDG_PICTURES_DIR=\"/srv/pictures\"\n", fs::path("/srv/pictures")},
        {"  XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\"\n", fs::path("/home/anna/My \"Pics\"")},
        {"XDG_PICTURES_DIR=\"$HOME/\"\n", std::nullopt},  // the home folder: switched off
        {"XDG_PICTURES_DIR=\"$HOME/a\"\nXDG_PICTURES_DIR=\"$HOME/b\"\n", fs::path("/home/anna/b")},
        {"XDG_PICTURES_DIR=\"Bilder\"\n", std::nullopt},       // neither absolute nor under $HOME
        {"XDG_PICTURES_DIR=\"$HOMEWORK/x\"\n", std::nullopt},  // not $HOME
        {"XDG_PICTURES_DIR=\"$HOME/unclosed\n", std::nullopt},
        {"# XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", std::nullopt},  // a comment
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(user_dirs_pictures(c.contents, "/home/anna"), c.folder) << c.contents;
}

TEST_F(ScreenshotFolder, TakesTheFolderTheDesktopsUserDirsName) {
    const fs::path home = root_ / "home";
    const std::string home_s = home.string();
    fs::create_directories(home / ".config");
    fs::create_directories(home / "Pictures");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // lookup below reads it.
    std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    EXPECT_EQ(screenshot_folder(nullptr, home_s.c_str()), home / "Pictures");  // named but not there
    fs::create_directories(home / "Bilder");
    EXPECT_EQ(screenshot_folder(nullptr, home_s.c_str()), home / "Bilder");
    // $XDG_CONFIG_HOME moves the file; $XDG_PICTURES_DIR still wins over it.
    const fs::path config = root_ / "config";
    fs::create_directories(config);
    std::ofstream(config / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n";
    // Bilder still exists and the file under .config still names it, so getting Pictures shows
    // that the file in the given config folder was read instead.
    EXPECT_EQ(screenshot_folder(nullptr, home_s.c_str(), config.string().c_str()), home / "Pictures");
    // Passing home itself as the pictures folder gives a result that neither user-dirs file names,
    // so it can only come from the first argument.
    EXPECT_EQ(screenshot_folder(home_s.c_str(), home_s.c_str()), home);
}

TEST_F(ScreenshotFolder, NamesCarryTheTimeAndNeverOverwrite) {
    std::tm when{};
    // std::tm counts years from 1900 and months from 0, so 124 and 2 mean March 2024, the 202403
    // in the expected name.
    when.tm_year = 124;
    when.tm_mon = 2;
    when.tm_mday = 9;
    when.tm_hour = 7;
    when.tm_min = 5;
    when.tm_sec = 3;
    const fs::path first = screenshot_file(root_, when);
    EXPECT_EQ(first, root_ / "warptrail-20240309-070503.png");
    // Creating the file makes the name taken, so the second call with the same time must add a
    // suffix, which starts at 2.
    std::ofstream(first) << "taken";
    EXPECT_EQ(screenshot_file(root_, when), root_ / "warptrail-20240309-070503-2.png");
}

}  // namespace
}  // namespace warptrail
