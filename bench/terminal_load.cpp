// SPDX-License-Identifier: MIT
// CPU and bytes on the wire of the terminal backend. The program runs on a pseudo-terminal of a chosen size
// (a child process, the pty's slave as its terminal); the parent reads everything the program writes to the
// terminal, as an SSH connection would carry it, and times it. The game waits at its title with nobody at
// the keys, then the autopilot answers the setup (skill 3) and plays. Prints the CPU share and the bytes a
// second of each phase.
//
// Usage: bench_terminal_load [--cols C] [--rows R] [--term NAME] [--colorterm VALUE] [--title-s S]
//                            [--play-s S]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "backends/terminal/private/terminal_host.h"
#include "bench/autopilot.h"
#include "runner/run_program.h"

namespace warptrail {
namespace {

using Clock = std::chrono::steady_clock;

// What the child tells the parent when the run is over.
struct Report {
    bool ok = false;
    std::int64_t title_began_ns = 0, title_ended_ns = 0;
    std::int64_t play_began_ns = 0, play_ended_ns = 0;
    double title_cpu_s = 0.0, play_cpu_s = 0.0;
    std::uint64_t steps = 0;
    std::uint64_t pictures = 0;
    char mapping[24] = {};
    char colors[24] = {};
};

std::int64_t ns_of(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

[[noreturn]] void run_child(int report_fd, double title_s, double play_s) {
    Report report;
    TerminalConfig config;
    RealtimeConfig realtime;
    realtime.mute = true;  // the sound is the window's measure; here the terminal alone
    std::string error;
    std::unique_ptr<RealtimeHost> host = TerminalBackend::open(realtime, config, error);
    if (host) {
        bench::Autopilot pilot(*host, title_s, play_s);
        ProgramEnd end;
        RunHooks hooks;
        hooks.started = [&](const Game& game) { pilot.watch(game.state()); };
        hooks.ended = [&](const Pc&, const ProgramEnd& e) { end = e; };
        run_program(pilot, hooks);
        report.ok = end.reason == EndReason::Stop;
        report.title_began_ns = ns_of(pilot.title.began);
        report.title_ended_ns = ns_of(pilot.title.ended);
        report.play_began_ns = ns_of(pilot.play.began);
        report.play_ended_ns = ns_of(pilot.play.ended);
        report.title_cpu_s = pilot.title.cpu_ended - pilot.title.cpu_began;
        report.play_cpu_s = pilot.play.cpu_ended - pilot.play.cpu_began;
        report.steps = pilot.steps;
        report.pictures = terminal_backend(*host).pictures_shown();
        const std::string_view mapping = terminal_backend(*host).mapping()
                                             ? mapping_name(*terminal_backend(*host).mapping())
                                             : "too small";
        mapping.copy(report.mapping, sizeof report.mapping - 1);
        std::string_view(depth_name(terminal_backend(*host).session_info().colors))
            .copy(report.colors, sizeof report.colors - 1);
    }
    [[maybe_unused]] const ssize_t written = write(report_fd, &report, sizeof report);
    _exit(report.ok ? 0 : 1);
}

}  // namespace
}  // namespace warptrail

int main(int argc, char** argv) {
    using namespace warptrail;
    int cols = 160, rows = 50;
    double title_s = 10.0, play_s = 10.0;
    std::string term = "xterm-256color";
    std::string colorterm;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--cols") {
            cols = std::atoi(value.c_str());
        } else if (option == "--rows") {
            rows = std::atoi(value.c_str());
        } else if (option == "--term") {
            term = value;
        } else if (option == "--colorterm") {
            colorterm = value;
        } else if (option == "--title-s") {
            title_s = std::atof(value.c_str());
        } else if (option == "--play-s") {
            play_s = std::atof(value.c_str());
        } else {
            std::fprintf(stderr, "bench_terminal_load: unknown option %s\n", option.c_str());
            return 2;
        }
    }

    int master = -1, slave = -1;
    winsize size{};
    size.ws_col = static_cast<unsigned short>(cols);
    size.ws_row = static_cast<unsigned short>(rows);
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        std::perror("bench_terminal_load: openpty");
        return 1;
    }
    int report_pipe[2];
    if (pipe(report_pipe) != 0) {
        std::perror("bench_terminal_load: pipe");
        return 1;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(master);
        close(report_pipe[0]);
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        if (slave > STDERR_FILENO) close(slave);
        // The one line about the sound would land among the figures.
        const int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) dup2(null_fd, STDERR_FILENO);
        setenv("TERM", term.c_str(), 1);
        setenv("LANG", "C.UTF-8", 1);
        if (colorterm.empty()) {
            unsetenv("COLORTERM");
        } else {
            setenv("COLORTERM", colorterm.c_str(), 1);
        }
        run_child(report_pipe[1], title_s, play_s);
    }
    close(slave);
    close(report_pipe[1]);

    // Everything the program writes, with the moment it was read.
    struct Chunk {
        std::int64_t at_ns;
        std::size_t bytes;
    };
    std::vector<Chunk> chunks;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        pollfd fd{master, POLLIN, 0};
        if (poll(&fd, 1, 200) > 0) {
            const ssize_t n = read(master, buffer.data(), buffer.size());
            if (n <= 0) break;  // the child's terminal closed
            chunks.push_back({ns_of(Clock::now()), static_cast<std::size_t>(n)});
        } else if (waitpid(child, nullptr, WNOHANG) == child) {
            break;
        }
    }
    Report report;
    const ssize_t got = read(report_pipe[0], &report, sizeof report);
    waitpid(child, nullptr, 0);
    if (got != static_cast<ssize_t>(sizeof report) || !report.ok) {
        std::fprintf(stderr,
                     "bench_terminal_load: the run did not finish as planned (no terminal backend?)\n");
        return 1;
    }
    const auto bytes_between = [&](std::int64_t from, std::int64_t to) {
        std::size_t total = 0;
        for (const Chunk& c : chunks)
            if (c.at_ns >= from && c.at_ns <= to) total += c.bytes;
        return static_cast<double>(total);
    };
    const double title_wall = static_cast<double>(report.title_ended_ns - report.title_began_ns) * 1e-9;
    const double play_wall = static_cast<double>(report.play_ended_ns - report.play_began_ns) * 1e-9;
    std::printf("terminal backend, %dx%d %s, %s, %s:\n", cols, rows, term.c_str(), report.mapping,
                report.colors);
    std::printf("  waiting at the title %.1f s: CPU %.2f%% of a core, %.0f bytes/s to the terminal\n",
                title_wall, 100.0 * report.title_cpu_s / title_wall,
                bytes_between(report.title_began_ns, report.title_ended_ns) / title_wall);
    std::printf(
        "  playing at skill 3 %.1f s (%llu steps, %llu pictures in all): CPU %.2f%% of a core, %.0f "
        "bytes/s to the terminal\n",
        play_wall, static_cast<unsigned long long>(report.steps),
        static_cast<unsigned long long>(report.pictures), 100.0 * report.play_cpu_s / play_wall,
        bytes_between(report.play_began_ns, report.play_ended_ns) / play_wall);
    return 0;
}
