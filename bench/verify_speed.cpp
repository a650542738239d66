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
// (the cost of a process); the same verification as the server now makes it, through its runner, a child
// forked by one started `warptrail-verify --serve` (the child's CPU by the parent's wait4, and the parent's
// own share: its time on a CPU by /proc, over the runs); the server's side of either (this thread's CPU
// around each call of the server's runner); and the verifier's phases on its thread clock.
//
// Usage: bench_verify_speed VERIFY_BINARY [--runs N] [--seed S] [--key-gap-ms MS] [--save DIR]
#include <fcntl.h>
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
#include "server/core/verifier.h"
#include "verify/verify.h"

namespace {

using namespace warptrail;
using server::ForkingVerifier;
using server::make_forking_verifier;
using server::make_process_verifier;
using server::Verifier;
using server::VerifierLimits;
using server::VerifyOutcome;
using server::VerifyStatus;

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

// The parent's CPU time so far, in ms: /proc's schedstat gives its (one) thread's time on a CPU in ns.
double process_cpu_ms(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/schedstat");
    long long ns = 0;
    stat >> ns;
    return static_cast<double>(ns) * 1e-6;
}

// This thread's CPU time, in ms: the server's side of a verification.
double thread_cpu_ms() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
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
    // The server's form: one serving parent for every run below.
    const std::unique_ptr<Verifier> per_process = make_process_verifier(binary, VerifierLimits{});
    ForkingVerifier forking = make_forking_verifier(binary, VerifierLimits{}, [](const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
    });
    const int parent = forking.parent_pid();
    if (parent <= 0) {
        std::fprintf(stderr, "%s does not serve\n", binary.c_str());
        return 1;
    }
    std::printf(
        "exec: a process per game (the child's CPU by wait4); fork: a child of the serving parent (its CPU "
        "by "
        "the parent's wait4), parent: the parent's own CPU a game, all: fork + parent; server: the server's "
        "side of one verification through its runner (exec, fork), on its thread's clock\n");
    std::printf("%-18s %8s %7s %7s %8s | %9s %9s %7s | %9s %9s %7s %9s %7s | %7s %7s\n", "recording", "bytes",
                "keys", "rounds", "steps", "exec mean", "exec min", "/ true", "fork mean", "fork min",
                "parent", "all mean", "/ true", "server", "server");
    std::string phase_table;
    std::string goal;  // the 1-minute random game's figures, on a line of their own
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
        auto json = nlohmann::json::parse(first.out);
        const VerifyOutcome forked_once = forking.verifier->verify(recording.text);
        if (forked_once.status != VerifyStatus::Verified ||
            forked_once.game.canonical != json["recording"]["canonical"].get<std::string>())
            std::fprintf(stderr, "%s: the forked verification does not give what the verifier prints\n",
                         path.c_str());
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
        // Through the server's runners: the server's side on this thread's clock, the child's by wait4, the
        // serving parent's by /proc over all the runs.
        double exec_server_ms = 0.0;
        for (int r = 0; r < runs; ++r) {
            const double before = thread_cpu_ms();
            per_process->verify(recording.text);
            exec_server_ms += (thread_cpu_ms() - before) / runs;
        }
        double fork_server_ms = 0.0;
        const double parent_before_ms = process_cpu_ms(parent);
        const Cpu fork = measure([&] {
            const double before = thread_cpu_ms();
            Run run;
            run.cpu_s = forking.verifier->verify(recording.text).cpu_seconds;
            fork_server_ms += (thread_cpu_ms() - before) / runs;
            return run;
        });
        const double parent_ms = (process_cpu_ms(parent) - parent_before_ms) / runs;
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
        std::printf(
            "%-18s %8zu %7ld %7zu %8ld | %9.3f %9.3f %7.2f | %9.3f %9.3f %7.3f %9.3f %7.2f | %7.3f %7.3f\n",
            recording.name.c_str(), recording.text.size(), keys, json["rounds"].size(), steps, exec.mean_ms,
            exec.min_ms, exec.mean_ms / process.mean_ms, fork.mean_ms, fork.min_ms, parent_ms,
            fork.mean_ms + parent_ms, (fork.mean_ms + parent_ms) / process.mean_ms, exec_server_ms,
            fork_server_ms);
        if (recording.name == "random 1 min") {
            char figures[256];
            std::snprintf(
                figures, sizeof figures,
                "a 1-minute game verified, random keys: %.3f ms forked per game, %.3f ms a process per "
                "game, %.3f ms fork+exec of /bin/true\n",
                fork.mean_ms + parent_ms, exec.mean_ms, process.mean_ms);
            goal = figures;
        }
        if (save_dir.empty()) std::remove(path.c_str());
    }
    std::printf(
        "the verifier's phases, ms of its thread's CPU time (CLOCK_THREAD_CPUTIME_ID; start is fork to "
        "main, exit is the rest of wait4's figure), means:\n%s",
        phase_table.c_str());
    std::printf("%s", goal.c_str());
    if (save_dir.empty()) ::rmdir(scratch);
    return 0;
}
