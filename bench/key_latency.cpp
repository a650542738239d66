// SPDX-License-Identifier: MIT
// Key to picture in a window program on an X server: the program is started, taken past its title with a
// Space to the first setup question, and then, trial by trial, a "1" is typed through the XTEST extension and
// the window's picture is read through shared memory (MIT-SHM) as fast as it comes until it shows the echoed
// digit; a BackSpace takes the digit away again before the next trial, which comes --gap-ms later (default
// 50: more than a refresh interval, so that the picture is not held back by the window's frame pace), and
// then as many trials again back to back (each key typed as soon as the picture before it showed). Prints the
// median, the 99th percentile and the range of the key-to-picture times. Needs an X server with XTEST and
// MIT-SHM (Xvfb has both) in DISPLAY, on which nothing else opens windows meanwhile.
//
// Usage: bench_key_latency [--trials N] [--gap-ms MS] [--label TEXT] -- COMMAND ARGS...
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kGiveUpAfter = std::chrono::seconds(10);
// A picture that has not changed for this long is taken as settled (a screen drawn whole).
constexpr auto kSettled = std::chrono::milliseconds(300);

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The window's picture through a shared-memory image of its size.
class ShmPicture final {
  public:
    ShmPicture(Display* display, Window window, int width, int height) : display_(display), window_(window) {
        const int screen = DefaultScreen(display);
        image_ = XShmCreateImage(display, DefaultVisual(display, screen),
                                 static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap, nullptr,
                                 &info_, static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (image_ == nullptr) return;
        info_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line * image_->height),
                             IPC_CREAT | 0600);
        info_.shmaddr = image_->data = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
        info_.readOnly = False;
        attached_ = XShmAttach(display, &info_) != 0;
        XSync(display, False);
        shmctl(info_.shmid, IPC_RMID, nullptr);  // gone once both sides let go
    }
    ~ShmPicture() {
        if (attached_) XShmDetach(display_, &info_);
        if (image_ != nullptr) {
            shmdt(info_.shmaddr);
            image_->data = nullptr;
            XDestroyImage(image_);
        }
    }
    ShmPicture(const ShmPicture&) = delete;
    ShmPicture& operator=(const ShmPicture&) = delete;

    bool ok() const { return attached_; }
    // The window's pixels now; empty when they cannot be read.
    std::string grab() {
        if (!attached_ || XShmGetImage(display_, window_, image_, 0, 0, AllPlanes) == 0) return {};
        return std::string(image_->data, static_cast<std::size_t>(image_->bytes_per_line * image_->height));
    }

  private:
    Display* display_ = nullptr;
    Window window_ = 0;
    XImage* image_ = nullptr;
    XShmSegmentInfo info_{};
    bool attached_ = false;
};

// The first top-level window the child maps, once it is viewable; none after kGiveUpAfter.
std::optional<Window> mapped_window(Display* display, pid_t child) {
    const Clock::time_point started = Clock::now();
    const int fd = ConnectionNumber(display);
    while (Clock::now() - started < kGiveUpAfter) {
        if (XPending(display) == 0) {
            pollfd wait{fd, POLLIN, 0};
            poll(&wait, 1, 100);
            if (waitpid(child, nullptr, WNOHANG) == child) return std::nullopt;
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && event.xmap.event == DefaultRootWindow(display))
            return event.xmap.window;
    }
    return std::nullopt;
}

// Grabs until the picture differs from `from` (or, with until_equal, until it is `from` again); the moment it
// was first seen so, or none after kGiveUpAfter.
std::optional<Clock::time_point> wait_for_picture(ShmPicture& picture, const std::string& from,
                                                  bool until_equal) {
    const Clock::time_point started = Clock::now();
    while (Clock::now() - started < kGiveUpAfter) {
        const std::string now = picture.grab();
        if (!now.empty() && (now == from) == until_equal) return Clock::now();
    }
    return std::nullopt;
}

// Grabs until the picture has stood still for kSettled, sleeping between grabs; the picture.
std::string settled_picture(ShmPicture& picture) {
    std::string last = picture.grab();
    Clock::time_point since = Clock::now();
    const Clock::time_point started = since;
    while (Clock::now() - since < kSettled && Clock::now() - started < kGiveUpAfter) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::string now = picture.grab();
        if (now != last) {
            last = std::move(now);
            since = Clock::now();
        }
    }
    return last;
}

void type_key(Display* display, KeySym key) {
    const KeyCode code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
}

double at_fraction(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto i = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(i, values.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    int trials = 50;
    int gap_ms = 50;
    std::string label = "command";
    int first = 1;
    for (; first + 1 < argc && std::string(argv[first]) != "--"; first += 2) {
        const std::string option = argv[first];
        if (option == "--trials") {
            trials = std::max(1, std::atoi(argv[first + 1]));
        } else if (option == "--gap-ms") {
            gap_ms = std::max(0, std::atoi(argv[first + 1]));
        } else if (option == "--label") {
            label = argv[first + 1];
        } else {
            std::fprintf(stderr, "bench_key_latency: unknown option %s\n", option.c_str());
            return 2;
        }
    }
    if (first + 1 >= argc || std::string(argv[first]) != "--") {
        std::fprintf(
            stderr,
            "usage: bench_key_latency [--trials N] [--gap-ms MS] [--label TEXT] -- COMMAND ARGS...\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "bench_key_latency: no X display\n");
        return 1;
    }
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor) ||
        !XShmQueryExtension(display)) {
        std::fprintf(stderr, "bench_key_latency: the X server lacks XTEST or MIT-SHM\n");
        return 1;
    }
    XSetErrorHandler(ignore_x_error);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, True);

    const pid_t child = fork();
    if (child < 0) {
        std::perror("bench_key_latency: fork");
        return 1;
    }
    if (child == 0) {
        execvp(argv[first + 1], argv + first + 1);
        std::perror("bench_key_latency: exec");
        _exit(127);
    }
    int status = 1;
    const auto fail = [&](const char* why) {
        std::fprintf(stderr, "bench_key_latency: %s\n", why);
        return 1;
    };
    const std::optional<Window> window = mapped_window(display, child);
    if (!window) {
        status = fail("the program mapped no window");
    } else {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, *window, &attributes);
        ShmPicture picture(display, *window, attributes.width, attributes.height);
        XSetInputFocus(display, *window, RevertToParent, CurrentTime);
        const std::string title = settled_picture(picture);
        type_key(display, XK_space);  // past the title to the first question
        std::vector<double> latencies;
        if (!picture.ok() || title.empty()) {
            status = fail("the window's picture cannot be read through shared memory");
        } else if (!wait_for_picture(picture, title, false)) {
            status = fail("the title never went");
        } else {
            const std::string question = settled_picture(picture);
            // The trials of one kind; false when a digit or its erasing never showed.
            const auto run_trials = [&](int gap) {
                latencies.clear();
                for (int trial = 0; trial < trials; ++trial) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(gap));
                    const Clock::time_point typed = Clock::now();
                    type_key(display, XK_1);
                    const std::optional<Clock::time_point> echoed =
                        wait_for_picture(picture, question, false);
                    if (!echoed) return false;
                    latencies.push_back(ms_between(typed, *echoed));
                    type_key(display, XK_BackSpace);
                    if (!wait_for_picture(picture, question, true)) return false;
                }
                return true;
            };
            const auto report = [&](const char* kind) {
                std::printf(
                    "  %s: key to picture (XTEST key, MIT-SHM reads), %d trials %s: median %.2f ms, "
                    "99th percentile %.2f ms (%.2f to %.2f)\n",
                    label.c_str(), trials, kind, at_fraction(latencies, 0.5), at_fraction(latencies, 0.99),
                    at_fraction(latencies, 0.0), at_fraction(latencies, 1.0));
            };
            const std::string apart = std::to_string(gap_ms) + " ms apart";
            if (!run_trials(gap_ms)) {
                status = fail("a typed digit or its erasing never showed");
            } else {
                report(apart.c_str());
                if (!run_trials(0)) {
                    status = fail("a typed digit or its erasing never showed");
                } else {
                    report("back to back");
                    status = 0;
                }
            }
        }
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    XCloseDisplay(display);
    return status;
}
