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

#include <filesystem>
#include <fstream>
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

class ProcessVerifierTest : public ::testing::Test {
  protected:
    // A stub verifier: `body` run by /bin/sh.
    std::string stub(const std::string& name, const std::string& body) {
        std::string path = scratch_.file(name);
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
        return path;
    }

    VerifierLimits limits() const {
        VerifierLimits limits;
        limits.cpu_seconds = 3;
        limits.memory_mb = 256;
        limits.max_minutes = 30;
        limits.wall = std::chrono::milliseconds(10'000);
        return limits;
    }

    ScratchDir scratch_{"verifier"};
};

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

TEST_F(ProcessVerifierTest, AProgramThatIsNotThereFails) {
    VerifyOutcome outcome = make_process_verifier(scratch_.file("missing"), limits())->verify("x");
    EXPECT_EQ(outcome.status, VerifyStatus::Failed);
    EXPECT_THAT(outcome.reason, HasSubstr("cannot start"));
}

TEST_F(ProcessVerifierTest, AnEndItCannotSeeProvesNothing) {
    // With SIGCHLD ignored the kernel reaps the child: its status is unknown, so its output is not believed.
    std::string program = stub("verify", std::string("cat >/dev/null\ncat <<'JSON'\n") + kResults + "\nJSON");
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGCHLD, &ignore, &previous);
    VerifyOutcome outcome = make_process_verifier(program, limits())->verify("x");
    ::sigaction(SIGCHLD, &previous, nullptr);
    EXPECT_EQ(outcome.status, VerifyStatus::Failed);
    EXPECT_THAT(outcome.reason, HasSubstr("could not be waited for"));
}

TEST_F(ProcessVerifierTest, GetsNoDescriptorOfTheServer) {
    int leaked = ::open("/dev/null", O_RDONLY);  // without O_CLOEXEC, as a library might open one
    ASSERT_GE(leaked, 3);
    std::string program = stub("verify", "if [ -e /proc/self/fd/" + std::to_string(leaked) +
                                             " ]; then echo open >&2; else echo closed >&2; fi\nexit 2");
    VerifyOutcome outcome = make_process_verifier(program, limits())->verify("x");
    ::close(leaked);
    EXPECT_EQ(outcome.reason, "closed");
}

// The process whose id is in the file is gone, or dead and waiting for its new parent to reap it.
void expect_gone(const std::string& pid_file) {
    std::string child;
    std::ifstream(pid_file) >> child;
    ASSERT_FALSE(child.empty());
    for (int i = 0; i < 100; ++i) {
        std::ifstream stat("/proc/" + child + "/stat");
        std::string line;
        if (!std::getline(stat, line) || line.find(") Z ") != std::string::npos) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the verifier's child " << child << " still runs";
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
    expect_gone(pid_file);
}

TEST_F(ProcessVerifierTest, NothingAVerifierStartedOutlivesIt) {
    std::string pid_file = scratch_.file("child.pid");
    // Its child lets go of every pipe, so the verifier's own end is all the runner sees.
    std::string program = stub("verify", "sleep 1000 </dev/null >/dev/null 2>&1 &\necho $! > " + pid_file +
                                             "\necho refused >&2\nexit 2");
    VerifyOutcome outcome = make_process_verifier(program, limits())->verify("x");
    EXPECT_EQ(outcome.status, VerifyStatus::Refused);
    expect_gone(pid_file);
}

TEST_F(ProcessVerifierTest, ManyVerificationsAtOnceKeepTheirOwnInputAndOutput) {
    std::unique_ptr<Verifier> verifier =
        make_process_verifier(stub("verify", "head -c 100 >&2; exit 2"), limits());
    std::vector<std::string> reasons(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < reasons.size(); ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < 5; ++round) {
                std::string mine = "recording " + std::to_string(i);
                std::string reason = verifier->verify(mine).reason;
                if (reason != mine) reasons[i] = reason;
            }
        });
    for (auto& thread : threads) thread.join();
    for (const std::string& reason : reasons) EXPECT_EQ(reason, "");
}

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
#endif

}  // namespace
}  // namespace warptrail::server
