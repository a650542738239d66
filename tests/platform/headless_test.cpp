// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "backends/headless/headless_host.h"
#include "pc/host_relay.h"
#include "pc/pc.h"
#include "pc/pc_keys.h"
#include "pc/picture.h"
#include "scripted_pc.h"
#include "tests/param_name.h"
#include "tests/support/scratch_dir.h"

namespace warptrail {
namespace {

using testing::end_of;
using testing::OutputsPc;
using testing::path_of;
using testing::ScriptedPc;

constexpr std::int64_t kMs = 1'000'000;

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A directory of its own for each test's files, removed afterwards.
class HeadlessFiles : public ::testing::Test {
  protected:
    std::string path(const char* name) const { return dir_.file(name); }

  private:
    ScratchDir dir_{"headless_test"};
};

TEST(IdleRule, TwoEmptyReadsInARowJumpToTheNextKey) {
    ScriptedPc run("5000 Up\n");
    EXPECT_EQ(run.pc.read_key(), "");
    EXPECT_EQ(run.host.now_ns(), 0);
    EXPECT_EQ(run.pc.read_key(), "");
    EXPECT_EQ(run.host.now_ns(), 5000 * kMs);
    EXPECT_EQ(run.pc.read_key(), std::string("\0\x48", 2));
}

TEST(IdleRule, OneEmptyReadBetweenOtherOperationsNeverWaits) {
    ScriptedPc run("5000 Up\n");
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(run.pc.read_key(), "");
        run.pc.random_unit();
    }
    EXPECT_EQ(run.host.now_ns(), 0);
}

TEST(IdleRule, RunEndsWhenNoKeyIsLeft) {
    ScriptedPc run("10 \"a\"\n");
    EXPECT_EQ(run.pc.read_key(), "");
    EXPECT_EQ(run.pc.read_key(), "");
    EXPECT_EQ(run.pc.read_key(), "a");
    EXPECT_EQ(run.pc.read_key(), "");
    EXPECT_EQ(end_of([&] { run.pc.read_key(); }).reason, EndReason::Script);
    EXPECT_EQ(run.host.now_ns(), 10 * kMs);
}

TEST(IdleRule, KeysInsideAWaitArriveAtTheirOwnTime) {
    // The key falls inside a count's wait: it enters the buffer then, and is taken by the next read.
    ScriptedPc run("0.5 \"k\"\n");
    run.pc.delay_count();
    EXPECT_EQ(run.pc.keyboard().size(), 1);
    EXPECT_EQ(run.pc.read_key(), "k");
    EXPECT_EQ(run.host.trace().back(), "1000000 key \"k\"");
}

// A backend whose clock moves while the program works, as a real one's does: every operation begins work_ns
// after the one before it ended. On the bare headless clock, which moves only in waits, a count timed from
// "now" instead of from the chain of deadlines would drift unnoticed.
class BusyHost final : public HostRelay {
  public:
    explicit BusyHost(HeadlessHost& inner) : HostRelay(inner), inner_(inner) {}
    void begin_operation() override {
        inner_.wait_until(inner_.now_ns() + work_ns);
        HostRelay::begin_operation();
    }
    std::int64_t work_ns = 0;

  private:
    HeadlessHost& inner_;
};

// Steps of a game: some other operations, then counts; once, halfway, an operation that takes pause_ns.
struct PaceCase {
    const char* name;
    std::int64_t work_ns;  // what every operation takes
    int steps;
    int operations_per_step;
    int counts_per_step;
    std::int64_t pause_ns;
    std::int64_t end_ns;  // where the clock stands after the last count
};

void PrintTo(const PaceCase& c, std::ostream* os) { *os << c.name; }

class CountPace : public ::testing::TestWithParam<PaceCase> {};

TEST_P(CountPace, CountsKeepTheirDeadlinesWhateverTimeTheWorkBetweenThemTakes) {
    const PaceCase& c = GetParam();
    HeadlessConfig config;
    config.count_ns = kMs;
    HeadlessHost headless(config, {});
    BusyHost host(headless);
    Pc pc(host);
    for (int step = 0; step < c.steps; ++step) {
        if (c.pause_ns > 0 && step == c.steps / 2) {
            host.work_ns = c.pause_ns;
            pc.random_unit();
        }
        host.work_ns = c.work_ns;
        for (int i = 0; i < c.operations_per_step; ++i) pc.random_unit();
        for (int i = 0; i < c.counts_per_step; ++i) pc.delay_count();
    }
    EXPECT_EQ(headless.now_ns(), c.end_ns);
}

// Counts of 1 ms. Time spent before the first count of a chain adds to it; after that, work shorter than a
// count is absorbed, and so is a pause shorter than the 50 ms limit, which the counts after it make up by
// not waiting. A longer pause starts a new chain instead of a rush of counts that do not wait.
INSTANTIATE_TEST_SUITE_P(
    Chains, CountPace,
    ::testing::Values(PaceCase{"idle", 0, 1, 0, 5000, 0, 5000 * kMs},
                      PaceCase{"work_before_every_count", 300'000, 1, 0, 5000, 0, 5000 * kMs + 300'000},
                      PaceCase{"steps_of_drawing_and_counts", 100'000, 250, 3, 20, 0, 5000 * kMs + 400'000},
                      PaceCase{"pause_under_the_limit_is_made_up", 0, 2, 0, 50, 40 * kMs, 100 * kMs},
                      PaceCase{"pause_over_the_limit_starts_a_new_chain", 0, 2, 0, 10, 60 * kMs, 80 * kMs}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(StopAt, EndsTheRunAsTheFirstOperationAtOrAfterItBeginsWithoutRunningIt) {
    HeadlessConfig config;
    config.stop_at_ns = 3'000'000;
    ScriptedPc run("", config);
    for (int i = 0; i < 3; ++i) run.pc.delay_count();  // the third ends at 3 ms: the stop time is no later
    EXPECT_EQ(run.host.now_ns(), 3 * kMs);
    EXPECT_EQ(end_of([&] { run.pc.random_unit(); }).reason, EndReason::Stop);
    EXPECT_EQ(run.pc.random().state(), 5u);
}

TEST(StopAt, AWaitPastTheStopTimeEndsTheRunThereWithTheClockStopped) {
    HeadlessConfig config;
    config.stop_at_ns = 2'500'000;
    ScriptedPc run("", config);
    run.pc.delay_count();
    run.pc.delay_count();
    EXPECT_EQ(end_of([&] { run.pc.delay_count(); }).reason, EndReason::Stop);  // the third would end at 3 ms
    EXPECT_EQ(run.host.now_ns(), 2'500'000);
}

// Keys typed in a burst into the line editor each sound its warning tones, all inside one operation: the
// stop time still ends the run as the first of those waits reaches past it, not after the whole burst.
TEST(StopAt, EndsTheRunInsideTheLineEditorsWarnings) {
    HeadlessConfig config;
    config.stop_at_ns = 150 * kMs;
    ScriptedPc run("100 Up Up Up Up Up Up\n", config);
    const ProgramEnd end = end_of([&] { run.pc.input_text("? "); });
    EXPECT_EQ(end.reason, EndReason::Stop);
    EXPECT_EQ(run.host.now_ns(), 150 * kMs);
    run.host.finish(end);
    // The first key's warning is two tones of 54.9 ms: the second waits for the first to end, past the stop.
    std::vector<std::string> keys;
    for (const std::string& line : run.host.trace())
        if (line.find(" key ") != std::string::npos) keys.push_back(line);
    EXPECT_EQ(keys, (std::vector<std::string>{"100000000 key Up"}));
    EXPECT_EQ(run.host.trace().back(), "150000000 end stop");
}

// A format-2 recording's end: the run goes on through everything at that moment and ends at the first look
// at the clock past it, inside a wait too, with the recorded quit or signal, else with stop.
TEST(RecordingEnd, EndsTheRunInsideAWaitWithTheClockAtTheEnd) {
    // The end inside the third count, or at its very deadline: the run then goes on at that moment.
    for (const std::int64_t end_ns : {2'500'000LL, 3'000'000LL}) {
        HeadlessConfig config;
        config.script_end = ScriptEnd{end_ns, EndReason::Quit};
        ScriptedPc run("", config);
        run.pc.delay_count();
        run.pc.delay_count();
        EXPECT_EQ(run.host.quiet_until_ns(), end_ns + 1);
        if (end_ns == 3 * kMs) {
            run.pc.delay_count();
            run.pc.random_unit();  // what the recorded run did at its last moment is replayed
        }
        const ProgramEnd end = end_of([&] { run.pc.delay_count(); });
        EXPECT_EQ(end.reason, EndReason::Quit);
        EXPECT_EQ(run.host.now_ns(), end_ns);
        run.host.finish(end);
        EXPECT_EQ(run.host.trace().back(), std::to_string(end_ns) + " end quit");
    }
}

TEST(RecordingEnd, KeysUsedUpPlayOnToTheEndAndEndWithStop) {
    HeadlessConfig config;
    config.script_end = ScriptEnd{3000 * kMs, EndReason::Normal};
    ScriptedPc run("1000 Up\n", config);
    run.pc.read_key();
    run.pc.read_key();
    EXPECT_EQ(run.pc.read_key(), std::string("\0H", 2));
    run.pc.read_key();
    EXPECT_EQ(end_of([&] { run.pc.read_key(); }).reason, EndReason::Stop);
    EXPECT_EQ(run.host.now_ns(), 3000 * kMs);
    // A stop time before the end comes first.
    config.stop_at_ns = 2000 * kMs;
    ScriptedPc stopped("1000 Up\n", config);
    EXPECT_EQ(end_of([&] {
                  for (;;) stopped.pc.read_key();
              }).reason,
              EndReason::Stop);
    EXPECT_EQ(stopped.host.now_ns(), 2000 * kMs);
}

TEST(StopAt, AnIdleWaitStopsAtTheStopTimeWhenItComesFirst) {
    HeadlessConfig config;
    config.stop_at_ns = 1000 * kMs;
    ScriptedPc run("5000 Up\n", config);
    run.pc.read_key();
    run.pc.read_key();
    EXPECT_EQ(run.host.now_ns(), 1000 * kMs);
    EXPECT_EQ(end_of([&] { run.pc.read_key(); }).reason, EndReason::Stop);
}

TEST(WallClock, RunsFromTheStartTimeAndWrapsAtMidnight) {
    HeadlessConfig config;
    config.clock = WallClock{23, 59, 59, 45};
    ScriptedPc run("", config);
    EXPECT_EQ(run.pc.time_of_day(), "23:59:59");
    for (int i = 0; i < 40; ++i) run.pc.delay_count();  // 23:59:59.49
    EXPECT_EQ(run.pc.time_of_day(), "23:59:59");
    for (int i = 0; i < 10; ++i) run.pc.delay_count();  // 23:59:59.50
    EXPECT_EQ(run.pc.time_of_day(), "00:00:00");
    for (int i = 0; i < 550; ++i) run.pc.delay_count();  // 00:00:00.05 the next day
    const WallClock now = run.host.wall_clock();
    EXPECT_EQ((std::vector<int>{now.hours, now.minutes, now.seconds, now.hundredths}),
              (std::vector<int>{0, 0, 0, 5}));
}

TEST(PcTones, BackgroundQueueFillsThenPacesTheCalls) {
    ScriptedPc run("");
    run.pc.play_melody("MB");
    std::vector<std::int64_t> returned_ns;
    for (int i = 0; i < 300; ++i) {
        run.pc.play_tone(30000, 0.1f);
        returned_ns.push_back(run.host.now_ns());
    }
    EXPECT_EQ(returned_ns[256], 0);
    EXPECT_EQ(returned_ns[257], 3 * kFastTickNs);  // the 258th call: when the first tone ends
    EXPECT_EQ(returned_ns[299], 43 * 3 * kFastTickNs);
    EXPECT_EQ(run.host.trace()[257], std::to_string(257 * 3 * kFastTickNs) + " tone 30000 3");
}

TEST(PcTones, FrequencyBelow37IsAFatalErrorWithItsAddress) {
    ScriptedPc run("");
    const ProgramEnd end = end_of([&] { run.pc.play_tone(36, 1.0f); });
    EXPECT_EQ(end.reason, EndReason::Fatal);
    EXPECT_TRUE(end.message.starts_with("Illegal function call at address ")) << end.message;
}

TEST(PcTones, PendingBreakEndsTheRunAtTheNextTone) {
    ScriptedPc run("0 CtrlBreak\n");
    const ProgramEnd end = end_of([&] { run.pc.play_tone(1000, 1.0f); });
    EXPECT_EQ(end.reason, EndReason::Break);
    EXPECT_EQ(end.message, "*Break*");
}

struct NameCase {
    Key key;
    const char* name;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << "character " << int{c.key.ch} << " scan " << int{c.key.scan};
}

class TraceName : public ::testing::TestWithParam<NameCase> {};

TEST_P(TraceName, IsTheScriptNameElseTheQuotedCharacterElseACode) {
    EXPECT_EQ(script_key(GetParam().key), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Cases, TraceName,
                         ::testing::Values(NameCase{{0, 72}, "Up"}, NameCase{{13, 28}, "Enter"},
                                           NameCase{{13, 0}, "Enter"}, NameCase{{32, 57}, "Space"},
                                           NameCase{{'a', 30}, "\"a\""}, NameCase{{'A', 0}, "\"A\""},
                                           NameCase{{'"', 40}, "\"\\\"\""}, NameCase{{'\\', 43}, "\"\\\\\""},
                                           NameCase{{3, 0}, "CtrlBreak"}, NameCase{{3, 46}, "CtrlC"},
                                           NameCase{{0, 117}, "CtrlEnd"}, NameCase{{0, 90}, "ext 90"},
                                           NameCase{{1, 30}, "chr 1"}, NameCase{{27, 0}, "Esc"},
                                           NameCase{{127, 0}, "chr 127"}, NameCase{{200, 0}, "chr 200"}),
                         ParamName{});

// One run that uses every kind of trace line; a second run must give the same bytes.
std::string traced_run(const std::string& trace_path) {
    OutputPaths paths;
    path_of(paths, Output::Trace) = trace_path;
    OutputsPc run("0 \"x\"\n100 CtrlBreak\n", {}, paths);
    const ProgramEnd end = end_of([&] {
        run.pc.play_tone(1000, 0.5f);
        run.pc.play_tone(2000, 0.5f);  // waits for the first
        run.pc.read_key();
        run.pc.play_tone(3000, 0.01f);
        for (int i = 0; i < 3; ++i) run.pc.delay_count();
        run.pc.read_key();
        run.pc.read_key();  // jumps to the break
        run.pc.read_key();
        run.pc.play_melody("MB");
        run.pc.play_tone(30000, 0.1f);
        run.pc.play_tone(32767, 2.0f);
        run.pc.read_key();
        run.pc.read_key();
    });
    run.host->finish(end);
    return read_file(trace_path);
}

TEST_F(HeadlessFiles, TraceRecordsTonesSilencesKeysAndTheEndTheSameEveryRun) {
    const std::string first = traced_run(path("first.txt"));
    EXPECT_EQ(first,
              "0 tone 1000 16\n"
              "27462096 tone 2000 16\n"
              "27462096 key \"x\"\n"
              "27462096 silence\n"
              "100000000 key CtrlBreak\n"
              "100000000 tone 30000 3\n"
              "105149143 tone 32767 64\n"
              "100000000 end script\n");
    EXPECT_EQ(traced_run(path("second.txt")), first);
}

TEST_F(HeadlessFiles, WriteFailuresAreReportedWithoutControlBytes) {
    OutputPaths paths;
    path_of(paths, Output::Trace) = path("no-such-dir/tr\x1b[2Jace.txt");
    ::testing::internal::CaptureStderr();
    OutputsPc run("", {}, paths);
    run.host->finish(ProgramEnd{EndReason::Normal, ""});
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot write the trace"), std::string::npos) << err;
    EXPECT_NE(err.find("tr\\x1B[2Jace.txt"), std::string::npos) << err;
    EXPECT_EQ(err.find('\x1b'), std::string::npos);
}

TEST_F(HeadlessFiles, EndOfRunWritesTheTextRowsAskedFor) {
    OutputPaths paths;
    const std::string text = path_of(paths, Output::Text) = path("screen.txt");
    OutputsPc run("", {}, paths);
    run.host->finish(ProgramEnd{EndReason::Normal, ""});
    std::string expected;
    for (const std::string& row : text_rows(run.pc.screen())) expected += row + "\n";
    EXPECT_EQ(read_file(text), expected);
}

// The line editor answering an input_number prompt from the script: a refused line, then a good one.
TEST(HeadlessRun, TypesIntoAnInputNumberPrompt) {
    ScriptedPc run("500 \"4x\" Enter\n+1000 \"42\" Enter\n");
    float answer = 0.0f;
    try {
        answer = run.pc.input_number("Skill? ");
    } catch (const ProgramEnd& end) {
        FAIL() << "run ended: " << to_string(end.reason);
    }
    EXPECT_EQ(answer, 42.0f);
    EXPECT_EQ(run.host.now_ns(), 1500 * kMs);
    EXPECT_EQ(run.host.trace(), (std::vector<std::string>{"500000000 key \"4\"", "500000000 key \"x\"",
                                                          "500000000 key Enter", "1500000000 key \"4\"",
                                                          "1500000000 key \"2\"", "1500000000 key Enter"}));
    const auto rows = text_rows(run.pc.screen());
    EXPECT_EQ(rows[0], "Skill? 4x");
    EXPECT_EQ(rows[1], "?Redo from start");
    EXPECT_EQ(rows[2], "Skill? 42");
    EXPECT_EQ(rows[3], "");
}

}  // namespace
}  // namespace warptrail
