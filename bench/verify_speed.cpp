// SPDX-License-Identifier: MIT
// The verifier as the server runs it: warptrail-verify started once per recording, the recording on its
// standard input, its CPU time (user + system, start-up included) read from wait4. Recordings of 1, 10 and 60
// minutes, a format-2 header and an end line, of two players:
// - random keys (those of bench/random_play.h: mostly steering, with the answers, "y" to play again and stray
//   keys; never "n", so the game goes on): rounds of about 40 steps, most of the time in crashes and screens;
// - a steering player: the same random keys for the questions, but in play it turns away from what lies
//   ahead (the bench's bot), so rounds last long and most of the time is play, as a good player's game is.
//   It plays on the headless host the verifier replays on and notes each key at the moment it entered, so the
//   keys replay the very game it played (checked: the verifier's results are the player's own).
// And an empty recording, for the start-up alone. Beside each: fork+exec of /bin/true measured the same way
// (the cost of a process), the same verification forked from this started process with no exec (the
// verifier's own limits set in the child, the recording read from a memfd: what a verifier server forking a
// child per game would pay), and the verifier's phases on its thread clock.
//
// Usage: bench_verify_speed VERIFY_BINARY [--runs N] [--seed S] [--key-gap-ms MS] [--save DIR]
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "backends/headless/headless_host.h"
#include "bench/random_play.h"
#include "formats/script/script.h"
#include "pc/host_relay.h"
#include "pc/output_file.h"
#include "results/run_results.h"
#include "runner/run_program.h"
#include "verify/verify.h"

namespace {

using namespace warptrail;

constexpr std::int64_t kNsPerMinute = 60'000'000'000;

// Random keys up to `minutes` of virtual time, as a recording that ends there.
std::string random_recording(int minutes, std::uint64_t seed, std::int64_t mean_gap_ns) {
    const std::int64_t end_ns = minutes * kNsPerMinute;
    std::string text = recording_header(WallClock{10, 0, 0, 0}, 1'000'000) + "\n";
    bench::RandomKeys keys(seed, mean_gap_ns);
    for (; keys.next_at_ns() <= end_ns; keys.advance()) {
        if (keys.next_key().ch == 'n') continue;  // "play again? n" would end the game
        text += recording_key_line(ScriptEvent{keys.next_at_ns(), keys.next_key(), false}) + "\n";
    }
    return text + recording_end_line(end_ns, EndReason::Quit) + "\n";
}

// The steering player around the headless host. Every key it presses is due at a moment strictly after the
// clock, and enters as the headless host lets a scripted key enter: inside a wait at its moment, at the first
// operation at or after it, or where an idle wait jumps to it.
class SteeringPlayer final : public HostRelay {
  public:
    SteeringPlayer(HeadlessHost& inner, std::uint64_t seed, std::int64_t mean_gap_ns)
        : HostRelay(inner), keys_(seed, mean_gap_ns) {}

    void watch(const GameState& state) { state_ = &state; }
    // The keys as a recording's lines, in the order they entered.
    const std::string& lines() const { return lines_; }

    void connect(InputSink& input, const Screen& screen) override {
        input_ = &input;
        screen_ = &screen;
        HostRelay::connect(input, screen);
    }
    void begin_operation() override {
        HostRelay::begin_operation();
        deliver_due();
    }
    void wait_until(std::int64_t deadline_ns) override {
        if (pending_ && pending_->at_ns <= deadline_ns) {
            HostRelay::wait_until(pending_->at_ns);
            deliver_due();
            return;  // early, as at a scripted key: the caller waits on
        }
        HostRelay::wait_until(deadline_ns);
    }
    // A question or a screen waits for a key: the next random one (never "n").
    void wait_for_input() override {
        last_step_.reset();
        if (!pending_) {
            while (keys_.next_key().ch == 'n') keys_.advance();
            pending_ = ScriptEvent{std::max(now_ns() + 1, keys_.next_at_ns()), keys_.next_key(), false};
            keys_.advance();
        }
        HostRelay::wait_until(pending_->at_ns);
        deliver_due();
    }
    void tone_scheduled(std::int64_t start_ns, std::int64_t end_ns, int freq_hz, std::uint16_t divisor,
                        int fast_ticks) override {
        if (freq_hz == bench::kStepToneHz && state_ != nullptr && screen_ != nullptr) {
            const bench::Cell here{state_->player_x, state_->player_y};
            if (last_step_ && !pending_) {
                if (const std::optional<Key> key = bench::steering_key(*screen_, here, *last_step_))
                    pending_ = ScriptEvent{now_ns() + 1, *key, false};
            }
            last_step_ = here;
        }
        HostRelay::tone_scheduled(start_ns, end_ns, freq_hz, divisor, fast_ticks);
    }

  private:
    void deliver_due() {
        if (!pending_ || pending_->at_ns > now_ns() || input_ == nullptr) return;
        input_->key_pressed(pending_->key);
        lines_ += recording_key_line(*pending_) + "\n";
        pending_.reset();
    }

    bench::RandomKeys keys_;
    InputSink* input_ = nullptr;
    const Screen* screen_ = nullptr;
    const GameState* state_ = nullptr;
    std::optional<bench::Cell> last_step_;
    std::optional<ScriptEvent> pending_;
    std::string lines_;
};

struct Played {
    std::string recording;
    RunResults results;  // as the player's own game had them
};

Played steered_recording(int minutes, std::uint64_t seed, std::int64_t mean_gap_ns) {
    const std::int64_t end_ns = minutes * kNsPerMinute;
    HeadlessConfig config;
    config.clock = WallClock{10, 0, 0, 0};
    config.stop_at_ns = end_ns;
    HeadlessHost host(config, {});
    SteeringPlayer player(host, seed, mean_gap_ns);
    RoundLog log([&host] { return host.now_ns(); });
    Played played;
    RunHooks hooks;
    hooks.rounds = &log;
    hooks.report_end = false;
    hooks.started = [&player](const Game& game) { player.watch(game.state()); };
    hooks.ended = [&](const Pc&, const ProgramEnd& end) { played.results = log.results(end); };
    run_program(player, hooks);
    played.recording = recording_header(config.clock, config.count_ns) + "\n" + player.lines() +
                       recording_end_line(end_ns, EndReason::Quit) + "\n";
    return played;
}

struct Run {
    int status = -1;
    double cpu_s = 0.0;
    std::string out;
    std::string err;
};

// A child process running `child` (which must end it), its standard output and error read from pipes, its
// CPU time (user + system) from wait4.
template <typename Child>
Run run_child(Child&& child) {
    Run run;
    int out[2];
    int err[2];
    if (::pipe(out) != 0) return run;
    if (::pipe(err) != 0) return run;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        child();
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    const auto drain = [](int fd, std::string& into) {
        char chunk[65536];
        for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
            into.append(chunk, static_cast<std::size_t>(n));
        ::close(fd);
    };
    drain(out[0], run.out);  // stderr holds a line at most until then
    drain(err[0], run.err);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    return run;
}

// One verification as the server starts it: fork, exec, the file on standard input. With phases, the
// verifier says where its thread's CPU time stood at the end of each phase.
Run verify(const std::string& binary, const std::string& path, bool phases = false) {
    return run_child([&] {
        const int in = ::open(path.c_str(), O_RDONLY);
        ::dup2(in, 0);
        if (phases) ::setenv("WARPTRAIL_VERIFY_PHASES", "1", 1);
        ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    });
}

// The same verification from a process that has started already: a fork of this one (as a verifier server
// would fork a child per game), the child setting the verifier's limits, reading the recording from a memfd
// and writing its JSON, with no exec. What a game costs that way.
Run forked_verification(int recording_fd) {
    return run_child([&] {
        const auto limit = [](int resource, rlim_t value) {
            const rlimit l{value, value};
            ::setrlimit(resource, &l);
        };
        limit(RLIMIT_CPU, 10);
        limit(RLIMIT_AS, rlim_t{512} * 1024 * 1024);
        limit(RLIMIT_FSIZE, 0);
        limit(RLIMIT_CORE, 0);
        std::string text;
        char chunk[65536];
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(recording_fd, chunk, sizeof chunk, at);
            if (n <= 0) break;
            text.append(chunk, static_cast<std::size_t>(n));
            at += n;
        }
        std::string error;
        const std::optional<ScriptFile> recording = read_named_script("<memfd>", text, error);
        if (!recording || !refusal_of(*recording, 180).empty()) ::_exit(kVerifyRefused);
        const RecordingSummary summary = summarize_recording(*recording);
        const std::optional<RunResults> results = replay_recording(*recording);
        if (!results) ::_exit(3);
        const std::string json = results_json(*results, &summary);
        ::_exit(write_whole(STDOUT_FILENO, json) == 0 ? 0 : 3);
    });
}

// The verifier's "phases: main N read N replay N json N" line as milliseconds since the fork, by name.
std::vector<std::pair<std::string, double>> phases_of(const std::string& err) {
    std::vector<std::pair<std::string, double>> out;
    const std::size_t at = err.find("phases:");
    if (at == std::string::npos) return out;
    std::istringstream in(err.substr(at + 7));
    std::string name;
    long long ns = 0;
    while (in >> name >> ns) out.emplace_back(name, static_cast<double>(ns) * 1e-6);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: bench_verify_speed VERIFY_BINARY [--runs N] [--seed S] [--key-gap-ms MS] "
                     "[--save DIR]\n";
        return 2;
    }
    const std::string binary = argv[1];
    int runs = 20;
    std::uint64_t seed = 1;
    double key_gap_ms = 150.0;
    std::string save_dir;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
        if (option == "--seed") seed = std::strtoull(argv[i + 1], nullptr, 10);
        if (option == "--key-gap-ms") key_gap_ms = std::strtod(argv[i + 1], nullptr);
        if (option == "--save") save_dir = argv[i + 1];
    }
    char scratch[] = "/tmp/bench_verify.XXXXXX";
    if (::mkdtemp(scratch) == nullptr) return 1;
    const std::string dir = save_dir.empty() ? std::string(scratch) : save_dir;

    std::printf(
        "warptrail-verify, %d runs each, random keys %.0f ms apart on average (seed %llu); CPU ms a "
        "verification (user + system, by wait4)\n",
        runs, key_gap_ms, static_cast<unsigned long long>(seed));
    struct Recording {
        std::string name;
        std::string text;
        std::optional<RunResults> played;  // the steering player's own results, to check the replay against
    };
    std::vector<Recording> recordings;
    recordings.push_back({"empty",
                          recording_header(WallClock{10, 0, 0, 0}, 1'000'000) + "\n" +
                              recording_end_line(0, EndReason::Quit) + "\n",
                          std::nullopt});
    const auto gap_ns = static_cast<std::int64_t>(key_gap_ms * 1e6);
    for (const int minutes : {1, 10, 60})
        recordings.push_back({"random " + std::to_string(minutes) + " min",
                              random_recording(minutes, seed, gap_ns), std::nullopt});
    for (const int minutes : {1, 10, 60}) {
        Played played = steered_recording(minutes, seed, gap_ns);
        recordings.push_back({"steering " + std::to_string(minutes) + " min", std::move(played.recording),
                              std::move(played.results)});
    }

    // Mean and least CPU time of `runs` runs of one kind.
    struct Cpu {
        double mean_ms = 0.0;
        double min_ms = 1e9;
    };
    const auto measure = [&](auto&& one) {
        Cpu cpu;
        for (int r = 0; r < runs; ++r) {
            const double ms = one().cpu_s * 1e3;
            cpu.mean_ms += ms / runs;
            cpu.min_ms = std::min(cpu.min_ms, ms);
        }
        return cpu;
    };
    const std::string empty_path = dir + "/true.rec";
    std::ofstream(empty_path, std::ios::binary) << recordings.front().text;
    const Cpu process = measure([&] { return verify("/bin/true", empty_path); });
    std::remove(empty_path.c_str());
    std::printf("fork+exec of /bin/true, measured the same way: %.3f ms mean, %.3f ms least\n",
                process.mean_ms, process.min_ms);
    std::printf("%-18s %8s %7s %7s %8s | %9s %9s %7s | %9s %9s\n", "recording", "bytes", "keys", "rounds",
                "steps", "exec mean", "exec min", "/ true", "fork mean", "fork min");
    std::string phase_table;
    for (const Recording& recording : recordings) {
        std::string file_name = recording.name;
        std::replace(file_name.begin(), file_name.end(), ' ', '-');
        const std::string path = dir + "/" + file_name + ".rec";
        std::ofstream(path, std::ios::binary) << recording.text;
        const Run first = verify(binary, path);
        if (first.status != 0) {
            std::fprintf(stderr, "%s: status %d\n", path.c_str(), first.status);
            return 1;
        }
        const int memfd = ::memfd_create("recording", MFD_CLOEXEC);
        if (memfd < 0 || write_whole(memfd, recording.text) != 0) return 1;
        if (const Run forked = forked_verification(memfd); forked.status != 0 || forked.out != first.out)
            std::fprintf(stderr, "%s: the forked verification does not print what the verifier prints\n",
                         path.c_str());
        auto json = nlohmann::json::parse(first.out);
        if (recording.played) {
            // The replay ends at the end line with "quit"; the player's run stopped there.
            RunResults played = *recording.played;
            played.end = EndReason::Quit;
            json.erase("recording");
            if (nlohmann::json::parse(results_json(played)) != json)
                std::fprintf(stderr, "%s: the verifier's results are not the player's own\n", path.c_str());
        }
        long steps = 0;
        for (const auto& round : json["rounds"]) steps += round["steps"].get<long>();
        const Cpu exec = measure([&] { return verify(binary, path); });
        const Cpu fork = measure([&] { return forked_verification(memfd); });
        ::close(memfd);
        // The phases in runs of their own, so their clock readings cost the figures above nothing.
        std::vector<double> at_ms;
        std::vector<std::string> names;
        double total_ms = 0.0;
        for (int r = 0; r < runs; ++r) {
            const Run run = verify(binary, path, true);
            const auto phases = phases_of(run.err);
            if (at_ms.empty()) {
                at_ms.assign(phases.size(), 0.0);
                for (const auto& [name, ms] : phases) names.push_back(name);
            }
            for (std::size_t i = 0; i < phases.size() && i < at_ms.size(); ++i)
                at_ms[i] += phases[i].second / runs;
            total_ms += run.cpu_s * 1e3 / runs;
        }
        char line[256];
        std::snprintf(line, sizeof line, "%-18s", recording.name.c_str());
        phase_table += line;
        double before = 0.0;
        for (std::size_t i = 0; i < at_ms.size(); ++i) {
            std::snprintf(line, sizeof line, " %s %.3f", i == 0 ? "start" : names[i].c_str(),
                          at_ms[i] - before);
            phase_table += line;
            before = at_ms[i];
        }
        std::snprintf(line, sizeof line, " exit %.3f (of %.3f)\n", total_ms - before, total_ms);
        phase_table += line;

        const long keys =
            static_cast<long>(std::count(recording.text.begin(), recording.text.end(), '\n')) - 2;
        std::printf("%-18s %8zu %7ld %7zu %8ld | %9.3f %9.3f %7.2f | %9.3f %9.3f\n", recording.name.c_str(),
                    recording.text.size(), keys, json["rounds"].size(), steps, exec.mean_ms, exec.min_ms,
                    exec.mean_ms / process.mean_ms, fork.mean_ms, fork.min_ms);
        if (save_dir.empty()) std::remove(path.c_str());
    }
    std::printf(
        "the verifier's phases, ms of its thread's CPU time (CLOCK_THREAD_CPUTIME_ID; start is fork to "
        "main, exit is the rest of wait4's figure), means:\n%s",
        phase_table.c_str());
    if (save_dir.empty()) ::rmdir(scratch);
    return 0;
}
