// SPDX-License-Identifier: MIT
// Scripted events that fall inside a wait happen at their own time, as key presses do on the PC: a
// Ctrl-Break during a tone wait ends the program then, with the speaker silenced at once.
#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <string>
#include <vector>

#include "backends/headless/headless_host.h"
#include "pc/stop_signal.h"
#include "scripted_pc.h"

namespace warptrail {
namespace {

using testing::end_of;
using testing::ScriptedPc;

constexpr std::int64_t kMs = 1'000'000;

struct BreakCase {
    const char* name;
    friend void PrintTo(const BreakCase& c, std::ostream* out) { *out << c.name; }
    const char* script;
    void (*body)(Pc& pc);
    std::vector<std::string> trace;
    std::int64_t break_ns = 100 * kMs;
};

class BreakInsideAWait : public ::testing::TestWithParam<BreakCase> {};

TEST_P(BreakInsideAWait, EndsTheRunAtItsTimeWithTheSpeakerSilencedThen) {
    ScriptedPc run(GetParam().script);
    const ProgramEnd end = end_of([&] { GetParam().body(run.pc); });
    EXPECT_EQ(end.reason, EndReason::Break);
    run.host.finish(end);
    EXPECT_EQ(run.host.trace(), GetParam().trace);
    EXPECT_EQ(run.host.now_ns(), GetParam().break_ns);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BreakInsideAWait,
    ::testing::Values(
        // Foreground: the second tone waits a second for the first; the break comes a tenth of the way.
        BreakCase{"ForegroundToneWait",
                  "100 CtrlBreak\n",
                  [](Pc& pc) {
                      pc.play_tone(1000, 18.2f);
                      pc.play_tone(500, 18.2f);
                  },
                  {"0 tone 1000 582", "100000000 silence", "100000000 end break"}},
        // Background: the 258th call waits for room in the full queue of 2-tick tones.
        BreakCase{"FullBackgroundQueue", "100 CtrlBreak\n",
                  [](Pc& pc) {
                      pc.play_melody("MB");
                      for (int i = 0; i < 300; ++i) pc.play_tone(30000, 2.0f);
                  },
                  [] {
                      std::vector<std::string> trace;
                      for (int i = 0; i < 257; ++i) {
                          trace.push_back(std::to_string(i * 64 * kFastTickNs) + " tone 30000 64");
                      }
                      trace.push_back("100000000 silence");
                      trace.push_back("100000000 end break");
                      return trace;
                  }()},
        // The line editor refuses F1 with two warning tones of a tick each; the break falls between them.
        BreakCase{"BetweenTheLineEditorsWarningTones",
                  "0 F1\n30 CtrlBreak\n",
                  [](Pc& pc) {
                      pc.set_graphics_mode();
                      pc.input_number("? ");
                  },
                  {"0 key F1", "0 tone 1000 32", "30000000 silence", "30000000 end break"},
                  30 * kMs}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// SIGINT or SIGTERM: the handler only notes the request; the next operation ends the run the usual way.
TEST(StopSignal, EndsTheRunAsTheNextOperationBegins) {
    ScriptedPc run("");
    run.pc.delay_count();
    set_stop_signal(SIGTERM);
    const ProgramEnd end = end_of([&] { run.pc.delay_count(); });
    set_stop_signal(0);
    EXPECT_EQ(end.reason, EndReason::Signal);
    run.host.finish(end);
    EXPECT_EQ(run.host.trace().back(), "1000000 end signal");
}

}  // namespace
}  // namespace warptrail
