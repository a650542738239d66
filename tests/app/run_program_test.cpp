// SPDX-License-Identifier: MIT
#include "runner/run_program.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "backends/headless/headless_host.h"
#include "game/game.h"
#include "pc/host_relay.h"
#include "pc/pc.h"
#include "pc/picture.h"
#include "pc/stop_signal.h"

namespace warptrail {
namespace {

// The headless backend, with a note of the order things happen in.
class OrderTap final : public HostRelay {
  public:
    // Both references are kept, so the inner host and the list must outlive the tap.
    OrderTap(Host& inner, std::vector<std::string>& order) : HostRelay(inner), order_(order) {}
    void connect(InputSink& input, const Screen& screen) override {
        // The note is made before the call is passed on, so anything noted during the inner
        // connect comes after it.
        order_.push_back("connect");
        HostRelay::connect(input, screen);
    }
    void finish(const ProgramEnd& end) override {
        order_.push_back(std::string("finish ") + to_string(end.reason));
        HostRelay::finish(end);
    }

  private:
    // Shared with the test, whose hooks add to the same list. Calls to the host and calls to the
    // hooks therefore end up in one sequence.
    std::vector<std::string>& order_;
};

std::vector<ScriptEvent> script_of(const std::string& text) {
    auto parsed = parse_script(text);
    // A script with an error is reported with its message first; the get below then throws,
    // because the variant holds no events. The test cannot go on with an empty script by mistake.
    if (const auto* error = std::get_if<ScriptError>(&parsed)) ADD_FAILURE() << error->message;
    return std::get<std::vector<ScriptEvent>>(std::move(parsed));
}

struct EndCase {
    const char* name;
    const char* script;
    EndReason reason;
    int status;
    // What stderr must begin with. For a run with status 0 the test also demands that nothing at
    // all is printed.
    const char* stderr_text;
};

// clang-format off
const EndCase kEnds[] = {
    {"keys run out", "", EndReason::Script, 0, ""},
    {"n to play again", "500 Space\n1000 \"3\" Enter\n1500 \"8\" Enter\n2000 \"1\" Enter\n4000 Right\n"
                        "5500 Down\n7000 Left\n60000 \"abc\" Enter\n80000 \"n\"\n", EndReason::Normal, 0, ""},
    {"Ctrl-Break in the line editor", "500 Space\n1000 CtrlBreak\n", EndReason::Break, 1, "*Break*\n"},
};
// clang-format on

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class RunProgram : public testing::TestWithParam<EndCase> {};

TEST_P(RunProgram, EndsWithTheStatusAndMessageOfHowTheRunEnded) {
    const EndCase& c = GetParam();
    HeadlessHost headless(HeadlessConfig{}, script_of(c.script));
    std::vector<std::string> order;
    OrderTap host(headless, order);
    // No case expects Stop, so if the ended hook is never called the check of the reason fails and
    // shows "never told".
    ProgramEnd seen_end{EndReason::Stop, "never told"};
    // The rows are copied inside the hook, because the PC is handed only to the hook and is not
    // available once run_program has returned.
    std::array<std::string, 25> rows_at_end;

    RunHooks hooks;
    hooks.started = [&](const Game& game) {
        order.push_back("started");
        EXPECT_EQ(game.state().score, 0.0f);
    };
    hooks.ended = [&](const Pc& pc, const ProgramEnd& end) {
        order.push_back("ended");
        seen_end = end;
        rows_at_end = text_rows(pc.screen());
    };
    testing::internal::CaptureStderr();
    const int status = run_program(host, hooks);
    const std::string printed = testing::internal::GetCapturedStderr();

    EXPECT_EQ(status, c.status);
    EXPECT_EQ(seen_end.reason, c.reason) << seen_end.message;
    // For Ctrl-Break only the first eight characters, "*Break*" and the line end, are compared. An
    // empty expectation matches any text, which is why the next check is needed for status 0.
    EXPECT_EQ(printed.substr(0, std::string(c.stderr_text).size()), c.stderr_text);
    if (c.status == 0) {
        EXPECT_EQ(printed, "");
    }
    // The message on stderr is the one the PC left on its screen.
    if (!seen_end.message.empty()) {
        // The message may be on any row. An empty message is skipped above, since it would be
        // found in every row.
        bool on_screen = false;
        for (const std::string& row : rows_at_end)
            on_screen |= row.find(seen_end.message) != std::string::npos;
        EXPECT_TRUE(on_screen) << seen_end.message;
    }
    EXPECT_EQ(order, (std::vector<std::string>{"connect", "started", "ended",
                                               std::string("finish ") + to_string(c.reason)}));
}

// Test names may hold only letters, digits and underscores, so "n to play again" becomes
// "n_to_play_again". The cast is needed because isalnum is undefined for negative characters.
INSTANTIATE_TEST_SUITE_P(Ends, RunProgram, testing::ValuesIn(kEnds), [](const auto& case_info) {
    std::string name;
    for (const char* p = case_info.param.name; *p != '\0'; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

// The game refuses every bad answer, so a fatal error comes from the PC's side: here, the host.
class FailingHost final : public HostRelay {
  public:
    using HostRelay::HostRelay;
    // The first four operations pass through, and the fifth throws before the inner host hears of
    // it. run_program has to catch this ProgramEnd and turn it into a message and a status.
    void begin_operation() override {
        if (++operations_ == 5)
            throw ProgramEnd{EndReason::Fatal, "Illegal function call at address 0001:0002"};
        HostRelay::begin_operation();
    }

  private:
    int operations_ = 0;
};

TEST(RunProgramFatal, ReportsTheMessageAndFinishesTheHost) {
    HeadlessHost headless(HeadlessConfig{}, script_of("500 Space\n"));
    std::vector<std::string> order;
    OrderTap tap(headless, order);
    // The failing host is outermost, so the tap beneath it still sees connect and finish. The
    // finish note proves that the host is told of the end even after an exception.
    FailingHost host(tap);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_program(host), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Illegal function call at address 0001:0002\n");
    EXPECT_EQ(order, (std::vector<std::string>{"connect", "finish fatal"}));
}

TEST(RunProgramQuietly, LeavesStderrAloneWhenAsked) {
    HeadlessHost host(HeadlessConfig{}, script_of("500 Space\n1000 CtrlBreak\n"));
    RunHooks hooks;
    // The same keys print "*Break*" when reporting is on. Only the message is suppressed; the
    // status stays 1.
    hooks.report_end = false;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_program(host, hooks), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ExitStatus, FollowsHowTheRunEndedAndWhetherItsOutputsWereWritten) {
    struct Case {
        EndReason reason;
        bool outputs_ok;
        int status;
    };
    // clang-format off
    const Case cases[] = {
        {EndReason::Normal, true, 0}, {EndReason::Script, true, 0}, {EndReason::Stop, true, 0},
        {EndReason::Fatal, true, 1},  {EndReason::Break, true, 1},
        {EndReason::Normal, false, 3}, {EndReason::Break, false, 3},
        // The replay of a recording that a signal ended: it ends there too, with no signal of its own.
        {EndReason::Signal, true, 0}, {EndReason::Signal, false, 3},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(exit_status(ProgramEnd{c.reason, ""}, c.outputs_ok), c.status) << to_string(c.reason);
    set_stop_signal(15);
    EXPECT_EQ(exit_status(ProgramEnd{EndReason::Signal, ""}, false), 143);
    set_stop_signal(0);
}

// A host that already knows its outputs cannot be written: the run does not start.
class NoOutputs final : public HostRelay {
  public:
    using HostRelay::HostRelay;
    bool outputs_ok() const override { return false; }
    // Not passed on to the inner host: reaching it at all is the failure, because run_program must
    // ask outputs_ok first and return 3.
    void connect(InputSink&, const Screen&) override { ADD_FAILURE() << "the run started"; }
};

TEST(RunProgramWithoutOutputs, DoesNotStart) {
    HeadlessHost headless(HeadlessConfig{}, {});
    NoOutputs host(headless);
    EXPECT_EQ(run_program(host), 3);
}

}  // namespace
}  // namespace warptrail
