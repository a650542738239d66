// SPDX-License-Identifier: MIT
// The verifier program run once per replay, isolated from the server: its own process group, no shell, an
// empty environment, only its standard three descriptors, the recording on standard input from a memory file
// (written whole before it starts, so no pipe can fill both ways), its output read to a bound and a wall-time
// deadline on the steady clock, after which the whole group is killed and reaped.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <string>
#include <utility>
#include <vector>

#include "server/core/verifier.h"
#include "text/printable.h"

namespace warptrail::server {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t kMaxStderrBytes = 4096;  // the reason is its first line; the rest is not kept

// A file descriptor closed when it goes.
class Fd final {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

struct Run final {
    bool started = false;
    std::string start_error;  // why it did not start, or why how it ended is unknown
    int wait_status = 0;
    double cpu_seconds = 0.0;
    bool timed_out = false;
    bool too_much_output = false;
    std::string out;
    std::string err;  // its first kMaxStderrBytes bytes
};

std::string errno_text(int error) { return ::strerrordesc_np(error) ? ::strerrordesc_np(error) : "error"; }

// The recording in a memory file the child reads as its standard input.
Fd input_file(std::string_view bytes, std::string& error) {
    Fd fd(::memfd_create("warptrail-recording", MFD_CLOEXEC));
    if (fd.get() < 0) {
        error = "cannot make the recording's memory file: " + errno_text(errno);
        return Fd();
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = "cannot write the recording's memory file: " + errno_text(errno);
            return Fd();
        }
        written += static_cast<std::size_t>(n);
    }
    if (::lseek(fd.get(), 0, SEEK_SET) != 0) {
        error = "cannot rewind the recording's memory file: " + errno_text(errno);
        return Fd();
    }
    return fd;
}

int pid_fd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// Reads what is there now; false at end of file (or an error, which ends the stream the same way).
bool drain(int fd, std::string& into, std::size_t keep_bytes, bool& over) {
    std::array<char, 65536> buffer{};
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            std::size_t room = keep_bytes > into.size() ? keep_bytes - into.size() : 0;
            into.append(buffer.data(), std::min(room, static_cast<std::size_t>(n)));
            if (static_cast<std::size_t>(n) > room) {
                // Past the bound: stop reading now (a child writing without end would keep this loop busy).
                over = true;
                return true;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
}

Run run_program(const std::string& program, const std::vector<std::string>& arguments, std::string_view input,
                std::chrono::milliseconds wall, std::size_t max_output_bytes) {
    Run run;
    Fd stdin_fd = input_file(input, run.start_error);
    if (stdin_fd.get() < 0) return run;
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    if (::pipe2(out_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        run.start_error = "cannot make a pipe: " + errno_text(errno);
        return run;
    }
    Fd out_read(out_pipe[0]), out_write(out_pipe[1]);
    if (::pipe2(err_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        run.start_error = "cannot make a pipe: " + errno_text(errno);
        return run;
    }
    Fd err_read(err_pipe[0]), err_write(err_pipe[1]);
    // The child's ends block, as a program expects of its standard output.
    ::fcntl(out_write.get(), F_SETFL, 0);
    ::fcntl(err_write.get(), F_SETFL, 0);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stdin_fd.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, err_write.get(), 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // also whatever the server opened without CLOEXEC
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);  // nothing the server ignores (SIGPIPE) carries over
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    char* empty_environment[] = {nullptr};

    pid_t pid = -1;
    int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), empty_environment);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        run.start_error = "cannot start " + program + ": " + errno_text(spawned);
        return run;
    }
    run.started = true;
    stdin_fd.reset();
    out_write.reset();
    err_write.reset();

    SteadyClock::time_point deadline = SteadyClock::now() + wall;
    Fd exited(pid_fd(pid));  // readable once the child has exited
    bool out_open = true, err_open = true, running = true;
    bool err_over = false;
    while ((out_open || err_open || running) && !run.too_much_output) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0) {
            run.timed_out = true;
            break;
        }
        std::array<pollfd, 3> watched{};
        nfds_t count = 0;
        if (out_open) watched[count++] = {out_read.get(), POLLIN, 0};
        if (err_open) watched[count++] = {err_read.get(), POLLIN, 0};
        if (running && exited.get() >= 0) watched[count++] = {exited.get(), POLLIN, 0};
        // Without a pid descriptor the exit is looked for every 10 ms once the pipes are closed.
        int timeout_ms = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
        if (running && exited.get() < 0 && !out_open && !err_open) timeout_ms = std::min(timeout_ms, 10);
        int ready = ::poll(watched.data(), count, timeout_ms);
        if (ready < 0 && errno != EINTR) break;
        for (nfds_t i = 0; i < count && ready > 0; ++i) {
            if (watched[i].revents == 0) continue;
            if (watched[i].fd == out_read.get())
                out_open = drain(out_read.get(), run.out, max_output_bytes, run.too_much_output);
            else if (watched[i].fd == err_read.get())
                err_open = drain(err_read.get(), run.err, kMaxStderrBytes, err_over);
            else
                running = false;
        }
        if (running && exited.get() < 0) {
            siginfo_t info{};  // looked at, not reaped: wait4 below reaps it with its rusage
            if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == pid)
                running = false;
        }
    }
    // The whole group, whatever happened: nothing it started outlives it (its group cannot be another's yet,
    // since the child is not reaped), and a child still running is stopped here.
    ::kill(-pid, SIGKILL);
    if (running) ::kill(pid, SIGKILL);
    rusage usage{};
    int status = 0;
    pid_t reaped = -1;
    while ((reaped = ::wait4(pid, &status, 0, &usage)) < 0 && errno == EINTR) {
    }
    if (reaped != pid) {
        // Someone else reaped it (SIGCHLD ignored): how it ended is unknown, so it proves nothing.
        run.started = false;
        run.start_error = "could not be waited for: " + errno_text(errno);
        return run;
    }
    run.wait_status = status;
    run.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return run;
}

std::string signal_name(int signal) {
    const char* name = ::sigabbrev_np(signal);
    return name ? std::string("SIG") + name : "signal " + std::to_string(signal);
}

// Why a run that was not a clean exit 0 or 2 failed, in one plain line.
std::string failure(const Run& run, int cpu_seconds, std::size_t max_bytes, std::chrono::milliseconds wall) {
    if (!run.started) return run.start_error;
    if (run.too_much_output) return "printed more than " + std::to_string(max_bytes) + " bytes";
    if (run.timed_out) return "still running after " + std::to_string(wall.count()) + " ms: killed";
    if (WIFSIGNALED(run.wait_status)) {
        int signal = WTERMSIG(run.wait_status);
        if (signal == SIGXCPU || (signal == SIGKILL && run.cpu_seconds >= cpu_seconds))
            return "ran out of its " + std::to_string(cpu_seconds) + " s of CPU time";
        return "killed by " + signal_name(signal);
    }
    std::string said = printable(run.err, kFirstLine);
    return "exited with status " + std::to_string(WEXITSTATUS(run.wait_status)) +
           (said.empty() ? std::string() : ": " + said);
}

// The verifier's refusal as a player reads it: without the program's name, and with a place in the
// recording said as such ("warptrail-verify: <stdin>:3:7: ..." is "line 3, column 7: ...").
std::string refusal_reason(std::string_view err) {
    std::string line = printable(err, kFirstLine);
    constexpr std::string_view kProgram = "warptrail-verify: ";
    constexpr std::string_view kInput = "<stdin>:";
    if (line.starts_with(kProgram)) line.erase(0, kProgram.size());
    if (!line.starts_with(kInput)) return line;
    const std::string_view rest = std::string_view(line).substr(kInput.size());
    std::size_t row = 0, column = 0;
    const auto [row_end, row_failure] = std::from_chars(rest.data(), rest.data() + rest.size(), row);
    if (row_failure != std::errc() || row_end == rest.data() + rest.size() || *row_end != ':') return line;
    const auto [column_end, column_failure] = std::from_chars(row_end + 1, rest.data() + rest.size(), column);
    if (column_failure == std::errc() && column_end + 1 < rest.data() + rest.size() && *column_end == ':')
        return "line " + std::to_string(row) + ", column " + std::to_string(column) + ":" +
               std::string(column_end + 1, rest.data() + rest.size());
    return "line " + std::to_string(row) + ":" + std::string(row_end + 1, rest.data() + rest.size());
}

class ProcessVerifier final : public Verifier {
  public:
    ProcessVerifier(std::string program, VerifierLimits limits)
        : program_(std::move(program)), limits_(limits) {}

    VerifyOutcome verify(std::string_view recording) override {
        Run run = run_program(program_, arguments(limits_.cpu_seconds, false), recording, limits_.wall,
                              limits_.max_output_bytes);
        VerifyOutcome outcome;
        outcome.cpu_seconds = run.cpu_seconds;
        if (clean_exit(run, 2)) {
            outcome.status = VerifyStatus::Refused;
            outcome.reason = refusal_reason(run.err);
            if (outcome.reason.empty()) outcome.reason = "not a recording the game can replay";
            return outcome;
        }
        if (!clean_exit(run, 0)) {
            outcome.status = VerifyStatus::Failed;
            outcome.reason =
                "the verifier " + failure(run, limits_.cpu_seconds, limits_.max_output_bytes, limits_.wall);
            return outcome;
        }
        std::string error;
        std::optional<VerifiedGame> game = parse_verifier_output(run.out, error);
        if (!game) {
            outcome.status = VerifyStatus::Failed;
            outcome.reason = printable(error, kFirstLine);
            return outcome;
        }
        outcome.status = VerifyStatus::Verified;
        outcome.game = std::move(*game);
        return outcome;
    }

    std::optional<std::string> animate(std::string_view canonical, std::string& reason) override {
        Run run = run_program(program_, arguments(limits_.gif_cpu_seconds, true), canonical, limits_.gif_wall,
                              limits_.max_gif_bytes);
        if (!clean_exit(run, 0)) {
            reason = "the picture's maker " +
                     (clean_exit(run, 2)
                          ? "refused: " + printable(run.err, kFirstLine)
                          : failure(run, limits_.gif_cpu_seconds, limits_.max_gif_bytes, limits_.gif_wall));
            return std::nullopt;
        }
        if (run.out.rfind("GIF8", 0) != 0) {
            reason = "the picture's maker printed something that is not a GIF";
            return std::nullopt;
        }
        return std::move(run.out);
    }

  private:
    static bool clean_exit(const Run& run, int code) {
        return run.started && !run.timed_out && !run.too_much_output && WIFEXITED(run.wait_status) &&
               WEXITSTATUS(run.wait_status) == code;
    }

    std::vector<std::string> arguments(int cpu_seconds, bool gif) const {
        std::vector<std::string> list{"--cpu-seconds", std::to_string(cpu_seconds),
                                      "--memory-mb",   std::to_string(limits_.memory_mb),
                                      "--max-minutes", std::to_string(limits_.max_minutes)};
        if (gif) list.push_back("--gif");
        list.push_back("-");
        return list;
    }

    std::string program_;
    VerifierLimits limits_;
};

}  // namespace

std::unique_ptr<Verifier> make_process_verifier(std::string program, VerifierLimits limits) {
    return std::make_unique<ProcessVerifier>(std::move(program), limits);
}

}  // namespace warptrail::server
