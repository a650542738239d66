// SPDX-License-Identifier: MIT
// A game played in the window, with keys arriving as SDL events at random moments of a real clock, recorded;
// then the recording run headless. The headless run must be the same run: the same tones, keys and end at
// the same nanoseconds, and the same screen at the end.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/backends.h"
#include "app/options.h"
#include "backends/headless/headless_host.h"
#include "backends/realtime/recorder.h"
#include "backends/window/private/sdl_host.h"
#include "pc/host_relay.h"
#include "pc/pc.h"
#include "pc/pc_keys.h"
#include "pc/picture.h"
#include "pc/screen.h"
#include "results/run_results.h"
#include "runner/run_program.h"
#include "sdl/sdl_test_support.h"
#include "tests/support/program.h"
#include "tests/support/scratch_dir.h"

namespace warptrail {
namespace {

using testing_sdl::press;

bool shows(const Screen& screen, std::string_view text) {
    for (const std::string& row : text_rows(screen))
        if (row.find(text) != std::string::npos) return true;
    return false;
}

// Presses keys from its own thread, each after a random delay, so they land at any moment of the game:
// inside counts, tone waits, drawing, or idle waits.
class KeyThread final {
  public:
    explicit KeyThread(unsigned seed) : random_(seed), thread_([this] { run(); }) {}
    ~KeyThread() {
        stop_ = true;
        thread_.join();
    }
    KeyThread(const KeyThread&) = delete;
    KeyThread& operator=(const KeyThread&) = delete;

    // Keys to press one after the other, each after its random delay.
    void answer(std::vector<std::function<void()>> keys) {
        const std::lock_guard lock(mutex_);
        queue_.insert(queue_.end(), keys.begin(), keys.end());
    }
    // While set, steering keys are pressed at random.
    std::atomic<bool> steering{false};

  private:
    void run() {
        std::uniform_int_distribution<int> delay_us(0, 40'000);
        std::uniform_int_distribution<int> direction(0, 5);
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random_)));
            std::function<void()> next;
            {
                const std::lock_guard lock(mutex_);
                if (!queue_.empty()) {
                    next = queue_.front();
                    queue_.erase(queue_.begin());
                }
            }
            if (next) {
                next();
            } else if (steering) {
                static constexpr SDL_Scancode kKeys[] = {SDL_SCANCODE_UP,   SDL_SCANCODE_LEFT,
                                                         SDL_SCANCODE_DOWN, SDL_SCANCODE_RIGHT,
                                                         SDL_SCANCODE_HOME, SDL_SCANCODE_J};
                static constexpr SDL_Keycode kCodes[] = {SDLK_UP,    SDLK_LEFT, SDLK_DOWN,
                                                         SDLK_RIGHT, SDLK_HOME, SDLK_j};
                const int i = direction(random_);
                press(kKeys[i], kCodes[i], KMOD_NONE, kKeys[i] == SDL_SCANCODE_J ? "j" : nullptr);
            }
        }
    }

    std::mt19937 random_;
    std::mutex mutex_;
    std::vector<std::function<void()>> queue_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::function<void()> key(SDL_Scancode scancode, SDL_Keycode code, const char* typed = nullptr) {
    return [=] { press(scancode, code, KMOD_NONE, typed); };
}
std::function<void()> digit(char c) {
    const char typed[2] = {c, '\0'};
    const std::string text(typed);
    const auto scancode = c == '0' ? SDL_SCANCODE_0 : static_cast<SDL_Scancode>(SDL_SCANCODE_1 + (c - '1'));
    return [=] { press(scancode, c, KMOD_NONE, text.c_str()); };
}

// The window backend with a player who reads the screen at each wait for a key, answers through the key
// thread, and writes the trace a headless run would write. A game that has not ended by itself within
// kLongest (its keys lost, its end never seen) is stopped, so the test fails instead of hanging.
class Player final : public HostRelay {
  public:
    static constexpr auto kLongest = std::chrono::seconds(40);

    Player(RealtimeHost& window, KeyThread& keys) : HostRelay(window), keys_(keys) {}

    void connect(InputSink& input, const Screen& screen) override {
        screen_ = &screen;
        HostRelay::connect(input, screen);
    }
    void wait_for_input() override {
        stop_if_too_long();
        keys_.steering = false;
        if (!answered_) answer();
        answered_ = true;
        HostRelay::wait_for_input();
    }
    void begin_operation() override {
        stop_if_too_long();
        HostRelay::begin_operation();
    }
    void tone_scheduled(std::int64_t start_ns, std::int64_t end_ns, int freq_hz, std::uint16_t divisor,
                        int fast_ticks) override {
        trace.push_back(std::to_string(start_ns) + " tone " + std::to_string(freq_hz) + " " +
                        std::to_string(fast_ticks));
        HostRelay::tone_scheduled(start_ns, end_ns, freq_hz, divisor, fast_ticks);
    }
    void tones_silenced(std::int64_t at_ns) override {
        trace.push_back(std::to_string(at_ns) + " silence");
        HostRelay::tones_silenced(at_ns);
    }
    void key_taken(Key k, std::int64_t at_ns) override {
        trace.push_back(std::to_string(at_ns) + " key " + script_key(k));
        answered_ = false;  // a key was read: the next wait is a new question
        HostRelay::key_taken(k, at_ns);
    }
    void finish(const ProgramEnd& end) override {
        trace.push_back(std::to_string(now_ns()) + " end " + to_string(end.reason));
        HostRelay::finish(end);
    }

    std::vector<std::string> trace;
    bool too_long = false;

  private:
    void stop_if_too_long() {
        if (too_long || std::chrono::steady_clock::now() - began_ < kLongest) return;
        too_long = true;
        throw ProgramEnd{EndReason::Stop, ""};
    }
    void answer() {
        const Screen& s = *screen_;
        if (++answers_ > 60) {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        } else if (shows(s, "hit any key")) {
            keys_.answer({key(SDL_SCANCODE_X, SDLK_x, "x")});
        } else if (shows(s, "1 is hardest")) {
            keys_.answer({digit('2'), key(SDL_SCANCODE_RETURN, SDLK_RETURN)});
        } else if (shows(s, "BACKground")) {
            keys_.answer({digit('1'), key(SDL_SCANCODE_RETURN, SDLK_RETURN)});
        } else if (shows(s, "pallette")) {
            keys_.answer({digit('0'), key(SDL_SCANCODE_RETURN, SDLK_RETURN)});
        } else if (shows(s, "initials")) {
            keys_.answer({key(SDL_SCANCODE_A, SDLK_a, "a"), key(SDL_SCANCODE_RETURN, SDLK_RETURN)});
        } else if (shows(s, "play again?")) {
            keys_.answer({key(SDL_SCANCODE_N, SDLK_n, "n")});
        } else if (s.mode() == Mode::Graphics && !played_) {
            played_ = true;
            keys_.answer({key(SDL_SCANCODE_UP, SDLK_UP)});
            keys_.steering = true;
        } else {
            keys_.answer({key(SDL_SCANCODE_RETURN, SDLK_RETURN)});
        }
    }

    KeyThread& keys_;
    const std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();
    const Screen* screen_ = nullptr;
    int answers_ = 0;
    bool answered_ = false;
    bool played_ = false;
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct HeadlessRun {
    std::vector<std::string> trace;
    Image screen;
};

// `warptrail --headless --script path`, with the options the recording's first line carries.
HeadlessRun replay_headless(const std::string& path) {
    Result<Options> parsed = parse_options({"--headless", "--script", path});
    EXPECT_TRUE(parsed) << parsed.error().message;
    Options& options = *parsed;
    EXPECT_TRUE(load_script_options(options));
    // A run that the script would not end (a fault) ends all the same, and differs.
    if (!options.headless.stop_at_ns) options.headless.stop_at_ns = 3'600'000'000'000;
    // The program's own backend, its trace read back from the file it writes.
    const std::string trace_path = path + ".trace";
    options.run.outputs[static_cast<std::size_t>(Output::Trace)] = trace_path;
    Result<MadeHost> made = make_host(options, BackendKind::Headless, std::nullopt);
    EXPECT_TRUE(made);
    HeadlessRun run;
    RunHooks hooks;
    hooks.ended = [&](const Pc& pc, const ProgramEnd&) { run.screen = render(pc.screen()); };
    run_program(*made->host, hooks);
    std::istringstream lines(read_file(trace_path));
    for (std::string line; std::getline(lines, line);) run.trace.push_back(line);
    return run;
}

// What warptrail-verify prints for the recording (read through a pipe: the verifier may write no file).
std::string verify(const std::string& recording) {
    const std::string command = "'" WARPTRAIL_VERIFY_BINARY "' '" + recording + "'";
    FILE* out = ::popen(command.c_str(), "r");
    if (out == nullptr) return "";
    std::string text;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, out)) > 0;) text.append(chunk, n);
    return ::pclose(out) == 0 ? text : "verifier failed: " + text;
}

class Recording : public ::testing::Test {
  protected:
    ScratchDir dir_{"recording"};
    std::string path_ = dir_.file("record.txt");
};

TEST_F(Recording, AGamePlayedInRealTimeReplaysHeadlessExactly) {
    for (const unsigned seed : {1u, 2u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        SdlConfig config;
        RealtimeConfig realtime;
        realtime.mute = true;
        realtime.count_ns = 200'000;
        std::string error;
        auto window = SdlBackend::open(realtime, config, error);
        ASSERT_NE(window, nullptr) << error;
        std::unique_ptr<RecordingSink> sink = open_recording_file(path_, error);
        ASSERT_NE(sink, nullptr) << error;
        window->record_to(
            std::make_unique<Recorder>(std::move(sink), window->start_clock(), realtime.count_ns));

        Image shown;
        std::vector<std::string> trace;
        std::string live_results;
        {
            KeyThread keys(seed);
            Player player(*window, keys);
            RoundLog rounds([&] { return window->now_ns(); });
            RunHooks hooks;
            hooks.rounds = &rounds;
            hooks.ended = [&](const Pc& pc, const ProgramEnd& end) {
                shown = render(pc.screen());
                live_results = results_json(rounds.results(end));
            };
            run_program(player, hooks);
            trace = player.trace;
            ASSERT_FALSE(player.too_long)
                << "the game did not end within " << Player::kLongest.count() << " s";
        }
        window.reset();
        ASSERT_GE(trace.size(), 20u);
        EXPECT_EQ(trace.back().substr(trace.back().find(' ')), " end normal");

        const HeadlessRun replay = replay_headless(path_);
        EXPECT_EQ(replay.trace, trace);
        EXPECT_EQ(testing_sdl::first_difference(replay.screen, shown), "");

        // The leaderboard's verifier proves of the recording the rounds the game told as it was played.
        const std::string verified = verify(path_);
        ASSERT_NE(verified.find(",\"recording\":"), std::string::npos) << verified;
        EXPECT_EQ(verified.substr(0, verified.find(",\"recording\":")) + "}",
                  live_results.substr(0, live_results.find_last_not_of("\n") + 1));
    }
}

TEST_F(Recording, AWindowKilledMidGameLeavesARecordingThatReplaysUpToItsEnd) {
    // A game to watch: the setup, then steering every 150 ms for four seconds.
    std::string film = recording_header(WallClock{9, 30, 0, 0}, 1'000'000) + "\n";
    film += "400 \"x\"\n+300 \"2\" Enter\n+300 \"1\" Enter\n+300 \"0\" Enter\n+600 Up\n";
    const char* steering[] = {"Left", "Down", "Right", "Up", "Home", "\"j\""};
    for (int i = 0; i < 26; ++i) film += "+150 " + std::string(steering[i % 6]) + "\n";
    const std::string full_path = path_ + ".full";
    std::ofstream(full_path, std::ios::binary) << film;

    // The window replays it and records what it replays; it is killed half way through.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        keep_out_of_home();
        ::execl(program_path(), program_path(), "--replay", full_path.c_str(), "--record", path_.c_str(),
                "--mute", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Half way: once a dozen of its keys are recorded (what a loaded machine's slower start takes, it takes).
    const auto keys_recorded = [&] {
        std::ifstream file(path_);
        int lines = 0;
        for (std::string line; std::getline(file, line);) lines += !line.starts_with("#");
        return lines;
    };
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (keys_recorded() < 12 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the replay ended before it was killed";

    // What was replayed was recorded, line for line, up to the kill.
    const std::string cut = read_file(path_);
    ASSERT_TRUE(cut.ends_with('\n'));
    auto cut_keys = parse_script(cut);
    auto full_keys = parse_script(film);
    ASSERT_TRUE(std::holds_alternative<std::vector<ScriptEvent>>(cut_keys)) << cut;
    const auto& got = std::get<std::vector<ScriptEvent>>(cut_keys);
    const auto& want = std::get<std::vector<ScriptEvent>>(full_keys);
    ASSERT_GT(got.size(), 8u) << cut;
    ASSERT_LT(got.size(), want.size()) << cut;
    EXPECT_EQ(got, std::vector<ScriptEvent>(want.begin(), want.begin() + static_cast<long>(got.size())));

    // The cut recording replays headless exactly as the whole one did, and ends just after its last key
    // instead of playing on into a game the player never had.
    const HeadlessRun whole = replay_headless(full_path);
    const HeadlessRun part = replay_headless(path_);
    ASSERT_FALSE(part.trace.empty());
    EXPECT_EQ(part.trace.back(), std::to_string(got.back().at_ns) + " end stop");
    const std::vector<std::string> played(part.trace.begin(), part.trace.end() - 1);
    ASSERT_LT(played.size(), whole.trace.size());
    EXPECT_EQ(played, std::vector<std::string>(whole.trace.begin(), whole.trace.begin() + played.size()));
    EXPECT_GT(played.size(), 20u);
    std::remove(full_path.c_str());
}

// The window's replay waiting for a key far away still ends at once on SIGTERM, as killed by it.
TEST_F(Recording, AWindowReplayWaitingForAFarKeyEndsOnSigterm) {
    const std::string film =
        recording_header(WallClock{9, 30, 0, 0}, 1'000'000) + "\n400 \"x\"\n+1000000 Enter\n";
    std::ofstream(path_, std::ios::binary) << film;
    const std::string replayed = path_ + ".replayed";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        keep_out_of_home();
        ::execl(WARPTRAIL_BINARY, WARPTRAIL_BINARY, "--window", "--replay", path_.c_str(), "--mute",
                "--record", replayed.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Past the first key (recorded as it enters): the replay then waits for the far one.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (read_file(replayed).find("\"x\"") == std::string::npos &&
           std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(child, SIGTERM);
    const auto sent = std::chrono::steady_clock::now();
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() - sent < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto took = std::chrono::steady_clock::now() - sent;
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the replay did not end within 5 s of SIGTERM";
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_LT(took, std::chrono::seconds(1));
    std::remove(replayed.c_str());
}

TEST(RecordingKeys, EveryKeyIsWrittenSoTheScriptReadsItBack) {
    const std::vector<Key> keys = {{0, 72}, {13, 28}, {'a', 30}, {'"', 40}, {'\\', 43},
                                   {0, 90}, {1, 48},  {130, 0},  {27, 1},   {0, 117}};
    std::string text;
    std::int64_t at_ns = 0;
    for (const Key k : keys) text += script_ms(at_ns += 1'234'567) + " " + script_key(k) + "\n";
    auto parsed = parse_script(text);
    ASSERT_TRUE(std::holds_alternative<std::vector<ScriptEvent>>(parsed)) << text;
    const auto& events = std::get<std::vector<ScriptEvent>>(parsed);
    ASSERT_EQ(events.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(events[i].at_ns, 1'234'567 * static_cast<std::int64_t>(i + 1));
        // What the game sees: the character, or the scan code of an extended key.
        EXPECT_EQ(events[i].key.ch, keys[i].ch) << text;
        if (keys[i].ch == 0) {
            EXPECT_EQ(events[i].key.scan, keys[i].scan) << text;
        }
    }
}

}  // namespace
}  // namespace warptrail
