// SPDX-License-Identifier: MIT
// warptrail-verify: one recording replayed headless, in a process of its own under limits, its results
// printed as JSON (or its animated GIF). A server runs it once per submission; docs/results.md gives what
// it prints.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>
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
    ~Phases() {
        if (on_) std::cerr << line_ << "\n";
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

}  // namespace

int main(int argc, char** argv) {
    using namespace warptrail;
    Phases phases;
    // A write that fails says why instead of killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);

    std::string error;
    const std::optional<VerifyOptions> options =
        parse_verify_options(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) return refuse(error + " (try 'warptrail-verify --help')");
    if (options->help) return print(verify_usage()) ? 0 : 3;
    if (std::string failed; !apply_limits(*options, failed)) {
        std::cerr << "warptrail-verify: " << failed << "\n";
        return 1;
    }

    // Read as the headless program reads a script file; a text that is not a recording is refused before its
    // lines are looked at.
    const bool from_stdin = options->path == "-";
    const std::string path = from_stdin ? "/dev/stdin" : options->path;
    std::string why;
    const std::optional<std::string> text = read_script_file(path, why);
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
    const bool printed = print(results_json(*results, &summary));
    phases.mark("json");
    return printed ? 0 : 3;
}
