// SPDX-License-Identifier: MIT
#include "backends/realtime/schedule.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace warptrail {
namespace {

using Step = Schedule::Step;
using Kind = Schedule::Step::Kind;

constexpr Step kReturn{};
Step sleep_to(std::int64_t until_ns) { return Step{Kind::Sleep, until_ns, EndReason::Normal}; }
Step end_with(EndReason reason) { return Step{Kind::End, 0, reason}; }

// A schedule standing at `at_ns`: a key seen there and entered (or none when at 0).
Schedule standing_at(std::int64_t at_ns) {
    Schedule schedule;
    if (at_ns > 0) {
        schedule.press(Key{'s', 31}, at_ns);
        schedule.input_look(at_ns);
        schedule.entering();
    }
    return schedule;
}

// One look inside a wait from 1000 to deadline 2000, by what was pressed or asked before it and what the
// clock reads: keys at, before and after the deadline, an end asked at, before and after it.
TEST(Schedule, ALookInsideAWaitTakesKeysAndEndsWhereAReplayDoesToo) {
    constexpr std::int64_t kStart = 1000, kDeadline = 2000;
    struct Case {
        const char* name;
        std::optional<std::int64_t> key_seen_ns;
        std::optional<std::int64_t> end_seen_ns;
        std::int64_t clock_ns;
        Step step;
        std::int64_t now_ns;
    };
    const std::vector<Case> cases = {
        {"nothing, the clock short of the deadline", {}, {}, 1500, sleep_to(kDeadline), kStart},
        {"nothing, the clock at the deadline", {}, {}, kDeadline, kReturn, kDeadline},
        {"nothing, the clock past the deadline", {}, {}, 2500, kReturn, kDeadline},
        {"a key seen inside", 1500, {}, 1500, kReturn, 1500},
        {"a key seen where the schedule stands", kStart, {}, kStart, kReturn, kStart + 1},
        {"a key seen before the wait began", 900, {}, 1200, kReturn, kStart + 1},
        {"a key seen 1 ns before the deadline", kDeadline - 1, {}, kDeadline - 1, kReturn, kDeadline - 1},
        {"a key seen at the deadline", kDeadline, {}, kDeadline, kReturn, kDeadline},
        {"a key seen after the deadline", 2600, {}, 2600, kReturn, kDeadline},
        {"an end seen inside", {}, 1500, 1500, end_with(EndReason::Quit), 1500},
        {"an end seen as the wait began", {}, kStart, kStart, end_with(EndReason::Quit), kStart},
        {"an end seen before the wait began", {}, 900, 1100, end_with(EndReason::Quit), kStart},
        // Never at the deadline: a replay reaching the deadline would go on to the next operation.
        {"an end seen 1 ns before the deadline",
         {},
         kDeadline - 1,
         kDeadline - 1,
         end_with(EndReason::Quit),
         kDeadline - 1},
        {"an end seen at the deadline", {}, kDeadline, kDeadline, end_with(EndReason::Quit), kDeadline - 1},
        {"an end seen 1 ns after the deadline",
         {},
         kDeadline + 1,
         kDeadline + 1,
         end_with(EndReason::Quit),
         kDeadline - 1},
        {"an end and a key: the end", 1500, 1600, 1600, end_with(EndReason::Quit), 1600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Schedule schedule = standing_at(kStart);
        if (c.key_seen_ns) schedule.press(Key{'a', 30}, *c.key_seen_ns);
        if (c.end_seen_ns) schedule.ask_end(EndReason::Quit, *c.end_seen_ns);
        EXPECT_EQ(schedule.wait_look(kDeadline, c.clock_ns), c.step);
        EXPECT_EQ(schedule.now_ns(), c.now_ns);
        const std::vector<ScriptEvent> entered = schedule.entering();
        if (c.key_seen_ns && !c.end_seen_ns) {
            ASSERT_EQ(entered.size(), 1u);
            EXPECT_EQ(entered[0].at_ns, c.now_ns);
        } else {
            EXPECT_TRUE(entered.empty());
        }
    }
}

// The promise behind every end line: a run quit or signalled at any moment of a wait (a count, a tone wait,
// the line editor's warning, an idle wait), exactly at its deadline, 1 ns before or after, ends where the
// replay of its recording ends, in the same wait, so both did the same last operation.
TEST(Schedule, AnEndAtAWaitsDeadlineReplaysToTheSameLastOperation) {
    struct Wait {
        const char* name;
        std::int64_t start_ns;
        std::optional<std::int64_t> deadline_ns;  // none: an idle wait for a key
    };
    const std::vector<Wait> waits = {
        {"a count", 5'000'000, 6'000'000},
        {"a tone wait", 7'359'293'707, 7'361'010'088},
        {"the line editor's warning", 2'000'000'000, 2'000'000'000 + 3 * 1'716'381},
        {"a wait of 1 ns", 4'000, 4'001},
        {"an idle wait", 9'000'000, std::nullopt},
    };
    for (const Wait& wait : waits) {
        const std::int64_t deadline = wait.deadline_ns.value_or(wait.start_ns + 50'000'000);
        for (const std::int64_t off_ns : {-1, 0, 1}) {
            for (const EndReason reason : {EndReason::Quit, EndReason::Signal}) {
                SCOPED_TRACE(std::string(wait.name) + ", off by " + std::to_string(off_ns));
                // The live run: asked to end at the deadline (give or take 1 ns) while in the wait.
                Schedule live = standing_at(wait.start_ns);
                live.ask_end(reason, deadline + off_ns);
                const Step live_step = wait.deadline_ns ? live.wait_look(deadline, deadline + off_ns)
                                                        : live.input_look(deadline + off_ns);
                ASSERT_EQ(live_step, end_with(reason));
                const std::int64_t end_ns = live.now_ns();
                EXPECT_GE(end_ns, wait.start_ns);

                // Its replay, with the end line it wrote: the same wait ends the run, at the same moment,
                // however late the replay's clock looks.
                Schedule film;
                film.replay({ScriptEvent{wait.start_ns, Key{'s', 31}, false}}, ScriptEnd{end_ns, reason});
                ASSERT_EQ(film.wait_look(wait.start_ns + 1, wait.start_ns), kReturn);
                ASSERT_EQ(film.now_ns(), wait.start_ns);
                for (const std::int64_t clock_ns : {deadline - 1, deadline, deadline + 1'000'000}) {
                    Schedule again = film;
                    const Step step =
                        wait.deadline_ns ? again.wait_look(deadline, clock_ns) : again.input_look(clock_ns);
                    if (clock_ns < end_ns) {
                        EXPECT_EQ(step, sleep_to(end_ns));
                        continue;
                    }
                    EXPECT_EQ(step, end_with(reason));
                    EXPECT_EQ(again.now_ns(), end_ns);
                }
            }
        }
    }
}

// An idle wait: a key jumps the schedule to its moment (just after where it stands), a quit ends the run at
// the moment it was seen, not where the schedule stood.
TEST(Schedule, AnIdleWaitJumpsToTheKeyOrToTheQuit) {
    Schedule idle = standing_at(1000);
    EXPECT_EQ(idle.input_look(5'000'000'000), sleep_to(1000));
    idle.press(Key{'a', 30}, 3'000'000);
    idle.press_break(3'000'500);
    EXPECT_EQ(idle.input_look(3'001'000), kReturn);
    EXPECT_EQ(idle.now_ns(), 3'000'000);
    const std::vector<ScriptEvent> entered = idle.entering();
    ASSERT_EQ(entered.size(), 2u);  // together, in their order, at the first one's moment
    EXPECT_EQ(entered[1].at_ns, 3'000'000);
    EXPECT_TRUE(entered[1].is_break);

    Schedule quit = standing_at(0);
    quit.ask_end(EndReason::Quit, 5'250'000'000);
    quit.ask_end(EndReason::Signal, 5'260'000'000);  // the first ask counts
    EXPECT_EQ(quit.input_look(5'300'000'000), end_with(EndReason::Quit));
    EXPECT_EQ(quit.now_ns(), 5'250'000'000);
}

// A film: its keys at their moments (inside waits and idle ones), the keyboard's keys left out, its end line
// inside a wait (the clock stops there) or as the last thing of an idle wait, and a film without one ended
// when its keys are used up.
TEST(Schedule, AFilmEntersItsKeysAtTheirMomentsAndEndsAtItsEndLine) {
    Schedule film;
    film.replay({ScriptEvent{500, Key{'a', 30}, false}, ScriptEvent{500, Key{}, true},
                 ScriptEvent{3000, Key{'b', 48}, false}},
                ScriptEnd{4000, EndReason::Normal});
    film.press(Key{'z', 44}, 10);
    EXPECT_FALSE(film.has_pressed());
    film.at_operation();
    EXPECT_TRUE(film.entering().empty());
    EXPECT_EQ(film.wait_look(1000, 200), sleep_to(500));
    EXPECT_EQ(film.wait_look(1000, 600), kReturn);
    EXPECT_EQ(film.now_ns(), 500);
    EXPECT_EQ(film.entering().size(), 2u);
    EXPECT_EQ(film.wait_look(1000, 700), sleep_to(1000));
    EXPECT_EQ(film.wait_look(1000, 1000), kReturn);
    EXPECT_EQ(film.input_look(1200), sleep_to(3000));
    EXPECT_EQ(film.input_look(3000), kReturn);
    EXPECT_EQ(film.entering().size(), 1u);
    // A wait ending at the end line itself goes on; one past it stops there, with stop (not normal).
    EXPECT_EQ(film.wait_look(4000, 4000), kReturn);
    EXPECT_EQ(film.wait_look(6000, 4100), end_with(EndReason::Stop));
    EXPECT_EQ(film.now_ns(), 4000);
    Schedule over;
    over.replay({}, ScriptEnd{4000, EndReason::Normal});
    EXPECT_EQ(over.wait_look(9000, 9000), end_with(EndReason::Stop));
    EXPECT_EQ(over.now_ns(), 4000);
    Schedule used_up;
    used_up.replay({ScriptEvent{100, Key{'a', 30}, false}}, std::nullopt);
    used_up.at_operation();
    EXPECT_TRUE(used_up.entering().empty());
    EXPECT_EQ(used_up.input_look(150), kReturn);
    EXPECT_EQ(used_up.input_look(150), end_with(EndReason::Script));
    EXPECT_EQ(used_up.now_ns(), 100);
}

// The page's grain: a key's moment is taken down to a whole microsecond where one lies in the wait, else just
// after the schedule.
TEST(Schedule, AKeysMomentIsTakenToTheGrainWhereOneLiesInTheWait) {
    struct Case {
        std::int64_t start_ns, seen_ns, deadline_ns, at_ns;
    };
    for (const Case c :
         {Case{0, 1'500'700, 5'000'000, 1'500'000}, Case{1'500'200, 1'500'700, 5'000'000, 1'501'000},
          Case{1'500'200, 1'500'700, 1'500'900, 1'500'201}}) {
        Schedule schedule(1000);
        // Standing at start_ns: a wait to it.
        if (c.start_ns > 0) {
            ASSERT_EQ(schedule.wait_look(c.start_ns, c.start_ns), kReturn);
        }
        schedule.press(Key{'a', 30}, c.seen_ns);
        EXPECT_EQ(schedule.wait_look(c.deadline_ns, c.seen_ns), kReturn);
        EXPECT_EQ(schedule.now_ns(), c.at_ns) << c.start_ns << " " << c.seen_ns;
    }
}

}  // namespace
}  // namespace warptrail
