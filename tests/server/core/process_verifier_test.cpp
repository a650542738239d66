// SPDX-License-Identifier: MIT
// The verifier process runner, with stub verifier programs written by each test (shell scripts: one that
// crashes, one that hangs, one printing junk or far too much), and with the real warptrail-verify where this
// build makes it.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "server/core/verifier.h"
#include "support/program.h"
#include "support/scratch_dir.h"

namespace warptrail::server {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A results document as warptrail-verify prints it.
constexpr const char* kResults =
    R"({"version": 1, "rounds": [{"start_ms": 4520, "crash_ms": 15870, "skill": 3, "background": 1,
    "palette": 0, "score": 140, "targets": 3, "steps": 412, "new_best": true, "initials": "ABC"}],
    "end": "stop", "message": null, "recording": {"format": 2, "clock": "10:00:00.00", "count_us": 1000,
    "end_ms": 61234, "canonical": "# warptrail recording: --format 2\n"}})";

// Each test writes its own stub into a fresh scratch folder, builds a runner on it with limits(),
// and judges the outcome it returns. The stubs keep to the verifier's side of the bargain: the
// recording on standard input, results on standard output, words on standard error, and exit
// status 2 for a refusal.
class ProcessVerifierTest : public ::testing::Test {
  protected:
    // A stub verifier: `body` run by /bin/sh.
    std::string stub(const std::string& name, const std::string& body) {
        // Using a name again overwrites the earlier script, which the table of endings relies on:
        // it runs every row from one file.
        std::string path = scratch_.file(name);
        // The stream is a temporary, so the script is flushed and closed at the end of this
        // statement. Linux refuses to execute a file that is still open for writing.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
        return path;
    }

    // The CPU, memory and minutes values appear word for word in the argument row of the table
    // below, so a change here must be made there too. Tests that need a tighter bound alter their
    // own copy.
    VerifierLimits limits() const {
        VerifierLimits limits;
        limits.cpu_seconds = 3;
        limits.memory_mb = 256;
        limits.max_minutes = 30;
        // Well above the CPU limit, so that a slow machine does not cut off stubs that end by
        // themselves.
        limits.wall = std::chrono::milliseconds(10'000);
        return limits;
    }

    ScratchDir scratch_{"verifier"};
};

// The stub swallows its input, burns CPU in a shell loop and prints kResults from a here-document,
// whose quoted delimiter stops the shell from expanding anything inside. The expected values
// therefore come from kResults, not from the recording passed in.
TEST_F(ProcessVerifierTest, ReadsTheResultsOfAReplayAndItsCpuTime) {
    // Some CPU spent first, so the time measured is not nothing.
    std::string program =
        stub("verify", std::string("cat >/dev/null\ni=0\nwhile [ $i -lt 150000 ]; do i=$((i+1)); "
                                   "done\ncat <<'JSON'\n") +
                           kResults + "\nJSON");
    VerifyOutcome outcome =
        make_process_verifier(program, limits())->verify("# warptrail recording: --format 2\n");
    ASSERT_EQ(outcome.status, VerifyStatus::Verified) << outcome.reason;
    ASSERT_EQ(outcome.game.rounds.size(), 1u);
    EXPECT_EQ(outcome.game.rounds[0].score, 140.0f);
    EXPECT_EQ(outcome.game.canonical, "# warptrail recording: --format 2\n");
    // The two bounds also catch a wrong unit: 0.2 s reported as 200 would break the upper one.
    EXPECT_GT(outcome.cpu_seconds, 0.02);
    EXPECT_LT(outcome.cpu_seconds, 10.0);
}

TEST_F(ProcessVerifierTest, AnswersEveryWayAVerifierCanEnd) {
    struct Case final {
        const char* name;
        std::string body;
        std::string input;
        VerifyStatus status;
        std::string reason;  // the reason holds this
    };
    const Case cases[] = {
        {"its arguments", R"(echo "$@" >&2; exit 2)", "x", VerifyStatus::Refused,
         "--cpu-seconds 3 --memory-mb 256 --max-minutes 30 -"},
        {"the whole recording on its input", "wc -c >&2; exit 2", std::string(2u << 20, 'k'),
         VerifyStatus::Refused, "2097152"},
        {"the first line said, without control bytes", R"(printf 'bad\033[31m\001 line\nmore\n' >&2; exit 2)",
         "x", VerifyStatus::Refused, "bad[31m line"},
        {"no environment",
         R"(echo "home=${HOME:-none} user=${USER:-none} secret=${WARPTRAIL_SECRET:-none}" >&2
                              exit 2)",
         "x", VerifyStatus::Refused, "home=none user=none secret=none"},
        {"a refusal without a word", "exit 2", "x", VerifyStatus::Refused, "not a recording"},
        {"a crash", "kill -SEGV $$", "x", VerifyStatus::Failed, "the verifier killed by SIGSEGV"},
        {"its CPU time used up", "kill -XCPU $$", "x", VerifyStatus::Failed,
         "ran out of its 3 s of CPU time"},
        {"junk printed", "echo 'Segmentation fault'", "x", VerifyStatus::Failed, "not JSON"},
        {"another document", R"(echo '{"version": 1, "rounds": []}')", "x", VerifyStatus::Failed,
         "\"end\" is missing"},
        {"100 MB printed", "exec head -c 100000000 /dev/zero", "x", VerifyStatus::Failed,
         "printed more than 4194304 bytes"},
        {"printing without end", "exec yes", "x", VerifyStatus::Failed, "printed more than 4194304 bytes"},
        {"another status", "echo boom >&2; exit 3", "x", VerifyStatus::Failed, "exited with status 3: boom"},
    };
    ::setenv("WARPTRAIL_SECRET", "kept in the server", 1);
    for (const Case& c : cases) {
        VerifyOutcome outcome = make_process_verifier(stub("verify", c.body), limits())->verify(c.input);
        EXPECT_EQ(outcome.status, c.status) << c.name << ": " << outcome.reason;
        EXPECT_THAT(outcome.reason, HasSubstr(c.reason)) << c.name;
    }
    ::unsetenv("WARPTRAIL_SECRET");
}

// No stub is written under this name, so the start itself fails, and that has to arrive as an
// outcome rather than as an exception.
TEST_F(ProcessVerifierTest, AProgramThatIsNotThereFails) {
    VerifyOutcome outcome = make_process_verifier(scratch_.file("missing"), limits())->verify("x");
    EXPECT_EQ(outcome.status, VerifyStatus::Failed);
    EXPECT_THAT(outcome.reason, HasSubstr("cannot start"));
}

TEST_F(ProcessVerifierTest, AnEndItCannotSeeProvesNothing) {
    // With SIGCHLD ignored the kernel reaps the child: its status is unknown, so its output is not believed.
    std::string program = stub("verify", std::string("cat >/dev/null\ncat <<'JSON'\n") + kResults + "\nJSON");
    // The struct keyword is needed because sigaction is also a function. A signal's disposition
    // belongs to the whole process, so the previous one is put back before the checks; otherwise
    // later tests in this process would lose their children's statuses too.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGCHLD, &ignore, &previous);
    // The stub prints a valid document and exits with 0, so only the unknown status can turn this
    // into a failure.
    VerifyOutcome outcome = make_process_verifier(program, limits())->verify("x");
    ::sigaction(SIGCHLD, &previous, nullptr);
    EXPECT_EQ(outcome.status, VerifyStatus::Failed);
    EXPECT_THAT(outcome.reason, HasSubstr("could not be waited for"));
}

TEST_F(ProcessVerifierTest, GetsNoDescriptorOfTheServer) {
    int leaked = ::open("/dev/null", O_RDONLY);  // without O_CLOEXEC, as a library might open one
    // Descriptors 0 to 2 are the child's own standard streams, so finding one of those open would
    // prove nothing.
    ASSERT_GE(leaked, 3);
    // /proc/self/fd lists the descriptors of the process that looks, here the child. The -e test
    // follows the entry to /dev/null, which exists, so it is true just when the descriptor was
    // inherited.
    std::string program = stub("verify", "if [ -e /proc/self/fd/" + std::to_string(leaked) +
                                             " ]; then echo open >&2; else echo closed >&2; fi\nexit 2");
    VerifyOutcome outcome = make_process_verifier(program, limits())->verify("x");
    ::close(leaked);
    EXPECT_EQ(outcome.reason, "closed");
}

// The process is gone, or dead and waiting for its new parent to reap it.
void expect_gone(const std::string& child) {
    ASSERT_FALSE(child.empty());
    for (int i = 0; i < 100; ++i) {
        std::ifstream stat("/proc/" + child + "/stat");
        std::string line;
        if (!std::getline(stat, line) || line.find(") Z ") != std::string::npos) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the verifier's child " << child << " still runs";
}

// The same, of the process whose id is in the file.
void expect_gone_by_file(const std::string& pid_file) {
    std::string child;
    std::ifstream(pid_file) >> child;
    expect_gone(child);
}

TEST_F(ProcessVerifierTest, AHangingReplayIsKilledWithAllItStarted) {
    std::string pid_file = scratch_.file("child.pid");
    std::string program = stub("verify", "sleep 1000 &\necho $! > " + pid_file + "\nwait");
    VerifierLimits bounded = limits();
    bounded.wall = std::chrono::milliseconds(300);
    auto started = std::chrono::steady_clock::now();
    VerifyOutcome outcome = make_process_verifier(program, bounded)->verify("x");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(outcome.status, VerifyStatus::Failed);
    EXPECT_THAT(outcome.reason, HasSubstr("still running after 300 ms"));
    expect_gone_by_file(pid_file);
}

TEST_F(ProcessVerifierTest, NothingAVerifierStartedOutlivesIt) {
    std::string pid_file = scratch_.file("child.pid");
    // Its child lets go of every pipe, so the verifier's own end is all the runner sees.
    std::string program = stub("verify", "sleep 1000 </dev/null >/dev/null 2>&1 &\necho $! > " + pid_file +
                                             "\necho refused >&2\nexit 2");
    VerifyOutcome outcome = make_process_verifier(program, limits())->verify("x");
    EXPECT_EQ(outcome.status, VerifyStatus::Refused);
    expect_gone_by_file(pid_file);
}

// The stub echoes its input as the reason, so each thread must get its own text back. "recording
// 3" is 11 bytes, fewer than the 100 asked for, so head stops only at end of input; a copy of the
// pipe's write end inherited by another child would hold it up.
TEST_F(ProcessVerifierTest, ManyVerificationsAtOnceKeepTheirOwnInputAndOutput) {
    std::unique_ptr<Verifier> verifier =
        make_process_verifier(stub("verify", "head -c 100 >&2; exit 2"), limits());
    // One slot for each thread, and the vector is not resized while they run, so no lock is
    // needed.
    std::vector<std::string> reasons(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < reasons.size(); ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < 5; ++round) {
                std::string mine = "recording " + std::to_string(i);
                std::string reason = verifier->verify(mine).reason;
                // Only a mismatch is kept, the latest one winning, and it is checked on the main
                // thread after the join.
                if (reason != mine) reasons[i] = reason;
            }
        });
    for (auto& thread : threads) thread.join();
    for (const std::string& reason : reasons) EXPECT_EQ(reason, "");
}

// The stub prints its picture only when --gif is among its arguments, so the first call checks the
// command line too. The later calls each break one thing: the 14 bytes of "GIF89a picture" exceed
// a bound of 10, "hello" does not begin like a GIF, and the last stub dies by a signal.
TEST_F(ProcessVerifierTest, AnimateReturnsTheGifWithinItsBounds) {
    std::string program = stub("verify", R"(cat >/dev/null
case "$*" in *--gif*) printf 'GIF89a picture';; *) exit 9;; esac)");
    std::string reason;
    EXPECT_EQ(make_process_verifier(program, limits())->animate("x", reason), "GIF89a picture") << reason;
    VerifierLimits small = limits();
    small.max_gif_bytes = 10;
    EXPECT_FALSE(make_process_verifier(program, small)->animate("x", reason));
    EXPECT_THAT(reason, HasSubstr("printed more than 10 bytes"));
    EXPECT_FALSE(make_process_verifier(stub("text", "echo hello"), limits())->animate("x", reason));
    EXPECT_THAT(reason, HasSubstr("not a GIF"));
    EXPECT_FALSE(make_process_verifier(stub("crash", "kill -ABRT $$"), limits())->animate("x", reason));
    EXPECT_THAT(reason, HasSubstr("SIGABRT"));
}

#ifdef WARPTRAIL_VERIFY
// A recording as the game writes it: the short example game's keys after the recording header.
std::string recording(const std::string& extra_comment = "") {
    std::ifstream example(source_file("docs/examples/short-game.txt"));
    std::stringstream keys;
    keys << example.rdbuf();
    // The extra comment goes between the header and the keys, so the header stays the first line.
    return "# warptrail recording: --format 2 --clock 10:00:00.00 --count-us 1000\n" + extra_comment +
           keys.str() + "# warptrail end: 90000 normal\n";
}

TEST(RealVerifier, ProvesARecordingAndWritesItCanonically) {
    std::unique_ptr<Verifier> verifier = make_process_verifier(WARPTRAIL_VERIFY, VerifierLimits{});
    VerifyOutcome outcome = verifier->verify(recording());
    ASSERT_EQ(outcome.status, VerifyStatus::Verified) << outcome.reason;
    ASSERT_FALSE(outcome.game.rounds.empty());
    EXPECT_TRUE(outcome.game.rounds[0].crash_ms);
    EXPECT_GT(outcome.game.rounds[0].score, 0.0f);
    EXPECT_EQ(outcome.game.rounds[0].initials, "abc");  // typed at the new best
    EXPECT_EQ(outcome.game.count_us, 1000);
    EXPECT_THAT(outcome.game.canonical, StartsWith("# warptrail recording:"));
    // Other comments, the same game: the same canonical text.
    VerifyOutcome again = verifier->verify(recording("# played on a Tuesday\n\n"));
    ASSERT_EQ(again.status, VerifyStatus::Verified) << again.reason;
    EXPECT_EQ(again.game.canonical, outcome.game.canonical);
    std::string reason;
    // Animating the canonical text instead of the original recording also shows that the verifier
    // accepts its own output.
    std::optional<std::string> gif = verifier->animate(outcome.game.canonical, reason);
    ASSERT_TRUE(gif) << reason;
    EXPECT_THAT(*gif, StartsWith("GIF89a"));
}

TEST(RealVerifier, RefusesWhatIsNotARecording) {
    std::unique_ptr<Verifier> verifier = make_process_verifier(WARPTRAIL_VERIFY, VerifierLimits{});
    VerifyOutcome script = verifier->verify("500 Space\n");
    EXPECT_EQ(script.status, VerifyStatus::Refused);
    EXPECT_THAT(script.reason, HasSubstr("not a recording"));
    VerifyOutcome newer = verifier->verify("# warptrail recording: --format 3\n500 Space\n");
    EXPECT_EQ(newer.status, VerifyStatus::Refused);
    EXPECT_THAT(newer.reason, HasSubstr("format 3"));
    // A player reads where in the recording, not the verifier's name nor its input's label.
    VerifyOutcome syntax = verifier->verify("# warptrail recording: --format 2\n500 Space\n600 NoSuchKey\n");
    EXPECT_EQ(syntax.status, VerifyStatus::Refused);
    EXPECT_THAT(syntax.reason, StartsWith("line 3, column "));
    for (const VerifyOutcome* each : {&script, &newer, &syntax}) {
        EXPECT_THAT(each->reason, Not(HasSubstr("warptrail-verify")));
        EXPECT_THAT(each->reason, Not(HasSubstr("<stdin>")));
    }
}

// The forking form answers every recording as a process per game does: the same outcome, reason, game and
// picture, byte for byte.
TEST(ForkingVerifier, AnswersAsAProcessPerGameDoes) {
    const std::string game = recording();
    const std::string header = "# warptrail recording: --format 2 --clock 10:00:00.00 --count-us 1000\n";
    const std::string recordings[] = {
        game,
        recording("# played on a Tuesday\n\n"),
        header + "# warptrail end: 0 quit\n",                  // nothing played
        header + "5000 Space\n# warptrail end: 12000 quit\n",  // cut before a round ended
        "# warptrail recording: --format 1 --clock 23:59:59.90\n" + game.substr(header.size()),
        "500 Space\n",                                     // a script, not a recording
        "# warptrail recording: --format 3\n500 Space\n",  // a newer format
        header + "500 Space\n600 NoSuchKey\n",             // a syntax error
        header + "# warptrail end: 10800001 quit\n",       // longer than the minutes replayed
        "",
        std::string(100'000, 'k'),
    };
    ForkingVerifier forking = make_forking_verifier(WARPTRAIL_VERIFY, VerifierLimits{});
    const int parent = forking.parent_pid();
    ASSERT_GT(parent, 0) << "the real verifier serves";
    const std::unique_ptr<Verifier> process = make_process_verifier(WARPTRAIL_VERIFY, VerifierLimits{});
    for (const std::string& text : recordings) {
        SCOPED_TRACE(text.substr(0, 80));
        const VerifyOutcome forked = forking.verifier->verify(text);
        const VerifyOutcome own = process->verify(text);
        EXPECT_EQ(forked.status, own.status);
        EXPECT_EQ(forked.reason, own.reason);
        EXPECT_EQ(forked.game.canonical, own.game.canonical);
        EXPECT_EQ(forked.game.end, own.game.end);
        EXPECT_EQ(forked.game.end_ms, own.game.end_ms);
        EXPECT_EQ(forked.game.format, own.game.format);
        ASSERT_EQ(forked.game.rounds.size(), own.game.rounds.size());
        for (std::size_t i = 0; i < own.game.rounds.size(); ++i) {
            EXPECT_EQ(forked.game.rounds[i].score, own.game.rounds[i].score);
            EXPECT_EQ(forked.game.rounds[i].crash_ms, own.game.rounds[i].crash_ms);
            EXPECT_EQ(forked.game.rounds[i].steps, own.game.rounds[i].steps);
            EXPECT_EQ(forked.game.rounds[i].initials, own.game.rounds[i].initials);
        }
        EXPECT_GT(forked.cpu_seconds, 0.0);
    }
    EXPECT_EQ(forking.parent_pid(), parent) << "every answer came from the one parent";
    std::string forked_reason, own_reason;
    const std::optional<std::string> forked_gif = forking.verifier->animate(game, forked_reason);
    const std::optional<std::string> own_gif = process->animate(game, own_reason);
    ASSERT_TRUE(forked_gif) << forked_reason;
    EXPECT_EQ(forked_gif, own_gif);
}

// The first child the process has now, waited for (each job's child appears as it is forked); -1 if none
// came within the time a test may take.
int first_child(int parent) {
    const std::string path =
        "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        int child = -1;
        if (std::ifstream(path) >> child) return child;
        std::this_thread::yield();
    }
    return -1;
}

class ForkingVerifierFaults : public ::testing::Test {
  protected:
    struct Ran final {
        int parent = -1;        // the serving parent at the start
        int parent_after = -1;  // and at the end
        int child = -1;         // the child making the picture
        std::optional<std::string> picture;
        std::string reason;
        std::vector<VerifyOutcome> others{6};
        std::vector<std::string> log;
    };

    // `fault` done to a picture of the example game being made (its child, its parent), then verifications
    // of the game on other threads, the picture still being made or not.
    Ran fault_during_picture(VerifierLimits limits, const std::function<void(int child, int parent)>& fault) {
        Ran ran;
        std::mutex log_mutex;
        ForkingVerifier forking =
            make_forking_verifier(WARPTRAIL_VERIFY, limits, [&](const std::string& line) {
                std::lock_guard lock(log_mutex);
                ran.log.push_back(line);
            });
        ran.parent = forking.parent_pid();
        if (ran.parent <= 0) return ran;
        const std::string game = recording();
        std::thread picturing([&] { ran.picture = forking.verifier->animate(game, ran.reason); });
        ran.child = first_child(ran.parent);
        if (ran.child > 0) fault(ran.child, ran.parent);
        std::vector<std::thread> others;
        for (VerifyOutcome& outcome : ran.others)
            others.emplace_back([&] { outcome = forking.verifier->verify(game); });
        for (std::thread& other : others) other.join();
        picturing.join();
        ran.parent_after = forking.parent_pid();
        return ran;
    }

    static void expect_verified(const Ran& ran) {
        for (const VerifyOutcome& outcome : ran.others) {
            EXPECT_EQ(outcome.status, VerifyStatus::Verified) << outcome.reason;
            EXPECT_THAT(outcome.game.canonical, StartsWith("# warptrail recording:"));
        }
    }

    // The picture fails with `reason`, each other game passes, and the parent serves on.
    void expect_alone(VerifierLimits limits, const std::function<void(int child)>& fault,
                      const std::string& reason) {
        const Ran ran = fault_during_picture(limits, [&](int child, int) { fault(child); });
        ASSERT_GT(ran.parent, 0);
        ASSERT_GT(ran.child, 0);
        EXPECT_FALSE(ran.picture);
        EXPECT_THAT(ran.reason, HasSubstr(reason));
        expect_verified(ran);
        EXPECT_EQ(ran.parent_after, ran.parent) << "the same parent serves on";
        EXPECT_TRUE(ran.log.empty());
    }
};

TEST_F(ForkingVerifierFaults, ACrashedGameFailsAlone) {
    expect_alone(
        VerifierLimits{}, [](int child) { ::kill(child, SIGABRT); }, "killed by SIGABRT");
}

TEST_F(ForkingVerifierFaults, AHungGameIsKilledAlone) {
    VerifierLimits limits;
    limits.gif_wall = std::chrono::milliseconds(1'000);
    expect_alone(
        limits, [](int child) { ::kill(child, SIGSTOP); }, "still running after 1000 ms: killed");
}

TEST_F(ForkingVerifierFaults, AGameThatPrintsTooMuchFailsAlone) {
    VerifierLimits limits;
    limits.max_gif_bytes = 1'000;
    expect_alone(
        limits, [](int) {}, "printed more than 1000 bytes");
}

TEST_F(ForkingVerifierFaults, AGameHoldsOnlyItsStandardThreeDescriptors) {
    int leaked = ::open("/dev/null", O_RDONLY);  // without O_CLOEXEC, as a library might open one
    ASSERT_GE(leaked, 3);
    // What a game may hold: its recording (a memory file) and pipes (its output and error, and the copy of
    // its output the picture writes through, which it makes itself). Anything else (the leaked /dev/null,
    // the parent's sockets and signal descriptor, another game's pipes are pipes too but never below 3
    // before its own copy) is its parent's.
    const auto own = [](const std::string& target) {
        return target.starts_with("/memfd:") || target.starts_with("pipe:[");
    };
    std::vector<std::string> held;
    std::vector<std::string> foreign;
    Ran ran;
    // Soon after its fork the child has closed what it had of its parent: the other jobs' and the server's.
    // The test looks at its descriptors until it has, or until it is gone: a short game may be over before a
    // look on a busy machine finds it, and then the test tries another. A child that keeps a descriptor of
    // its parent never shows only its own, however often it is looked at.
    for (int attempt = 0; attempt < 5 && (held.size() < 3 || !foreign.empty()); ++attempt) {
        held.clear();
        foreign = {"not looked at"};
        ran = fault_during_picture(VerifierLimits{}, [&](int child, int) {
            const std::string folder = "/proc/" + std::to_string(child) + "/fd";
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (std::chrono::steady_clock::now() < give_up) {
                std::error_code error;
                std::vector<std::string> now_held;
                std::vector<std::string> now_foreign;
                bool whole = true;  // no descriptor closed between the listing and its link's reading
                for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
                    std::error_code unread;
                    const std::string target = std::filesystem::read_symlink(entry.path(), unread).string();
                    if (unread) {
                        whole = false;
                        continue;
                    }
                    now_held.push_back(entry.path().filename().string());
                    if (!own(target)) now_foreign.push_back(now_held.back() + " " + target);
                }
                if (error) break;  // the child is gone: what it held last stands
                if (!whole) continue;
                std::sort(now_held.begin(), now_held.end());
                held = std::move(now_held);
                foreign = std::move(now_foreign);
                if (foreign.empty()) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ::close(leaked);
    ASSERT_GT(ran.child, 0);
    EXPECT_THAT(foreign, ::testing::IsEmpty());
    ASSERT_GE(held.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(held.begin(), held.begin() + 3),
              (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_LE(held.size(), 4u) << "the three and the picture's copy of its output at most";
    EXPECT_TRUE(ran.picture) << ran.reason;
    expect_verified(ran);
}

TEST_F(ForkingVerifierFaults, AParentKilledMidRunIsReplacedAndTheGameAnswered) {
    const Ran ran = fault_during_picture(VerifierLimits{}, [](int, int parent) { ::kill(parent, SIGKILL); });
    ASSERT_GT(ran.child, 0);
    ASSERT_TRUE(ran.picture) << ran.reason;
    EXPECT_THAT(*ran.picture, StartsWith("GIF89a"));
    expect_verified(ran);
    EXPECT_GT(ran.parent_after, 0);
    EXPECT_NE(ran.parent_after, ran.parent);
    ASSERT_EQ(ran.log.size(), 1u);
    EXPECT_THAT(ran.log[0], HasSubstr("ended: started again"));
    expect_gone(
        std::to_string(ran.child));  // it went with its parent: nothing of the killed parent's runs on
}
#endif

TEST_F(ProcessVerifierTest, AProgramThatDoesNotServeIsRunOncePerGame) {
    // A verifier from before --serve: it reads its (empty) input, prints a results document and exits.
    std::string program = stub("verify", std::string("cat >/dev/null\ncat <<'JSON'\n") + kResults + "\nJSON");
    std::vector<std::string> log;
    ForkingVerifier forking =
        make_forking_verifier(program, limits(), [&](const std::string& line) { log.push_back(line); });
    EXPECT_EQ(forking.parent_pid(), -1);
    for (int i = 0; i < 2; ++i) {
        VerifyOutcome outcome = forking.verifier->verify("x");
        EXPECT_EQ(outcome.status, VerifyStatus::Verified) << outcome.reason;
    }
    ASSERT_EQ(log.size(), 1u) << "asked once";
    EXPECT_THAT(log[0], HasSubstr("did not answer as a serving verifier: a process per game from now on"));
}

}  // namespace
}  // namespace warptrail::server
