// SPDX-License-Identifier: MIT
// A real window on a real (virtual) X display: the picture the X server holds for the window, taken as a
// screenshot, is the screen at the window's scale.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define WARPTRAIL_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WARPTRAIL_LEAK_CHECKED 1
#endif
#endif
#ifdef WARPTRAIL_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>

#include "backends/window/private/sdl_host.h"
#include "pc/pc.h"
#include "pc/picture.h"
#include "sdl/sdl_test_support.h"
#include "sdl/x_screenshot.h"

extern char** environ;

namespace warptrail {
namespace {

using testing_sdl::first_difference;
using testing_sdl::scaled;

std::string find_program(const char* name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// An X server of our own on a free display number, stopped again at the end of the test.
class VirtualDisplay final {
  public:
    VirtualDisplay() = default;
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    ~VirtualDisplay() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }

    // The display name (":N"), or empty with the reason.
    std::string start(const std::string& program, std::string& why) {
        int fds[2];
        if (::pipe(fds) != 0) {
            why = "no pipe";
            return "";
        }
        const std::string fd_text = std::to_string(fds[1]);
        const char* argv[] = {program.c_str(), "-displayfd", fd_text.c_str(), "-screen", "0",
                              "1024x768x24",   "-nolisten",  "tcp",           nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int spawned =
            posix_spawn(&pid_, program.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0) {
            pid_ = 0;
            ::close(fds[0]);
            why = "cannot start " + program;
            return "";
        }
        // The server writes its display number once it accepts connections.
        std::string number;
        pollfd ready{fds[0], POLLIN, 0};
        while (number.find('\n') == std::string::npos && ::poll(&ready, 1, 10'000) > 0) {
            char buffer[16];
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            number.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
        if (number.empty() || number[0] < '0' || number[0] > '9') {
            why = "the X server did not start";
            return "";
        }
        return ":" + number.substr(0, number.find('\n'));
    }

  private:
    pid_t pid_ = 0;
};

class LibraryAllocations final {
  public:
#ifdef WARPTRAIL_LEAK_CHECKED
    LibraryAllocations() { __lsan_disable(); }
    ~LibraryAllocations() { __lsan_enable(); }
#else
    LibraryAllocations() = default;
#endif
    LibraryAllocations(const LibraryAllocations&) = delete;
    LibraryAllocations& operator=(const LibraryAllocations&) = delete;
};

class ScopedEnv final {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value.empty() ? ::unsetenv(name) : ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() { old_.empty() ? ::unsetenv(name_) : ::setenv(name_, old_.c_str(), 1); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::string old_;
};

struct RendererCase {
    const char* name;
    const char* render_driver;  // nullptr: the backend's own choice
};

void PrintTo(const RendererCase& c, std::ostream* os) { *os << c.name; }

class XvfbWindow : public testing::TestWithParam<RendererCase> {};

TEST_P(XvfbWindow, ScreenshotOfTheRealWindowIsTheScreen) {
    const RendererCase& c = GetParam();
    const std::string program = find_program("Xvfb");
    if (program.empty()) GTEST_SKIP() << "Xvfb is not installed";
    if (!testing_sdl::can_take_x_screenshots()) GTEST_SKIP() << "no X library to take a screenshot with";
    VirtualDisplay server;
    std::string why;
    const std::string display = server.start(program, why);
    ASSERT_FALSE(display.empty()) << why;

    const ScopedEnv display_env("DISPLAY", display);
    const ScopedEnv driver_env("SDL_VIDEODRIVER", "x11");
    const ScopedEnv renderer_env("SDL_RENDER_DRIVER", c.render_driver != nullptr ? c.render_driver : "");
    SdlConfig config;
    RealtimeConfig realtime;
    realtime.mute = true;
    config.square_pixels = true;
    config.scale = 2;
    // The X11 driver's bus connection and the GL driver keep memory to the process end, and the GL driver is
    // unloaded before then; what is allocated while this window lives is left out of the leak check (the
    // same code runs leak-checked in the tests on SDL's dummy drivers).
    [[maybe_unused]] const LibraryAllocations theirs;
    std::string error;
    auto host = SdlBackend::open(realtime, config, error);
    ASSERT_NE(host, nullptr) << error;
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(SDL_GetRenderer(window_backend(*host).window()), &info);
    if (c.render_driver != nullptr && std::string(info.name) != c.render_driver)
        GTEST_SKIP() << "no " << c.render_driver << " renderer on this display";
    Pc pc(*host);
    pc.set_graphics_mode();
    pc.set_colors(9, 1);
    pc.fill_box(20, 20, 140, 90, 2);
    pc.draw_line(0, 0, 319, 199, 1);
    pc.draw_arc(230, 120, 50, 3, std::nullopt, std::nullopt, std::nullopt);
    pc.locate(25, 2);
    pc.print_text("WARPTRAIL", false);

    const Image want = scaled(render(pc.screen()), 2, 2);

    // The server draws what was presented when it gets to it; look again for a while until it is there.
    std::string difference = "no screenshot";
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!difference.empty() && std::chrono::steady_clock::now() < give_up) {
        host->wait_until(host->now_ns() + 50'000'000);
        difference = first_difference(
            testing_sdl::x_screenshot(window_backend(*host).window(), want.width, want.height), want);
    }
    EXPECT_EQ(difference, "");
}

// The libraries of a GL mapped into this process now.
std::set<std::string> gl_libraries_loaded() {
    std::set<std::string> found;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        for (const char* name : {"libGL.so", "libGLX", "libEGL", "_dri.so", "libLLVM", "libglapi"}) {
            if (line.find(name) != std::string::npos) found.insert(line.substr(line.rfind(' ') + 1));
        }
    }
    return found;
}

// Without a GPU every GL would rasterise on the CPU, so the window draws straight into the X server's
// framebuffer; loading a GL only to find that out costs tens of megabytes and a long start.
TEST(XvfbWindowLibraries, NoGlIsLoadedWhereItCouldOnlyDrawOnTheCpu) {
    const std::string program = find_program("Xvfb");
    if (program.empty()) GTEST_SKIP() << "Xvfb is not installed";
    if (::access("/dev/dri", F_OK) == 0 || ::access("/dev/nvidia0", F_OK) == 0)
        GTEST_SKIP() << "this machine has a GPU device";
    if (!gl_libraries_loaded().empty()) GTEST_SKIP() << "an earlier test in this process loaded a GL";
    VirtualDisplay server;
    std::string why;
    const std::string display = server.start(program, why);
    ASSERT_FALSE(display.empty()) << why;
    const ScopedEnv display_env("DISPLAY", display);
    const ScopedEnv driver_env("SDL_VIDEODRIVER", "x11");
    const ScopedEnv renderer_env("SDL_RENDER_DRIVER", "");
    const ScopedEnv software_env("LIBGL_ALWAYS_SOFTWARE", "");
    SdlConfig config;
    RealtimeConfig realtime;
    realtime.mute = true;
    [[maybe_unused]] const LibraryAllocations theirs;
    std::string error;
    auto host = SdlBackend::open(realtime, config, error);
    ASSERT_NE(host, nullptr) << error;
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(SDL_GetRenderer(window_backend(*host).window()), &info);
    EXPECT_STREQ(info.name, "software");
    Pc pc(*host);
    pc.print_text("WARPTRAIL", true);
    host->wait_until(host->now_ns() + 50'000'000);
    EXPECT_GE(window_backend(*host).frames_presented(), 1u);
    EXPECT_EQ(gl_libraries_loaded(), std::set<std::string>{});
}

// The backend's own choice scales on the CPU where GL would rasterise on the CPU (as on a virtual display);
// GL asked for by name scales on the GPU in two passes.
INSTANTIATE_TEST_SUITE_P(Renderers, XvfbWindow,
                         testing::Values(RendererCase{"OwnChoice", nullptr},
                                         RendererCase{"OpenGl", "opengl"}),
                         [](const testing::TestParamInfo<RendererCase>& case_info) {
                             return std::string(case_info.param.name);
                         });

}  // namespace
}  // namespace warptrail
