// SPDX-License-Identifier: MIT
// The verifier program run once per replay, isolated from the server: its own process group, no shell, an
// empty environment, only its standard three descriptors, the recording on standard input from a memory file
// (written whole before it starts, so no pipe can fill both ways), its output read to a bound and a wall-time
// deadline on the steady clock, after which the whole group is killed and reaped. Either a process started
// for the replay, or a child forked for it by one `warptrail-verify --serve` started before (the same
// verification, without the cost of starting a program).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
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

// No signal mask or handler of the server's (SIGPIPE ignored, stop signals blocked) carries over, and the
// child leads a process group of its own.
void isolate(posix_spawnattr_t& attributes) {
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
}

// The recording and the two pipes of one run: the child's ends block, as a program expects of its standard
// output; the server's are read without blocking.
struct Channels final {
    Fd input, out_read, out_write, err_read, err_write;
};

bool open_channels(std::string_view input, Channels& channels, std::string& error) {
    channels.input = input_file(input, error);
    if (channels.input.get() < 0) return false;
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    if (::pipe2(out_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = "cannot make a pipe: " + errno_text(errno);
        return false;
    }
    channels.out_read = Fd(out_pipe[0]);
    channels.out_write = Fd(out_pipe[1]);
    if (::pipe2(err_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = "cannot make a pipe: " + errno_text(errno);
        return false;
    }
    channels.err_read = Fd(err_pipe[0]);
    channels.err_write = Fd(err_pipe[1]);
    ::fcntl(channels.out_write.get(), F_SETFL, 0);
    ::fcntl(channels.err_write.get(), F_SETFL, 0);
    return true;
}

// Reads the child's output and error until both have ended and it has (`ended` readable, then
// `check_ended` true; without a descriptor, `check_ended` is asked every 10 ms once the pipes are closed),
// the deadline passes or the output its bound.
void collect(Run& run, Channels& channels, int ended, const std::function<bool()>& check_ended,
             SteadyClock::time_point deadline, std::size_t max_output_bytes) {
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
        if (out_open) watched[count++] = {channels.out_read.get(), POLLIN, 0};
        if (err_open) watched[count++] = {channels.err_read.get(), POLLIN, 0};
        if (running && ended >= 0) watched[count++] = {ended, POLLIN, 0};
        int timeout_ms = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
        if (running && ended < 0 && !out_open && !err_open) timeout_ms = std::min(timeout_ms, 10);
        int ready = ::poll(watched.data(), count, timeout_ms);
        if (ready < 0 && errno != EINTR) break;
        for (nfds_t i = 0; i < count && ready > 0; ++i) {
            if (watched[i].revents == 0) continue;
            if (watched[i].fd == channels.out_read.get())
                out_open = drain(channels.out_read.get(), run.out, max_output_bytes, run.too_much_output);
            else if (watched[i].fd == channels.err_read.get())
                err_open = drain(channels.err_read.get(), run.err, kMaxStderrBytes, err_over);
            else
                running = !check_ended();
        }
        if (running && ended < 0) running = !check_ended();
    }
}

// Runs the program once, as a process of its own.
Run run_program(const std::string& program, const std::vector<std::string>& arguments, std::string_view input,
                std::chrono::milliseconds wall, std::size_t max_output_bytes) {
    Run run;
    Channels channels;
    if (!open_channels(input, channels, run.start_error)) return run;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, channels.input.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, channels.out_write.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, channels.err_write.get(), 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // also whatever the server opened without CLOEXEC
    posix_spawnattr_t attributes;
    isolate(attributes);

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
    channels.input.reset();
    channels.out_write.reset();
    channels.err_write.reset();

    Fd exited(pid_fd(pid));  // readable once the child has exited
    collect(
        run, channels, exited.get(),
        [pid] {
            siginfo_t info{};  // looked at, not reaped: wait4 below reaps it with its rusage
            return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                   info.si_pid == pid;
        },
        SteadyClock::now() + wall, max_output_bytes);
    // The whole group, whatever happened: nothing it started outlives it (its group cannot be another's yet,
    // since the child is not reaped), and a child still running is stopped here.
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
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

// What --serve says first, and how long it may take to say it (its start, on a loaded machine).
constexpr std::string_view kServingHello = "warptrail-verify serving 1";
constexpr std::chrono::milliseconds kHelloWait{5'000};
// After the parent is told to kill a child (its wall time or output bound), how long its report may take.
constexpr std::chrono::milliseconds kReportWait{5'000};
// A parent that could not be started is not tried again for this long: a process per game meanwhile.
constexpr std::chrono::seconds kRestartPause{1};

// Waits for one message on the socket; its bytes, or none at the deadline, at its end or on an error.
std::optional<std::string> receive(int socket, SteadyClock::time_point deadline) {
    for (;;) {
        // Looked at once even when the deadline has passed: a message there already is taken.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
        pollfd watched{socket, POLLIN, 0};
        int ready = ::poll(&watched, 1, static_cast<int>(std::clamp<long long>(left.count(), 0, 1 << 30)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        std::array<char, 256> text{};
        ssize_t n = ::recv(socket, text.data(), text.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return std::nullopt;
        return std::string(text.data(), static_cast<std::size_t>(n));
    }
}

// A started `program --serve`: its process (a group of its own) and the server's end of its control socket.
// Gone, it is killed and reaped; its children go with it (each dies with its parent).
class ServingParent final {
  public:
    // Started and said hello; none (with the reason) otherwise, and `serves` false when the program ran but
    // does not serve (another program, an older verifier).
    static std::shared_ptr<ServingParent> start(const std::string& program, std::string& error,
                                                bool& serves) {
        serves = true;
        int ends[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
            error = "cannot make a socket: " + errno_text(errno);
            return nullptr;
        }
        Fd mine(ends[0]), its(ends[1]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // Its standard error stays the server's: it says there only why it could not serve.
        posix_spawn_file_actions_adddup2(&actions, its.get(), 3);
        posix_spawn_file_actions_addclosefrom_np(&actions, 4);
        posix_spawnattr_t attributes;
        isolate(attributes);
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--serve"), nullptr};
        char* empty_environment[] = {nullptr};
        pid_t pid = -1;
        int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, empty_environment);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (spawned != 0) {
            error = "cannot start " + program + ": " + errno_text(spawned);
            return nullptr;
        }
        its.reset();
        auto parent = std::shared_ptr<ServingParent>(new ServingParent(pid, std::move(mine)));
        const std::optional<std::string> hello =
            receive(parent->control_.get(), SteadyClock::now() + kHelloWait);
        if (hello != kServingHello) {
            // It ran and does not serve (another program, an older verifier): not asked again.
            serves = false;
            error = program + " --serve did not answer as a serving verifier";
            return nullptr;
        }
        return parent;
    }

    ~ServingParent() {
        control_.reset();  // it ends its children and itself
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    ServingParent(const ServingParent&) = delete;
    ServingParent& operator=(const ServingParent&) = delete;

    pid_t pid() const { return pid_; }

    // One verification as a child of this parent; `lost` when the parent went before it said how the child
    // ended (then nothing of the run is believed, and it may be run again).
    Run run(const std::string& program, const std::vector<std::string>& arguments, std::string_view input,
            std::chrono::milliseconds wall, std::size_t max_output_bytes, bool& lost) const {
        lost = false;
        Run run;
        Channels channels;
        if (!open_channels(input, channels, run.start_error)) return run;
        int ends[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
            run.start_error = "cannot make a socket: " + errno_text(errno);
            return run;
        }
        Fd job(ends[0]), its_job(ends[1]);
        std::string text;
        for (const std::string& argument : arguments) text += argument + '\0';
        const int given[] = {its_job.get(), channels.input.get(), channels.out_write.get(),
                             channels.err_write.get()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof given)]{};
        iovec io{text.data(), text.size()};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* part = CMSG_FIRSTHDR(&message);
        part->cmsg_level = SOL_SOCKET;
        part->cmsg_type = SCM_RIGHTS;
        part->cmsg_len = CMSG_LEN(sizeof given);
        std::memcpy(CMSG_DATA(part), given, sizeof given);
        ssize_t sent = -1;
        while ((sent = ::sendmsg(control_.get(), &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
        }
        if (sent < 0) {
            lost = true;
            return run;
        }
        run.started = true;
        its_job.reset();
        channels.input.reset();
        channels.out_write.reset();
        channels.err_write.reset();

        bool reported = false;
        const auto take_report = [&](SteadyClock::time_point until) {
            const std::optional<std::string> report = receive(job.get(), until);
            reported = true;
            if (!report) {
                lost = true;
                return;
            }
            long long user_us = 0, system_us = 0;
            int status = 0, error = 0;
            if (std::sscanf(report->c_str(), "ended %d %lld %lld", &status, &user_us, &system_us) == 3) {
                run.wait_status = status;
                run.cpu_seconds = static_cast<double>(user_us + system_us) / 1e6;
            } else if (std::sscanf(report->c_str(), "failed %d", &error) == 1) {
                run.started = false;
                run.start_error = "cannot start " + program + ": " + errno_text(error);
            } else {
                lost = true;
            }
        };
        collect(
            run, channels, job.get(),
            [&] {
                take_report(SteadyClock::now());
                return true;
            },
            SteadyClock::now() + wall, max_output_bytes);
        if (!reported) {
            // Past a bound: the parent kills the child and says how it ended.
            ::shutdown(job.get(), SHUT_WR);
            take_report(SteadyClock::now() + kReportWait);
            if (lost) {
                run.started = false;
                run.start_error = "the verifier's parent did not say how a killed replay ended";
                lost = false;  // bounded by the limits already: not run again
            }
        }
        return run;
    }

  private:
    ServingParent(pid_t pid, Fd control) : pid_(pid), control_(std::move(control)) {}

    pid_t pid_ = -1;
    Fd control_;
};

// The serving parent kept, started again when it went; a process per game while none can be.
class ForkingRunner final {
  public:
    ForkingRunner(std::string program, std::function<void(const std::string&)> log)
        : program_(std::move(program)), log_(std::move(log)) {
        std::lock_guard lock(mutex_);
        current_locked();
    }

    Run run(const std::vector<std::string>& arguments, std::string_view input, std::chrono::milliseconds wall,
            std::size_t max_output_bytes) {
        // A parent that went mid-run is replaced and the game run again, once: a replay proves the same
        // whoever runs it.
        for (int attempt = 0; attempt < 2; ++attempt) {
            std::shared_ptr<ServingParent> parent = current();
            if (!parent) break;
            bool lost = false;
            Run run = parent->run(program_, arguments, input, wall, max_output_bytes, lost);
            if (!lost) return run;
            forget(parent);
        }
        return run_program(program_, arguments, input, wall, max_output_bytes);
    }

    pid_t parent_pid() {
        std::lock_guard lock(mutex_);
        return parent_ ? parent_->pid() : -1;
    }

  private:
    std::shared_ptr<ServingParent> current() {
        std::lock_guard lock(mutex_);
        return current_locked();
    }

    std::shared_ptr<ServingParent> current_locked() {
        if (parent_ || !serves_ || SteadyClock::now() < retry_at_) return parent_;
        std::string error;
        bool serves = true;
        parent_ = ServingParent::start(program_, error, serves);
        if (parent_) return parent_;
        serves_ = serves;
        retry_at_ = SteadyClock::now() + kRestartPause;
        say(error + (serves ? ": a process per game for now" : ": a process per game from now on"));
        return nullptr;
    }

    void forget(const std::shared_ptr<ServingParent>& parent) {
        std::lock_guard lock(mutex_);
        if (parent_ != parent) return;  // another run replaced it already
        say("the verifier's serving parent (process " + std::to_string(parent->pid()) +
            ") ended: started again");
        parent_.reset();
    }

    void say(const std::string& line) const {
        if (log_) log_(line);
    }

    std::string program_;
    std::function<void(const std::string&)> log_;
    std::mutex mutex_;
    std::shared_ptr<ServingParent> parent_;
    bool serves_ = true;
    SteadyClock::time_point retry_at_{};
};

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

using Runner = std::function<Run(const std::vector<std::string>& arguments, std::string_view input,
                                 std::chrono::milliseconds wall, std::size_t max_output_bytes)>;

class ProcessVerifier final : public Verifier {
  public:
    ProcessVerifier(Runner runner, VerifierLimits limits) : run_(std::move(runner)), limits_(limits) {}

    VerifyOutcome verify(std::string_view recording) override {
        Run run = run_(arguments(limits_.cpu_seconds, ""), recording, limits_.wall, limits_.max_output_bytes);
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

    std::optional<std::string> picture(std::string_view canonical, PictureKind kind,
                                       std::string& reason) override {
        Run run = run_(arguments(limits_.gif_cpu_seconds, kind == PictureKind::Animation ? "--gif" : "--png"),
                       canonical, limits_.gif_wall, limits_.max_gif_bytes);
        if (!clean_exit(run, 0)) {
            reason = "the picture's maker " +
                     (clean_exit(run, 2)
                          ? "refused: " + printable(run.err, kFirstLine)
                          : failure(run, limits_.gif_cpu_seconds, limits_.max_gif_bytes, limits_.gif_wall));
            return std::nullopt;
        }
        const std::string_view signature = kind == PictureKind::Animation ? "GIF8" : "\x89PNG\r\n\x1a\n";
        if (!std::string_view(run.out).starts_with(signature)) {
            reason = std::string("the picture's maker printed something that is not a ") +
                     (kind == PictureKind::Animation ? "GIF" : "PNG");
            return std::nullopt;
        }
        return std::move(run.out);
    }

  private:
    static bool clean_exit(const Run& run, int code) {
        return run.started && !run.timed_out && !run.too_much_output && WIFEXITED(run.wait_status) &&
               WEXITSTATUS(run.wait_status) == code;
    }

    // `picture`: "--gif" or "--png" for a picture, "" for a replay.
    std::vector<std::string> arguments(int cpu_seconds, std::string_view picture) const {
        std::vector<std::string> list{"--cpu-seconds", std::to_string(cpu_seconds),
                                      "--memory-mb",   std::to_string(limits_.memory_mb),
                                      "--max-minutes", std::to_string(limits_.max_minutes)};
        if (!picture.empty()) list.emplace_back(picture);
        list.push_back("-");
        return list;
    }

    Runner run_;
    VerifierLimits limits_;
};

}  // namespace

std::unique_ptr<Verifier> make_process_verifier(std::string program, VerifierLimits limits) {
    return std::make_unique<ProcessVerifier>(
        [program = std::move(program)](const std::vector<std::string>& arguments, std::string_view input,
                                       std::chrono::milliseconds wall, std::size_t max_output_bytes) {
            return run_program(program, arguments, input, wall, max_output_bytes);
        },
        limits);
}

ForkingVerifier make_forking_verifier(std::string program, VerifierLimits limits,
                                      std::function<void(const std::string&)> log) {
    auto runner = std::make_shared<ForkingRunner>(std::move(program), std::move(log));
    ForkingVerifier made;
    made.parent_pid = [runner] { return static_cast<int>(runner->parent_pid()); };
    made.verifier = std::make_unique<ProcessVerifier>(
        [runner](const std::vector<std::string>& arguments, std::string_view input,
                 std::chrono::milliseconds wall, std::size_t max_output_bytes) {
            return runner->run(arguments, input, wall, max_output_bytes);
        },
        limits);
    return made;
}

}  // namespace warptrail::server
