// SPDX-License-Identifier: MIT
// Runs a command and reports what it cost: wall time, CPU time and share of a core, peak resident memory.
// With a time limit the command gets SIGTERM when the limit is reached (the window backend takes it as the
// window being closed and ends normally).
//
// Usage: bench_measure_run [--limit-s S] [--label TEXT] -- COMMAND ARGS...
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    double limit_s = 0.0;
    std::string label = "command";
    int first = 1;
    for (; first < argc && std::string(argv[first]) != "--"; first += 2) {
        const std::string option = argv[first];
        if (first + 1 >= argc) break;
        if (option == "--limit-s") {
            limit_s = std::atof(argv[first + 1]);
        } else if (option == "--label") {
            label = argv[first + 1];
        } else {
            std::fprintf(stderr, "bench_measure_run: unknown option %s\n", option.c_str());
            return 2;
        }
    }
    if (first + 1 >= argc) {
        std::fprintf(stderr, "usage: bench_measure_run [--limit-s S] [--label TEXT] -- COMMAND ARGS...\n");
        return 2;
    }

    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("bench_measure_run: fork");
        return 1;
    }
    if (child == 0) {
        execvp(argv[first + 1], argv + first + 1);
        std::perror("bench_measure_run: exec");
        _exit(127);
    }

    int status = 0;
    rusage usage{};
    bool stopped = false;
    for (;;) {
        const pid_t done = wait4(child, &status, limit_s > 0.0 ? WNOHANG : 0, &usage);
        if (done == child) break;
        if (done < 0) {
            std::perror("bench_measure_run: wait4");
            return 1;
        }
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (!stopped && elapsed >= limit_s) {
            kill(child, SIGTERM);
            stopped = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(stopped ? 1 : 5));
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    std::printf("  %s: %.2f s wall, %.3f s CPU (%.2f%% of a core), peak RSS %ld KiB, %s %d\n", label.c_str(),
                wall, cpu, 100.0 * cpu / wall, usage.ru_maxrss, WIFEXITED(status) ? "exit status" : "signal",
                WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    return 0;
}
