// SPDX-License-Identifier: MIT
// How long a window program takes from exec to its first picture on the X server: the time of the first
// damage to a window it made (its first present reaching the server), of the window being mapped, and of the
// first picture with something other than black on it (the title's text). Runs the command several times and
// prints the median and the range. Needs an X server with the DAMAGE extension (Xvfb has it) in DISPLAY, on
// which nothing else opens windows meanwhile.
//
// Usage: bench_window_start [--runs N] [--label TEXT] -- COMMAND ARGS...
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kGiveUpAfter = std::chrono::seconds(10);

struct Run {
    std::optional<double> mapped_ms;
    std::optional<double> drawn_ms;  // first damage
    std::optional<double> shown_ms;  // first pixel that is not black
};

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Whether any pixel of the window is not black; false when it cannot be read.
bool has_picture(Display* display, Window window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return false;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    bool found = false;
    for (int y = 0; y < image->height && !found; y += 2) {
        for (int x = 0; x < image->width && !found; ++x) found = XGetPixel(image, x, y) != 0;
    }
    XDestroyImage(image);
    return found;
}

// X errors about windows that went away meanwhile are expected here.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

Run measure_once(Display* display, int damage_event, char** command) {
    Run run;
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, True);  // events of earlier runs are dropped

    const Clock::time_point started = Clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("bench_window_start: fork");
        return run;
    }
    if (child == 0) {
        execvp(command[0], command);
        std::perror("bench_window_start: exec");
        _exit(127);
    }

    std::vector<Window> windows;
    std::vector<Damage> damages;
    const int fd = ConnectionNumber(display);
    while (!run.shown_ms && Clock::now() - started < kGiveUpAfter) {
        if (XPending(display) == 0) {
            if (run.drawn_ms) {
                // Damage says a picture arrived; what it shows is read until it is more than black.
                for (const Window window : windows) {
                    if (has_picture(display, window)) run.shown_ms = ms_since(started);
                }
                if (!run.shown_ms) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            pollfd wait{fd, POLLIN, 0};
            poll(&wait, 1, 100);
            if (waitpid(child, nullptr, WNOHANG) == child) break;
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        const double at_ms = ms_since(started);
        if (event.type == CreateNotify && event.xcreatewindow.parent == root) {
            windows.push_back(event.xcreatewindow.window);
            damages.push_back(XDamageCreate(display, event.xcreatewindow.window, XDamageReportNonEmpty));
        } else if (event.type == MapNotify) {
            if (!run.mapped_ms) run.mapped_ms = at_ms;
        } else if (event.type == damage_event + XDamageNotify) {
            if (!run.drawn_ms) run.drawn_ms = at_ms;
            XDamageSubtract(display, reinterpret_cast<XDamageNotifyEvent*>(&event)->damage, None, None);
        }
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    XSync(display, False);
    for (const Damage damage : damages) XDamageDestroy(display, damage);
    XSync(display, True);
    return run;
}

std::string summary(std::vector<double> values, std::size_t runs) {
    if (values.empty()) return "never";
    std::sort(values.begin(), values.end());
    char text[160];
    std::snprintf(text, sizeof text, "%.0f ms (%.0f to %.0f; %zu of %zu runs)", values[values.size() / 2],
                  values.front(), values.back(), values.size(), runs);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 7;
    std::string label = "command";
    int first = 1;
    for (; first + 1 < argc && std::string(argv[first]) != "--"; first += 2) {
        const std::string option = argv[first];
        if (option == "--runs") {
            runs = std::max(1, std::atoi(argv[first + 1]));
        } else if (option == "--label") {
            label = argv[first + 1];
        } else {
            std::fprintf(stderr, "bench_window_start: unknown option %s\n", option.c_str());
            return 2;
        }
    }
    if (first + 1 >= argc || std::string(argv[first]) != "--") {
        std::fprintf(stderr, "usage: bench_window_start [--runs N] [--label TEXT] -- COMMAND ARGS...\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "bench_window_start: no X display\n");
        return 1;
    }
    int damage_event = 0, damage_error = 0;
    if (!XDamageQueryExtension(display, &damage_event, &damage_error)) {
        std::fprintf(stderr, "bench_window_start: the X server has no DAMAGE extension\n");
        return 1;
    }
    XSetErrorHandler(ignore_x_error);

    std::vector<double> mapped, drawn, shown;
    for (int i = 0; i < runs; ++i) {
        const Run run = measure_once(display, damage_event, argv + first + 1);
        if (run.mapped_ms) mapped.push_back(*run.mapped_ms);
        if (run.drawn_ms) drawn.push_back(*run.drawn_ms);
        if (run.shown_ms) shown.push_back(*run.shown_ms);
        // The machine settles between runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const auto n = static_cast<std::size_t>(runs);
    std::printf("  %s: start to the first picture on the X server %s\n", label.c_str(),
                summary(drawn, n).c_str());
    std::printf("  %s: start to a mapped window %s; to the first picture that is not all black %s\n",
                label.c_str(), summary(mapped, n).c_str(), summary(shown, n).c_str());
    XCloseDisplay(display);
    return 0;
}
