// SPDX-License-Identifier: MIT
// warptrail-verify: one recording replayed headless, in a process of its own under limits, its results
// printed as JSON (or its animated GIF). A server runs it once per submission, or starts it once with
// --serve and has it fork a child per submission; docs/results.md gives what it prints.
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "pc/output_file.h"
#include "text/printable.h"
#include "verify/verify.h"

namespace {

// ASan reserves terabytes of address space at start: a limit on it would stop the program before main.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLimitAddressSpace = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kLimitAddressSpace = false;
#else
constexpr bool kLimitAddressSpace = true;
#endif
#else
constexpr bool kLimitAddressSpace = true;
#endif

bool set_limit(int resource, rlim_t soft, rlim_t hard) {
    const rlimit limit{soft, hard};
    return ::setrlimit(resource, &limit) == 0;
}

// The limits go first, before a byte of the recording is read. CPU: SIGXCPU at the limit, SIGKILL a second
// later. No file can grow (file size 0): whatever the recording does, nothing is written but stdout.
bool apply_limits(const warptrail::VerifyOptions& options, std::string& why) {
    const auto cpu = static_cast<rlim_t>(options.cpu_seconds);
    if (!set_limit(RLIMIT_CPU, cpu, cpu + 1)) why = "cannot limit the CPU time";
    const rlim_t bytes = static_cast<rlim_t>(options.memory_mb) * 1024 * 1024;
    if (kLimitAddressSpace && why.empty() && !set_limit(RLIMIT_AS, bytes, bytes))
        why = "cannot limit the address space";
    if (why.empty() && !set_limit(RLIMIT_FSIZE, 0, 0)) why = "cannot limit the file size";
    // A replay killed at its CPU limit leaves no core file either.
    if (why.empty() && !set_limit(RLIMIT_CORE, 0, 0)) why = "cannot limit the core file";
    return why.empty();
}

// With WARPTRAIL_VERIFY_PHASES in the environment, where this thread's CPU time stood at each phase's end
// goes to stderr as one line (for bench/verify_speed). The thread clock, not the process clock: the latter
// moves in steps of the CPU limit's tick here.
class Phases final {
  public:
    Phases() : on_(std::getenv("WARPTRAIL_VERIFY_PHASES") != nullptr) { mark("main"); }
    void mark(const char* phase) {
        if (!on_) return;
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        line_ += std::string(line_.empty() ? "phases:" : "") + " " + phase + " " +
                 std::to_string(static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec);
    }
    ~Phases() { say(); }
    // Said once: here, or by the destructor.
    void say() {
        if (on_ && !line_.empty()) std::cerr << line_ << "\n";
        line_.clear();
    }

  private:
    bool on_ = false;
    std::string line_;
};

int refuse(const std::string& why) {
    std::cerr << "warptrail-verify: " << why << "\n";
    return warptrail::kVerifyRefused;
}

// Standard output written whole; false, said on stderr, when it could not be (a reader gone, a file size
// limit).
bool print(const std::string& text) {
    if (const int error = warptrail::write_whole(STDOUT_FILENO, text); error != 0) {
        std::cerr << "warptrail-verify: cannot write to standard output: "
                  << warptrail::reason_of_errno(error) << "\n";
        return false;
    }
    return true;
}

// How a verification ends once its answer is written whole.
enum class Ending {
    Return,  // with its exit status, everything freed on the way (a process of its own, a test)
    // _exit at once: a forked game's memory goes with its process, so nothing of the replay is destroyed
    // or freed one by one (its standard output and error are written through, never buffered).
    ExitAtOnce,
};

// One verification, as the program does it when run with these arguments: its recording on standard input,
// its answer on standard output, a refusal on standard error. Its exit status.
int verify(const std::vector<std::string>& args, Ending ending = Ending::Return) {
    using namespace warptrail;
    Phases phases;
    std::string error;
    const std::optional<VerifyOptions> options = parse_verify_options(args, error);
    if (!options) return refuse(error + " (try 'warptrail-verify --help')");
    if (options->help) return print(verify_usage()) ? 0 : 3;
    if (std::string failed; !apply_limits(*options, failed)) {
        std::cerr << "warptrail-verify: " << failed << "\n";
        return 1;
    }

    // Read as the headless program reads a script file; a text that is not a recording is refused before its
    // lines are looked at.
    const bool from_stdin = options->path == "-";
    std::string why;
    const std::optional<std::string> text =
        from_stdin ? read_script_descriptor(STDIN_FILENO, why) : read_script_file(options->path, why);
    if (!text) return refuse("cannot read the recording '" + printable(options->path) + "': " + why);
    if (!is_recording(*text)) return refuse(kNotARecording);
    const std::optional<ScriptFile> recording =
        read_named_script(from_stdin ? "<stdin>" : options->path, *text, error);
    if (!recording) return refuse(error);
    if (const std::string refused = refusal_of(*recording, options->max_minutes); !refused.empty())
        return refuse(refused);
    phases.mark("read");

    std::vector<bool> kept;
    ReplayOptions replay;
    replay.kept = &kept;
    const std::optional<RunResults> results = replay_recording(*recording, replay);
    if (!results) return 3;
    const RecordingSummary summary = summarize_recording(*recording, kept);
    phases.mark("replay");
    if (options->gif) {
        // Played again for the picture's part only, written through to the pipe the server reads. The first
        // run is cheap beside the picture's encoding, which the part bounds whatever the game's length.
        ReplayOptions picture;
        picture.animation_path = std::string(kStandardOutput);
        picture.window = picture_window(*results, summary.end_ns);
        return replay_recording(*recording, picture) ? 0 : 3;
    }
    if (options->png) {
        // Played again to the still's moment: the screen as the run stands there.
        ReplayOptions still;
        std::string png;
        still.stop_at_ns = still_moment_ns(*results, summary.end_ns);
        still.still = &png;
        if (!replay_recording(*recording, still) || png.empty()) return 3;
        return print(png) ? 0 : 3;
    }
    const bool printed = print(results_json(*results, &summary));
    phases.mark("json");
    if (ending == Ending::ExitAtOnce) {
        phases.say();
        ::_exit(printed ? 0 : 3);
    }
    return printed ? 0 : 3;
}

// --serve: started once, with the server's end of a socket on descriptor 3 (SOCK_SEQPACKET, so each message
// stays whole). It says kServingHello, then takes jobs: each a message holding the verification's arguments
// (each ended by a NUL) and four descriptors: the job's own socket, the recording (a memory file), and the
// write ends of its standard output and error. For each it forks a child that is the verification exactly as
// a process of its own would be (the same arguments, limits set by the child before it reads a byte, its own
// process group, only those three descriptors), so a crash, a hang or a blow-up of one game touches no other
// and not this process, which sets no limit on itself. When the child has ended, its group is killed and it
// is reaped, and the job's socket is told "ended STATUS UTIME_US STIME_US" (or "failed ERRNO" when it could
// not be forked). The job's socket closed or shut for writing before that kills the child (the server's wall
// time or output bound). The control socket closed ends every child and then this process.
constexpr int kControlFd = 3;
constexpr const char* kServingHello = "warptrail-verify serving 1";
constexpr std::size_t kJobFds = 4;

struct Job final {
    pid_t pid = -1;
    int socket = -1;
    bool killed = false;
};

void send_text(int socket, const std::string& text) {
    ::send(socket, text.data(), text.size(), MSG_NOSIGNAL);
}

[[noreturn]] void run_child(const int (&fds)[kJobFds], const std::vector<std::string>& args, pid_t parent) {
    // Never outlives its parent (single-threaded, so the parent's thread is the parent).
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);
    ::setpgid(0, 0);
    ::dup2(fds[1], 0);
    ::dup2(fds[2], 1);
    ::dup2(fds[3], 2);
    // The other jobs' sockets, the control socket: nothing of this parent's (one by one where a filter of
    // system calls refuses close_range).
    if (::close_range(3, ~0U, 0) != 0)
        for (long fd = 3, end = ::sysconf(_SC_OPEN_MAX); fd < end; ++fd) ::close(static_cast<int>(fd));
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::_exit(verify(args, Ending::ExitAtOnce));
}

// The next job from the control socket, started; false when the socket is closed (or broken).
bool take_job(std::vector<Job>& jobs) {
    char text[8192];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kJobFds)];
    iovec io{text, sizeof text};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n = -1;
    while ((n = ::recvmsg(kControlFd, &message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    if (n <= 0) return false;
    int fds[kJobFds] = {-1, -1, -1, -1};
    std::size_t count = 0;
    for (cmsghdr* part = CMSG_FIRSTHDR(&message); part != nullptr; part = CMSG_NXTHDR(&message, part)) {
        if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t given = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < given; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(part) + i * sizeof(int), sizeof fd);
            if (count < kJobFds)
                fds[count++] = fd;
            else
                ::close(fd);
        }
    }
    const auto close_all = [&] {
        for (int& fd : fds)
            if (fd >= 0) ::close(std::exchange(fd, -1));
    };
    if (count != kJobFds || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) {
        std::cerr << "warptrail-verify: a job without its four descriptors, not run\n";
        close_all();
        return true;
    }
    std::vector<std::string> args;
    for (std::string_view rest(text, static_cast<std::size_t>(n)); !rest.empty();) {
        const std::size_t end = rest.find('\0');
        args.emplace_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) run_child(fds, args, parent);
    const int socket = std::exchange(fds[0], -1);
    close_all();  // the child's ends are the child's alone: its output ends when it does
    if (pid < 0) {
        send_text(socket, "failed " + std::to_string(errno));
        ::close(socket);
        return true;
    }
    ::setpgid(pid, pid);  // as the child does itself: whichever comes first
    jobs.push_back(Job{pid, socket, false});
    return true;
}

void kill_job(Job& job) {
    ::kill(-job.pid, SIGKILL);
    ::kill(job.pid, SIGKILL);
    job.killed = true;
}

// Every job whose child has ended: its group killed (nothing it started outlives it; the group cannot be
// another's yet, since the child is not reaped), reaped, told.
void finish_ended(std::vector<Job>& jobs) {
    for (auto job = jobs.begin(); job != jobs.end();) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(job->pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            info.si_pid != job->pid) {
            ++job;
            continue;
        }
        ::kill(-job->pid, SIGKILL);
        int status = 0;
        rusage usage{};
        while (::wait4(job->pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        const auto us = [](const timeval& t) {
            return std::to_string(static_cast<long long>(t.tv_sec) * 1'000'000 + t.tv_usec);
        };
        send_text(job->socket,
                  "ended " + std::to_string(status) + " " + us(usage.ru_utime) + " " + us(usage.ru_stime));
        ::close(job->socket);
        job = jobs.erase(job);
    }
}

// Once, before the first job: a built-in game (nothing from outside) replayed and reported as a job would
// be, its answer dropped. What a replay sets up the first time a process runs one (objects made on first
// use, the allocator's arena, the C++ library's streams) is then the parent's, and each forked game
// inherits it instead of making it again. No replay keeps anything from one run to the next (the forked
// and the exec'd verifier answer alike), so what a game proves is the same.
void warm_up() {
    using namespace warptrail;
    constexpr std::string_view kGame =
        "# warptrail recording: --format 2 --clock 10:00:00.00 --count-us 1000\n"
        "500 Space\n1000 \"3\" Enter\n1500 \"8\" Enter\n2000 \"1\" Enter\n4000 Right\n5500 Down\n"
        "7000 Left\n60000 \"abc\" Enter\n80000 \"n\"\n# warptrail end: 90000 normal\n";
    std::string error;
    const std::optional<ScriptFile> recording = read_named_script("<warm-up>", kGame, error);
    if (!recording || !refusal_of(*recording, 180).empty()) return;
    std::vector<bool> kept;
    ReplayOptions replay;
    replay.kept = &kept;
    if (const std::optional<RunResults> results = replay_recording(*recording, replay)) {
        const RecordingSummary summary = summarize_recording(*recording, kept);
        (void)results_json(*results, &summary).size();
    }
}

int serve() {
    warm_up();
    sigset_t child_ended;
    sigemptyset(&child_ended);
    sigaddset(&child_ended, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &child_ended, nullptr);
    const int ended_fd = ::signalfd(-1, &child_ended, SFD_CLOEXEC | SFD_NONBLOCK);
    if (ended_fd < 0) {
        std::cerr << "warptrail-verify: cannot serve: " << warptrail::reason_of_errno(errno) << "\n";
        return 1;
    }
    send_text(kControlFd, kServingHello);
    std::vector<Job> jobs;
    bool open = true;
    std::vector<pollfd> watched;
    while (open || !jobs.empty()) {
        watched.clear();
        watched.push_back({ended_fd, POLLIN, 0});
        if (open) watched.push_back({kControlFd, POLLIN, 0});
        for (const Job& job : jobs)
            if (!job.killed) watched.push_back({job.socket, POLLIN, 0});
        if (::poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR) return 1;
        for (const pollfd& each : watched) {
            if (each.revents == 0) continue;
            if (each.fd == ended_fd) {
                signalfd_siginfo drained{};
                while (::read(ended_fd, &drained, sizeof drained) > 0) {
                }
                finish_ended(jobs);
            } else if (each.fd == kControlFd) {
                open = take_job(jobs);
                if (!open)
                    for (Job& job : jobs) kill_job(job);
            } else {
                // The server said nothing more is wanted (or went): the child goes.
                for (Job& job : jobs)
                    if (job.socket == each.fd && !job.killed) kill_job(job);
            }
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A write that fails says why instead of killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "--serve") return serve();
    return verify(args);
}
