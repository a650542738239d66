// SPDX-License-Identifier: MIT
// The program in a real window on a virtual X display, as a player (or the system) ends it: the close
// button, SIGINT and SIGTERM, and a window forced far larger than the display; a game played and kept, its
// best in the title. Every program runs with a home of the test's own: nothing is kept in the real one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would break the test framework's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "kept/kept_games.h"
#include "pc/icon.h"
#include "tests/support/program.h"
#include "tests/support/scratch_dir.h"

namespace warptrail {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kScreenW = 1024;
constexpr int kScreenH = 768;

std::string find_program(const char* name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// A child process: started with an environment of our choosing, its stderr collected, its end awaited.
class Child final {
  public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env_add,
          std::optional<rlim_t> file_size_limit_bytes = std::nullopt) {
        int err_pipe[2];
        if (::pipe2(err_pipe, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(err_pipe[1], 2);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            for (const std::string& assignment : env_add) ::putenv(const_cast<char*>(assignment.c_str()));
            if (file_size_limit_bytes) {
                const rlimit limit{*file_size_limit_bytes, *file_size_limit_bytes};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            std::vector<char*> args;
            for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(err_pipe[1]);
        err_fd_ = err_pipe[0];
    }
    ~Child() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (err_fd_ >= 0) ::close(err_fd_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // The status as a shell shows it (128 + the signal that ended it), or nothing when it did not end in
    // time.
    std::optional<int> wait_for_end(Clock::duration limit) {
        const auto give_up = Clock::now() + limit;
        while (!status_ && Clock::now() < give_up) {
            drain(10);
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_)
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        drain(0);
        return status_;
    }
    const std::string& err() const { return err_; }

  private:
    void drain(int timeout_ms) {
        pollfd ready{err_fd_, POLLIN, 0};
        while (err_fd_ >= 0 && ::poll(&ready, 1, timeout_ms) > 0) {
            char chunk[4096];
            const ssize_t n = ::read(err_fd_, chunk, sizeof chunk);
            if (n <= 0) break;
            err_.append(chunk, static_cast<std::size_t>(n));
            timeout_ms = 0;
        }
    }

    pid_t pid_ = -1;
    int err_fd_ = -1;
    std::optional<int> status_;
    std::string err_;
};

class WindowProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string xvfb = find_program("Xvfb");
        if (xvfb.empty()) GTEST_SKIP() << "no Xvfb";
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const std::string screen = std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x24";
        server_ = ::fork();
        if (server_ == 0) {
            ::close(fds[0]);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::dup2(null, 2);
            const std::string fd_text = std::to_string(fds[1]);
            ::execl(xvfb.c_str(), xvfb.c_str(), "-displayfd", fd_text.c_str(), "-screen", "0", screen.c_str(),
                    "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        pollfd ready{fds[0], POLLIN, 0};
        while (number.find('\n') == std::string::npos && ::poll(&ready, 1, 10'000) > 0) {
            char buffer[16];
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            number.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
        ASSERT_FALSE(number.empty()) << "the X server did not start";
        display_name_ = ":" + number.substr(0, number.find('\n'));
        display_ = XOpenDisplay(display_name_.c_str());
        ASSERT_NE(display_, nullptr);
        // A window may go between listing and looking at it; that is no reason to end the test.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    void TearDown() override {
        if (display_ != nullptr) XCloseDisplay(display_);
        if (server_ > 0) {
            ::kill(server_, SIGTERM);
            ::waitpid(server_, nullptr, 0);
        }
    }

    std::unique_ptr<Child> start_game(const std::vector<std::string>& args = {},
                                      std::optional<rlim_t> file_size_limit_bytes = std::nullopt) {
        std::vector<std::string> argv{program_path()};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<Child>(argv, environment(), file_size_limit_bytes);
    }

    // The display, no sound device, and the test's own home and XDG folders.
    std::vector<std::string> environment() const {
        return {"DISPLAY=" + display_name_, "SDL_AUDIODRIVER=dummy", "HOME=" + home_.string(),
                "XDG_DATA_HOME=" + (home_ / "share").string(),
                "XDG_CONFIG_HOME=" + (home_ / "config").string()};
    }

    // The game's top-level window once it is mapped, found by its title.
    Window find_window(Clock::duration limit = 20s) {
        const auto give_up = Clock::now() + limit;
        while (Clock::now() < give_up) {
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) != 0) {
                for (unsigned i = 0; i < count; ++i) {
                    char* name = nullptr;
                    XWindowAttributes attributes{};
                    // "warptrail", or "warptrail - best 1234" once a game was kept.
                    const bool named = XFetchName(display_, children[i], &name) != 0 && name != nullptr &&
                                       std::strncmp(name, "warptrail", 9) == 0 &&
                                       (name[9] == '\0' || name[9] == ' ');
                    if (name != nullptr) XFree(name);
                    if (named && XGetWindowAttributes(display_, children[i], &attributes) != 0 &&
                        attributes.map_state == IsViewable) {
                        const Window found = children[i];
                        XFree(children);
                        return found;
                    }
                }
                if (children != nullptr) XFree(children);
            }
            std::this_thread::sleep_for(20ms);
        }
        return 0;
    }

    std::pair<int, int> size_of(Window window) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, window, &attributes);
        return {attributes.width, attributes.height};
    }

    std::string display_name_;
    Display* display_ = nullptr;
    pid_t server_ = -1;
    ScratchDir home_{"window_home"};
};

// Every way out of the window, and the status each gives.
TEST_F(WindowProgram, EndsWithTheStatusOfTheWayItWasEnded) {
    struct Case {
        const char* way;
        int signal;  // 0: the close button
        int status;
    };
    for (const Case c :
         {Case{"the close button", 0, 0}, Case{"SIGINT", SIGINT, 130}, Case{"SIGTERM", SIGTERM, 143}}) {
        const auto game = start_game();
        const Window window = find_window();
        ASSERT_NE(window, 0u) << c.way << ": no window\n" << game->err();
        std::optional<int> status;
        if (c.signal != 0) {
            ::kill(game->pid(), c.signal);
            status = game->wait_for_end(20s);
        } else {
            // As a player would, click again if the first click came before the window listened.
            for (int click = 0; click < 40 && !status; ++click) {
                XEvent close{};
                close.xclient.type = ClientMessage;
                close.xclient.window = window;
                close.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
                close.xclient.format = 32;
                close.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
                close.xclient.data.l[1] = CurrentTime;
                XSendEvent(display_, window, False, NoEventMask, &close);
                XFlush(display_);
                status = game->wait_for_end(500ms);
            }
        }
        EXPECT_EQ(status, c.status) << c.way << "\n" << game->err();
    }
}

// Forced to 16384 x 16384 (no window manager holds it back here), the window comes back within the display
// instead of drawing a picture of a gigabyte, and the program still ends at once on SIGTERM.
TEST_F(WindowProgram, AWindowForcedFarPastTheDisplayComesBackWithinIt) {
    const auto game = start_game();
    const Window window = find_window();
    ASSERT_NE(window, 0u) << game->err();
    for (int i = 0; i < 3; ++i) {
        XResizeWindow(display_, window, 16384, 16384);
        XFlush(display_);
        std::this_thread::sleep_for(30ms);
    }
    // Generous limits: on a machine busy with other work the game may get little CPU for a while.
    const auto give_up = Clock::now() + 30s;
    std::pair<int, int> size = size_of(window);
    while ((size.first > kScreenW || size.second > kScreenH) && Clock::now() < give_up) {
        std::this_thread::sleep_for(20ms);
        size = size_of(window);
    }
    EXPECT_LE(size.first, kScreenW);
    EXPECT_LE(size.second, kScreenH);
    ::kill(game->pid(), SIGTERM);
    EXPECT_EQ(game->wait_for_end(20s), 143) << game->err();
}

// A scale whose window would not fit the display opens at the largest that does, wholly on the display, and
// says so; before, --scale 16 opened 5120x3840 at negative coordinates.
TEST_F(WindowProgram, AScaleTooLargeForTheDisplayOpensAtTheLargestThatFits) {
    const auto game = start_game({"--scale", "16", "--mute"});
    const Window window = find_window();
    ASSERT_NE(window, 0u) << game->err();
    const std::pair<int, int> size = size_of(window);
    EXPECT_LE(size.first, kScreenW);
    EXPECT_LE(size.second, kScreenH);
    int x = -1, y = -1;
    Window child = 0;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    EXPECT_GE(x, 0);
    EXPECT_GE(y, 0);
    ::kill(game->pid(), SIGTERM);
    EXPECT_EQ(game->wait_for_end(20s), 143);
    EXPECT_NE(game->err().find("--scale 16 (a window of 5120x3840) does not fit the display"),
              std::string::npos)
        << game->err();
}

// The window carries the game's icon for the window manager (_NET_WM_ICON: width, height, then ARGB pixels),
// the same picture as the installed icons.
TEST_F(WindowProgram, TheWindowCarriesTheGamesIcon) {
    const auto game = start_game();
    const Window window = find_window();
    ASSERT_NE(window, 0u) << game->err();
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    // The window may be mapped a moment before its icon is set: looked at until it is there.
    const auto give_up = Clock::now() + 20s;
    int status = Success;
    do {
        if (data != nullptr) XFree(data);
        data = nullptr;
        status = XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_ICON", False), 0,
                                    1L << 20, False, XA_CARDINAL, &type, &format, &count, &left, &data);
        if (status == Success && data != nullptr && count >= 2) break;
        std::this_thread::sleep_for(20ms);
    } while (Clock::now() < give_up);
    ASSERT_EQ(status, Success);
    ASSERT_NE(data, nullptr) << "no _NET_WM_ICON on the window";
    // Format-32 properties come as longs, whatever their size.
    const std::vector<unsigned long> values(reinterpret_cast<unsigned long*>(data),
                                            reinterpret_cast<unsigned long*>(data) + count);
    XFree(data);
    ASSERT_GE(values.size(), 2u);
    const auto width = static_cast<int>(values[0]);
    const auto height = static_cast<int>(values[1]);
    ASSERT_EQ(values.size(), 2u + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const Image expected = draw_icon(width);
    ASSERT_EQ(height, expected.height);
    int wrong = 0;
    for (std::size_t i = 0; i < expected.pixels.size(); ++i) {
        const Rgb p = expected.pixels[i];
        const unsigned long argb = 0xff000000UL | (static_cast<unsigned long>(p.r) << 16) |
                                   (static_cast<unsigned long>(p.g) << 8) | static_cast<unsigned long>(p.b);
        if ((values[2 + i] & 0xffffffffUL) != argb) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << "pixels of the " << width << "x" << height << " icon differ from the game's icon";
    ::kill(game->pid(), SIGTERM);
    EXPECT_EQ(game->wait_for_end(20s), 143) << game->err();
}

// A game replayed in the window, so that it has keys to record and tones to trace, with its files in a
// directory of its own.
class WindowOutputs : public WindowProgram {
  protected:
    std::string path(const char* name) const { return dir_.file(name); }
    std::string read(const char* name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static std::vector<std::string> replay(const char* speed) {
        return {"--window", "--replay", source_file("docs/pictures/game.txt"), "--speed", speed};
    }

    ScratchDir dir_{"window_outputs"};
};

// A full disk or a size limit while recording: the player is told at once, the file keeps whole lines (a
// recording of the game so far, which a headless run takes), the game goes on, and the status is 3.
TEST_F(WindowOutputs, ARecordingThatNoLongerFitsKeepsWholeLinesAndEndsWithStatus3) {
    std::vector<std::string> args = replay("16");
    args.insert(args.end(), {"--record", path("game.rec")});
    const auto game = start_game(args, 120);  // the first line and a few keys
    const std::string told =
        "warptrail: cannot write the recording to '" + path("game.rec") + "': file too large\n";
    // Told while the game still goes on, not only at its end.
    const auto give_up = Clock::now() + 30s;
    std::optional<int> status;
    while (!status && game->err().find(told) == std::string::npos && Clock::now() < give_up) {
        status = game->wait_for_end(10ms);
    }
    EXPECT_FALSE(status) << "told only at the end: " << game->err();
    EXPECT_EQ(game->wait_for_end(60s), 3) << game->err();
    const std::string recording = read("game.rec");
    EXPECT_TRUE(recording.starts_with("# warptrail recording:")) << recording;
    EXPECT_TRUE(recording.ends_with("\n")) << recording;
    EXPECT_LE(recording.size(), 120u);
    Child headless({program_path(), "--headless", "--script", path("game.rec"), "--text", path("end.txt")},
                   {});
    EXPECT_EQ(headless.wait_for_end(30s), 0) << headless.err();
}

// A plain script (no first line, so no clock of its own) replayed in the window is its headless run: both
// start at the headless clock, so the game's seed and every tone after it agree.
TEST_F(WindowOutputs, APlainScriptReplaysAsItsHeadlessRun) {
    std::vector<std::string> args = {
        "--window", "--replay",      source_file("docs/examples/short-game.txt"), "--speed", "16", "--mute",
        "--trace",  path("live.txt")};
    const auto game = start_game(args);
    EXPECT_EQ(game->wait_for_end(120s), 0) << game->err();
    Child headless({program_path(), "--headless", "--script", source_file("docs/examples/short-game.txt"),
                    "--trace", path("headless.txt")},
                   {});
    EXPECT_EQ(headless.wait_for_end(30s), 0) << headless.err();
    const std::string live = read("live.txt");
    const std::string alone = read("headless.txt");
    ASSERT_TRUE(alone.ends_with(" end normal\n")) << alone;
    EXPECT_EQ(live, alone);
}

// The trace of a game in the window reaches its file line by line, as the game goes: a game cut short keeps
// its trace so far.
TEST_F(WindowOutputs, TheTraceGoesOutLineByLine) {
    std::vector<std::string> args = replay("1");
    args.insert(args.end(), {"--trace", path("trace.txt")});
    const auto game = start_game(args);
    const auto give_up = Clock::now() + 30s;
    std::optional<int> status;
    while (!status && read("trace.txt").empty() && Clock::now() < give_up) status = game->wait_for_end(1ms);
    EXPECT_FALSE(status) << "the trace came only at the end: " << game->err();
    ::kill(game->pid(), SIGKILL);
    const std::string trace = read("trace.txt");
    EXPECT_FALSE(trace.empty());
    EXPECT_TRUE(trace.ends_with("\n")) << trace;
}

// A game played in the window, as a player plays it (keys through xdotool): kept with its results, the
// --record file beside it the same byte for byte, and the best of the kept games in the title from the start
// and, after a round beat it, that round's score.
TEST_F(WindowOutputs, AGamePlayedIsKeptAndTheBestIsInTheTitle) {
    const std::string xdotool = find_program("xdotool");
    if (xdotool.empty()) GTEST_SKIP() << "no xdotool";
    const KeptGames games(home_ / "share" / "warptrail" / "games");
    {
        std::string why;
        std::unique_ptr<KeptRecording> old = games.keep(why, std::chrono::system_clock::now() - 1h);
        ASSERT_NE(old, nullptr) << why;
        ASSERT_TRUE(
            old->write_line("# warptrail recording: --format 2 --clock 10:00:00.00 --count-us 1000\n"));
        ASSERT_TRUE(old->write_results("{\"version\":1,\"rounds\":[{\"score\":0}],\"end\":\"normal\"}\n"));
    }
    const auto game = start_game({"--window", "--mute", "--count-us", "250", "--record", path("game.rec")});
    const Window window = find_window();
    ASSERT_NE(window, 0u) << game->err();
    const std::string id = std::to_string(window);
    const auto xdo = [&](const std::string& what) {
        const std::string command = "DISPLAY=" + display_name_ + " " + xdotool + " " + what + " 2>/dev/null";
        std::string out;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char chunk[256];
            while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
            ::pclose(pipe);
        }
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    };
    const auto title = [&] { return xdo("getwindowname " + id); };
    // Waits until `done` holds, doing `step` (a key) every look; false when it never did.
    const auto until = [&](const std::function<bool()>& done, const std::function<void()>& step = {}) {
        const auto give_up = Clock::now() + 60s;
        while (!done()) {
            if (Clock::now() > give_up || game->wait_for_end(0ms)) return false;
            if (step) step();
            std::this_thread::sleep_for(100ms);
        }
        return true;
    };
    EXPECT_TRUE(until([&] { return title() == "warptrail - best 0"; })) << title();
    // The title's key, then the setup's answers, each seen in the recording before the next.
    const auto has = [&](const std::string& line) {
        return read("game.rec").find(line) != std::string::npos;
    };
    xdo("key --window " + id + " x");
    ASSERT_TRUE(until([&] { return has(" \"x\"\n"); })) << read("game.rec");
    for (const char* answer : {"3", "0", "1"}) {
        xdo("key --window " + id + " " + answer + " Return");
        ASSERT_TRUE(until([&] { return has(std::string(" \"") + answer + "\"\n"); })) << read("game.rec");
    }
    // Straight up into the wall, until the round's end shows its score in the title.
    ASSERT_TRUE(
        until([&] { return title() != "warptrail - best 0"; }, [&] { xdo("key --window " + id + " Up"); }))
        << title() << "\n"
        << game->err() << read("game.rec");
    const std::string shown = title();
    ::kill(game->pid(), SIGTERM);
    EXPECT_EQ(game->wait_for_end(30s), 143) << game->err();

    const std::vector<KeptGame> list = games.list();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].damage, "");
    std::ifstream kept(list[0].path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), read("game.rec"));
    ASSERT_EQ(list[0].rounds, 1);
    ASSERT_TRUE(list[0].best_score);
    EXPECT_GT(*list[0].best_score, 0.0f);
    EXPECT_EQ(shown, "warptrail - best " + score_text(*list[0].best_score));
    EXPECT_EQ(games.best(), list[0].best_score);
}

}  // namespace
}  // namespace warptrail
