// SPDX-License-Identifier: MIT
#include "backends/realtime/realtime_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "backends/realtime/recorder.h"
#include "pc/screen.h"
#include "pc/stop_signal.h"

namespace warptrail {
namespace {

using namespace std::chrono_literals;

class KeptInput final : public InputSink {
  public:
    bool key_pressed(Key key) override {
        keys.push_back(key);
        return true;
    }
    void break_pressed() override { ++breaks; }
    std::vector<Key> keys;
    int breaks = 0;
};

// A backend with nothing behind it: its events are keys and actions the test queues, its waits are plain
// sleeps, and it counts what the host asks of it. Its knobs give it the policies of the real backends: the
// page's longer shortest sleep and its chores, SDL's wait that sleeps on through a signal.
class FakeBackend final : public RealtimeBackend {
  public:
    explicit FakeBackend(RealtimeParts parts) : parts_(parts) {}

    std::vector<InputEvent> wait(Clock::time_point until) override {
        const Clock::time_point now = Clock::now();
        if (until <= now) {
            ++takes;
            return deliver();
        }
        ++waits;
        // Like a real event source, a wait ends as soon as something comes (bounded here, so that a wait
        // that would never end fails the test instead of hanging it).
        if (stop_signal_at_wait != 0) {
            set_stop_signal(std::exchange(stop_signal_at_wait, 0));
            if (!sleeps_through_signals) return deliver();
        }
        // The page's sleeps last their shortest whatever came meanwhile.
        if (shortest_sleep > 0ms || (queued.empty() && events.empty() && !break_queued && actions.empty()))
            std::this_thread::sleep_until(std::min(std::max(until, now + shortest_sleep), now + 2s));
        return deliver();
    }
    void present(const Screen&) override { ++presents; }
    void tone_scheduled(std::int64_t start_ns, std::int64_t end_ns, int, std::uint16_t divisor) override {
        if (sound) parts_.synth.add_tone(start_ns, end_ns, divisor);
    }
    void tones_silenced(std::int64_t at_ns) override {
        if (sound) parts_.synth.silence_from(at_ns);
    }
    std::optional<Clock::time_point> chore_due_at() const override {
        if (chore_interval == 0ms) return std::nullopt;
        return last_chore_ + chore_interval;
    }
    void finish(const ProgramEnd&, const Screen*) override {}

    std::deque<Key> queued;  // taken at the next look at the events
    bool break_queued = false;
    std::deque<InputEvent> events;                // the same, for any event
    std::deque<std::function<void()>> actions;    // done at the next look at the events, one per look
    int stop_signal_at_wait = 0;                  // a signal that arrives during the next wait
    bool sleeps_through_signals = false;          // that wait then sleeps on, as SDL's does
    std::chrono::milliseconds shortest_sleep{0};  // every sleep lasts at least this (the page's)
    std::chrono::milliseconds chore_interval{0};  // the backend must be back this often (0: never)
    bool sound = false;
    int takes = 0;
    int waits = 0;
    int chores = 0;
    int presents = 0;

  private:
    std::vector<InputEvent> deliver() {
        std::vector<InputEvent> out;
        for (; !queued.empty(); queued.pop_front())
            out.push_back(InputEvent::key_press(KeyOutcome{KeyAction::Deliver, queued.front()}));
        if (std::exchange(break_queued, false))
            out.push_back(InputEvent::key_press(KeyOutcome{KeyAction::Break, {}}));
        if (!actions.empty()) {
            const std::function<void()> action = std::move(actions.front());
            actions.pop_front();
            action();
        }
        for (; !events.empty(); events.pop_front()) out.push_back(events.front());
        if (chore_interval != 0ms && Clock::now() >= last_chore_ + chore_interval) {
            ++chores;
            last_chore_ = Clock::now();
        }
        return out;
    }

    RealtimeParts parts_;
    Clock::time_point last_chore_ = Clock::now();
};

// The player's Pause and a pad button that ends it, as a backend sends them.
InputEvent pause_key() { return InputEvent::key_press(KeyOutcome{KeyAction::Pause, {}}); }
InputEvent pad_button() { return InputEvent::pad({}, true); }

std::optional<EndReason> end_of(const std::function<void()>& body) {
    std::optional<EndReason> reason;
    try {
        body();
    } catch (const ProgramEnd& end) {
        reason = end.reason;
    }
    set_stop_signal(0);
    return reason;
}

// A host over a FakeBackend, connected to a PC that keeps its keys.
struct FakeRig {
    explicit FakeRig(RealtimeConfig settings = {}) {
        std::string error;
        host = RealtimeHost::open(
            settings,
            [this](RealtimeParts parts, std::string&) {
                auto made = std::make_unique<FakeBackend>(parts);
                fake = made.get();
                return std::unique_ptr<RealtimeBackend>(std::move(made));
            },
            error);
        host->connect(sink, screen);
    }
    KeptInput sink;
    Screen screen;
    FakeBackend* fake = nullptr;
    std::unique_ptr<RealtimeHost> host;
};

class RealtimeHostTest : public testing::Test {
  protected:
    FakeRig rig_;
    KeptInput& sink_ = rig_.sink;
    Screen& screen_ = rig_.screen;
    RealtimeHost& host_ = *rig_.host;
    FakeBackend& fake_ = *rig_.fake;
};

TEST_F(RealtimeHostTest, WaitSleepsToTheDeadlineOnTheEventsWithoutSpinning) {
    host_.begin_operation();
    const std::int64_t deadline = host_.now_ns() + 30'000'000;
    host_.wait_until(deadline);
    EXPECT_GE(host_.now_ns(), deadline);
    // Most of the wait blocks on the events, the rest is one precise sleep: a few rounds, not thousands.
    EXPECT_GE(fake_.waits, 1);
    EXPECT_LE(fake_.waits + fake_.takes, 8);
}

TEST_F(RealtimeHostTest, KeysArriveDuringWaits) {
    fake_.queued.push_back(Key{'a', 30});
    host_.wait_for_input();
    EXPECT_EQ(sink_.keys, (std::vector<Key>{Key{'a', 30}}));
    fake_.queued.push_back(Key{0, 72});
    host_.wait_until(host_.now_ns() + 5'000'000);
    EXPECT_EQ(sink_.keys.size(), 2u);
}

TEST_F(RealtimeHostTest, ScreenIsShownWhenItChangedAndNoMoreThanOncePerRefresh) {
    host_.begin_operation();
    EXPECT_EQ(fake_.presents, 1);  // the first picture
    host_.pacer().set_refresh_interval(std::chrono::hours(1));
    screen_.touch();
    host_.begin_operation();
    host_.wait_for_input();
    EXPECT_EQ(fake_.presents, 1);  // changed, but the display cannot show it yet

    host_.pacer().set_refresh_interval(5ms);
    host_.wait_until(host_.now_ns() + 20'000'000);
    EXPECT_EQ(fake_.presents, 2);  // shown during the wait, once
    host_.wait_until(host_.now_ns() + 20'000'000);
    host_.wait_for_input();
    EXPECT_EQ(fake_.presents, 2);  // nothing changed since
}

TEST_F(RealtimeHostTest, TonesAreKeptOnlyWhileThereIsSoundToRenderThem) {
    host_.tone_scheduled(0, 10'000'000, 440, 2711, 6);
    EXPECT_EQ(host_.synth().tones_kept(), 0u);
    fake_.sound = true;
    host_.tone_scheduled(10'000'000, 20'000'000, 440, 2711, 6);
    EXPECT_EQ(host_.synth().tones_kept(), 1u);
    host_.tones_silenced(0);
    EXPECT_EQ(host_.synth().tones_kept(), 0u);
}

// A tone call waiting for the queue must see a Ctrl-Break when it comes, not when the wait is over.
TEST_F(RealtimeHostTest, AKeyOrABreakEndsAWaitAtOnce) {
    host_.begin_operation();
    const std::int64_t deadline = host_.now_ns() + 10'000'000'000;
    fake_.break_queued = true;
    host_.wait_until(deadline);
    EXPECT_EQ(sink_.breaks, 1);
    EXPECT_LT(host_.now_ns(), deadline);
    fake_.queued.push_back(Key{'y', 21});
    host_.wait_until(deadline);
    EXPECT_EQ(sink_.keys.size(), 1u);
    EXPECT_LT(host_.now_ns(), deadline);
}

// SIGINT or SIGTERM: the handler notes it; the next wait, or the wait under way, ends the run. Not an
// operation that does not move the schedule: a replay would run that one (its end line says "strictly
// after").
TEST_F(RealtimeHostTest, AStopSignalEndsTheRunAtTheNextWaitOrInAWait) {
    set_stop_signal(SIGTERM);
    host_.begin_operation();
    const std::int64_t stands_at = host_.now_ns();
    host_.wait_until(stands_at);  // reached already: no look at the clock
    EXPECT_EQ(end_of([&] { host_.wait_until(stands_at + 10'000'000'000); }), EndReason::Signal);
    EXPECT_GE(host_.now_ns(), stands_at);
    EXPECT_LT(host_.now_ns(), stands_at + 10'000'000'000);

    FakeRig rig;
    RealtimeHost& host = *rig.host;
    const std::int64_t deadline = host.now_ns() + 10'000'000'000;
    rig.fake->stop_signal_at_wait = SIGINT;
    EXPECT_EQ(end_of([&] { host.wait_until(deadline); }), EndReason::Signal);
    EXPECT_LT(host.now_ns(), deadline);
}

// A backend whose wait for events sleeps on through a signal (SDL's) still ends the run soon after one,
// however far away the next deadline or replayed key is: every wait, the pause's too.
TEST_F(RealtimeHostTest, AStopSignalEndsEveryWaitWithinALookThoughTheBackendSleepsThroughIt) {
    fake_.sleeps_through_signals = true;
    const std::int64_t far_ns = 1000'000'000'000;
    const std::vector<std::pair<const char*, std::function<void()>>> waits = {
        {"a wait for a far deadline", [&] { host_.wait_until(host_.now_ns() + far_ns); }},
        {"an idle wait for a key", [&] { host_.wait_for_input(); }},
        {"a replay waiting for its next key",
         [&] {
             host_.replay({ScriptEvent{far_ns, Key{'a', 30}, false}});
             for (int i = 0; i < 20; ++i) host_.wait_for_input();
         }},
        {"a pause", [&] {
             fake_.events.push_back(pause_key());
             host_.wait_for_input();
             host_.wait_for_input();
         }}};
    for (const auto& [name, wait] : waits) {
        SCOPED_TRACE(name);
        fake_.stop_signal_at_wait = SIGTERM;
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(end_of(wait), EndReason::Signal);
        EXPECT_LT(std::chrono::steady_clock::now() - began, 2 * RealtimeHost::kStopLookInterval + 50ms);
    }
}

// The clock may run ahead of the schedule (work between waits takes no platform time) and slides back as a
// wait begins; inside a wait it must still run on to the deadline, however long the wait.
TEST_F(RealtimeHostTest, AWaitLongerThanTheSlackReachesItsDeadline) {
    host_.begin_operation();
    std::this_thread::sleep_for(80ms);  // busy beyond the slack before the wait
    const std::int64_t start = host_.now_ns();
    const auto wall_start = std::chrono::steady_clock::now();
    const std::int64_t deadline = start + 3 * RealtimeHost::kBehindLimitNs;
    host_.wait_until(deadline);
    EXPECT_EQ(host_.now_ns(), deadline);  // the schedule, exactly
    EXPECT_GE(std::chrono::steady_clock::now() - wall_start, 140ms);
}

class KeptLines final : public RecordingSink {
  public:
    explicit KeptLines(std::vector<std::string>& lines) : lines_(lines) {}
    bool write_line(std::string_view line) override {
        lines_.emplace_back(line);
        return true;
    }

  private:
    std::vector<std::string>& lines_;
};

TEST_F(RealtimeHostTest, AKeyEntersInsideTheWaitAfterTheScheduleAndIsRecordedThere) {
    std::vector<std::string> lines;
    host_.record_to(
        std::make_unique<Recorder>(std::make_unique<KeptLines>(lines), WallClock{9, 0, 0, 0}, 1'000'000));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "# warptrail recording: --format 2 --clock 09:00:00.00 --count-us 1000\n");

    host_.begin_operation();
    const std::int64_t start = host_.now_ns();
    fake_.queued.push_back(Key{'a', 30});
    fake_.break_queued = true;
    host_.wait_until(start + 40'000'000);
    const std::int64_t entered = host_.now_ns();
    EXPECT_GT(entered, start);
    EXPECT_LE(entered, start + 40'000'000);
    EXPECT_EQ(sink_.keys, (std::vector<Key>{Key{'a', 30}}));
    EXPECT_EQ(sink_.breaks, 1);
    // Both at the moment they entered, in their order, exact to the nanosecond.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], script_ms(entered) + " \"a\"\n");
    EXPECT_EQ(lines[2], script_ms(entered) + " CtrlBreak\n");
    fake_.events.push_back(pause_key());
    fake_.events.push_back(pad_button());
    host_.wait_for_input();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3], "# " + script_ms(entered) + " ms: Pause\n");
}

// With a grain (the page's clock is a float of milliseconds: 8333.799999 ms), a key enters at its moment
// taken down to a whole microsecond, and the recording states that moment, which is what was played.
TEST_F(RealtimeHostTest, AKeysMomentIsTakenToTheGrainBeforeItEntersAndIsWrittenSo) {
    std::vector<std::string> lines;
    RealtimeConfig settings;
    settings.key_grain_ns = 1000;
    FakeRig grained(settings);
    RealtimeHost& host = *grained.host;
    FakeBackend& fake = *grained.fake;
    host.record_to(
        std::make_unique<Recorder>(std::make_unique<KeptLines>(lines), WallClock{9, 0, 0, 0}, 1'000'000));
    host.begin_operation();
    for (int i = 0; i < 5; ++i) {
        const std::int64_t start = host.now_ns();
        // Pressed a little after the wait began, so it is seen past the schedule.
        fake.actions.push_back([&fake] {
            std::this_thread::sleep_for(1ms);
            fake.queued.push_back(Key{'a', 30});
        });
        host.wait_until(start + 50'000'123);
        host.wait_until(start + 50'000'123);
    }
    // Seen only after the deadline (the backend slept past it): it enters inside the wait, on the grain.
    fake.shortest_sleep = 15ms;
    const std::int64_t start = host.now_ns();
    // The key comes 15 ms into the wait however the wait began (a busy machine may make its first look a
    // take that does not sleep), so it is seen past the 3 ms deadline.
    fake.actions.push_back([&fake] {
        std::this_thread::sleep_for(15ms);
        fake.events.push_back(InputEvent::key_press(KeyOutcome{KeyAction::Deliver, Key{'b', 48}}));
    });
    // And the wait's first step is a look at the events: had the last wait woken more than 3 ms late, the
    // clock would stand past this deadline already, and the wait would end before any look was due.
    std::this_thread::sleep_for(RealtimeHost::kEventPollInterval);
    host.wait_until(start + 3'000'123);
    EXPECT_EQ(host.now_ns(), (start + 3'000'123) / 1000 * 1000);
    ASSERT_EQ(lines.size(), 7u);
    ASSERT_EQ(grained.sink.keys.size(), 6u);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string at = lines[i].substr(0, lines[i].find(' '));
        const std::size_t point = at.find('.');
        // At most three decimals of a millisecond: a whole microsecond.
        EXPECT_TRUE(point == std::string::npos || at.size() - point - 1 <= 3) << lines[i];
    }
}

// A film at 4x on a backend whose sleeps last at least 15 ms (the page's): each wake-up finds the clock 60 ms
// of the schedule ahead, which is not a stall to slide over but the pace asked for.
TEST_F(RealtimeHostTest, AFasterReplayKeepsItsPaceThoughTheBackendSleepsLong) {
    fake_.shortest_sleep = 15ms;
    host_.pacer().change_speed_permille(4000);
    host_.begin_operation();
    const std::int64_t start = host_.now_ns();
    const auto began = std::chrono::steady_clock::now();
    for (std::int64_t deadline = start + 1'000'000; deadline <= start + 400'000'000; deadline += 1'000'000)
        host_.wait_until(deadline);
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(host_.now_ns(), start + 400'000'000);
    // 100 ms at that pace, give or take a late wake-up or two.
    EXPECT_LT(took, 250ms);
}

TEST_F(RealtimeHostTest, AReplayEntersItsKeysAtTheirMomentsAndEndsWhenUsedUp) {
    host_.replay({ScriptEvent{5'000'000, Key{'a', 30}, false}, ScriptEvent{12'000'000, Key{}, true}});
    fake_.queued.push_back(Key{'z', 44});  // the keyboard's keys are not the film's
    host_.wait_until(20'000'000);
    EXPECT_EQ(host_.now_ns(), 5'000'000);
    EXPECT_EQ(sink_.keys, (std::vector<Key>{Key{'a', 30}}));
    host_.wait_until(20'000'000);
    EXPECT_EQ(host_.now_ns(), 12'000'000);
    EXPECT_EQ(sink_.breaks, 1);
    host_.wait_until(20'000'000);
    EXPECT_EQ(host_.now_ns(), 20'000'000);
    EXPECT_EQ(sink_.keys.size(), 1u);
    EXPECT_EQ(end_of([&] { host_.wait_for_input(); }), EndReason::Script);
}

// A format-2 film ends where its recording says, inside a wait too, with the clock at that moment; a
// recording made meanwhile gets its end line there.
TEST_F(RealtimeHostTest, AReplayWithAnEndStopsThereInsideAWaitAndTheRecordingSaysSo) {
    std::vector<std::string> lines;
    host_.record_to(
        std::make_unique<Recorder>(std::make_unique<KeptLines>(lines), WallClock{9, 0, 0, 0}, 1'000'000));
    host_.replay({ScriptEvent{5'000'000, Key{'a', 30}, false}}, ScriptEnd{12'000'000, EndReason::Quit});
    host_.wait_until(12'000'000);
    EXPECT_EQ(host_.now_ns(), 5'000'000);
    host_.wait_until(12'000'000);  // a wait that ends at the end itself goes on
    EXPECT_EQ(host_.now_ns(), 12'000'000);
    std::optional<EndReason> ended = end_of([&] { host_.wait_until(20'000'000); });
    ASSERT_EQ(ended, EndReason::Quit);
    host_.finish(ProgramEnd{*ended, ""});
    EXPECT_EQ(host_.now_ns(), 12'000'000);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "5 \"a\"\n");
    EXPECT_EQ(lines[2], "# warptrail end: 12 quit\n");
    host_.finish(ProgramEnd{EndReason::Normal, ""});  // one end line only
    EXPECT_EQ(lines.size(), 3u);

    // Its keys used up, an idle wait plays on to the end, which it ends with stop unless quit or signal.
    FakeRig rig;
    RealtimeHost& idle = *rig.host;
    idle.replay({}, ScriptEnd{3'000'000, EndReason::Normal});
    EXPECT_EQ(end_of([&] {
                  for (int i = 0; i < 100; ++i) idle.wait_for_input();
              }),
              EndReason::Stop);
    EXPECT_EQ(idle.now_ns(), 3'000'000);
}

// A window closed (or a signal) inside a wait ends the run at the moment it was seen, clamped into the wait
// as a key's moment is: where the end line puts it, and where a replay stops.
TEST_F(RealtimeHostTest, AnEndInsideAWaitIsAtTheMomentItWasSeen) {
    std::vector<std::string> lines;
    host_.record_to(
        std::make_unique<Recorder>(std::make_unique<KeptLines>(lines), WallClock{9, 0, 0, 0}, 1'000'000));
    host_.begin_operation();
    const std::int64_t start = host_.now_ns();
    fake_.stop_signal_at_wait = SIGTERM;
    const std::optional<EndReason> ended = end_of([&] { host_.wait_until(start + 40'000'000); });
    ASSERT_EQ(ended, EndReason::Signal);
    host_.finish(ProgramEnd{*ended, ""});
    EXPECT_GT(host_.now_ns(), start);
    EXPECT_LE(host_.now_ns(), start + 40'000'000);
    EXPECT_EQ(lines.back(), "# warptrail end: " + script_ms(host_.now_ns()) + " signal\n");
}

// The +1 of the rule: a key seen at the very moment the schedule stands at (the clock held there) enters
// just after it, in an idle wait as in a timed one, and is recorded there.
TEST_F(RealtimeHostTest, AKeySeenWhereTheScheduleStandsEntersJustAfterIt) {
    const std::vector<std::pair<const char*, std::function<void()>>> waits = {
        {"idle", [&] { host_.wait_for_input(); }},
        {"timed", [&] { host_.wait_until(host_.now_ns() + 1'000'000'000); }}};
    std::vector<std::string> lines;
    host_.record_to(
        std::make_unique<Recorder>(std::make_unique<KeptLines>(lines), WallClock{9, 0, 0, 0}, 1'000'000));
    host_.begin_operation();
    for (const auto& [name, wait] : waits) {
        SCOPED_TRACE(name);
        const std::int64_t stands_at = host_.now_ns();
        // The clock exactly at the schedule, and held there while the key comes.
        const auto now = std::chrono::steady_clock::now();
        host_.pacer().slide_to(stands_at, now);
        host_.pacer().begin_pause(now);
        fake_.queued.push_back(Key{'a', 30});
        wait();
        host_.pacer().end_pause();
        EXPECT_EQ(host_.now_ns(), stands_at + 1);
        EXPECT_EQ(lines.back(), script_ms(stands_at + 1) + " \"a\"\n");
    }
}

// The player's Pause, in the middle of a wait: the time it lasts never reaches the schedule. The wait ends
// at its deadline a pause later, the clock no further on than the wait's own length, and a key after the
// pause enters as if the pause had not been.
TEST_F(RealtimeHostTest, APausesTimeNeverReachesTheSchedule) {
    std::vector<std::string> lines;
    host_.record_to(
        std::make_unique<Recorder>(std::make_unique<KeptLines>(lines), WallClock{9, 0, 0, 0}, 1'000'000));
    host_.begin_operation();
    const std::int64_t start = host_.now_ns();
    const std::int64_t clock_start = host_.pacer().now_ns();
    constexpr auto kPaused = 3 * std::chrono::nanoseconds(RealtimeHost::kBehindLimitNs);
    constexpr std::int64_t kWaitNs = 30'000'000;
    // The player pauses, and resumes kPaused after the pause began (the first look that finds the host
    // paused: the clock runs on until the host has taken the key) by the looks at the events the pause makes.
    std::optional<std::chrono::steady_clock::time_point> paused_at;
    const auto pause_for_a_while = [&] {
        fake_.events.push_back(pause_key());
        paused_at.reset();
        for (int i = 0; i < 1000; ++i) {
            fake_.actions.push_back([&] {
                if (!paused_at && host_.paused()) paused_at = std::chrono::steady_clock::now();
                if (paused_at && std::chrono::steady_clock::now() - *paused_at >= kPaused) {
                    fake_.actions.clear();
                    fake_.events.push_back(pad_button());
                } else {
                    std::this_thread::sleep_for(1ms);
                }
            });
        }
    };
    // At the first look inside the wait.
    fake_.actions.push_back(pause_for_a_while);
    const auto began = std::chrono::steady_clock::now();
    // The clock stands a little past the schedule as the wait begins (the lines before took their time, much
    // of it under a sanitizer): the wait runs only the rest.
    const std::int64_t ahead_ns = host_.pacer().now_ns() - start;
    host_.wait_until(start + kWaitNs);
    EXPECT_FALSE(host_.paused());
    EXPECT_EQ(host_.now_ns(), start + kWaitNs);
    EXPECT_GE(std::chrono::steady_clock::now() - began,
              kPaused + std::chrono::nanoseconds(kWaitNs - ahead_ns));
    EXPECT_LT(host_.pacer().now_ns() - clock_start, kWaitNs + RealtimeHost::kBehindLimitNs / 2);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "# " + script_ms(start) + " ms: Pause\n");
    EXPECT_EQ(lines[2], "# " + script_ms(start) + " ms: resumed by a pad button\n");

    fake_.queued.push_back(Key{'a', 30});
    host_.wait_for_input();
    ASSERT_EQ(sink_.keys.size(), 1u);
    EXPECT_LT(host_.now_ns(), start + kWaitNs + RealtimeHost::kBehindLimitNs / 2);

    // The game stands still while paused: an operation waits for the resume.
    // (Timed from the pause itself: the resume comes kPaused after it, whatever the lines between took.)
    pause_for_a_while();
    std::this_thread::sleep_for(RealtimeHost::kEventPollInterval);  // so the operation looks at the events
    host_.begin_operation();
    EXPECT_FALSE(host_.paused());
    EXPECT_GE(std::chrono::steady_clock::now() - *paused_at, kPaused);
}

// The film's steering, the same in every backend: Esc ends it at once (with stop: the game did not end by
// itself), however far its next key is; Pause pauses it, and the next key goes on with it; the other keys
// are not the film's.
TEST_F(RealtimeHostTest, EscEndsAFilmAtOnceAndPausePausesIt) {
    std::vector<std::string> lines;
    host_.record_to(
        std::make_unique<Recorder>(std::make_unique<KeptLines>(lines), WallClock{9, 0, 0, 0}, 1'000'000));
    host_.replay({ScriptEvent{1000'000'000'000, Key{'a', 30}, false}});
    fake_.queued.push_back(Key{'q', 16});
    fake_.break_queued = true;
    fake_.events.push_back(pause_key());
    // The pause holds the wait until the next look brings a key.
    fake_.actions.push_back([&] { fake_.queued.push_back(Key{'q', 16}); });
    host_.wait_for_input();
    EXPECT_FALSE(host_.paused_by_key());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "# 0 ms: Pause\n");
    EXPECT_EQ(lines[2], "# 0 ms: resumed by \"q\"\n");
    fake_.actions.push_back([&] { fake_.queued.push_back(Key{27, 1}); });
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(end_of([&] {
                  for (int i = 0; i < 20; ++i) host_.wait_for_input();
              }),
              EndReason::Stop);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 2 * RealtimeHost::kStopLookInterval + 50ms);
    EXPECT_TRUE(sink_.keys.empty());
    EXPECT_EQ(sink_.breaks, 0);
}

// The page's policies as hooks: every sleep at least 10 ms (counts share wake-ups), and a chore (its sound)
// that waits must come back for. The schedule stays exact to the nanosecond all the same.
TEST_F(RealtimeHostTest, ABackendThatSleepsLongerKeepsTheScheduleExactAndItsChoresOnTime) {
    fake_.shortest_sleep = 10ms;
    fake_.chore_interval = 5ms;
    host_.begin_operation();
    std::int64_t deadline = host_.now_ns();
    const auto began = std::chrono::steady_clock::now();
    for (int count = 0; count < 60; ++count) {
        deadline += 1'000'000;
        host_.wait_until(deadline);
        EXPECT_EQ(host_.now_ns(), deadline);
    }
    EXPECT_LE(fake_.waits, 20);  // not one per count
    EXPECT_GE(std::chrono::steady_clock::now() - began, 60ms);

    // A long wait comes back for every chore (each at most a shortest sleep late).
    const int chores = fake_.chores;
    deadline += 300'000'000;
    host_.wait_until(deadline);
    EXPECT_EQ(host_.now_ns(), deadline);
    EXPECT_GE(fake_.chores - chores, 10);
}

}  // namespace
}  // namespace warptrail
