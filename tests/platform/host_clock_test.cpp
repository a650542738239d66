// SPDX-License-Identifier: MIT
#include "pc/host_clock.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <limits>

#include "pc/host.h"
#include "pc/stop_signal.h"

namespace warptrail {
namespace {

constexpr std::int64_t kNothing = std::numeric_limits<std::int64_t>::min();

// A virtual clock with a promise set by the test, counting what the PC's side asks of it.
class PromisingHost final : public Host {
  public:
    void connect(InputSink&, const Screen&) override {}
    std::int64_t now_ns() override {
        ++clock_reads;
        return now;
    }
    void begin_operation() override { ++begins; }
    void wait_until(std::int64_t deadline_ns) override {
        ++waits;
        if (during_wait) during_wait();
        now = std::max(now, deadline_ns);
    }
    void wait_for_input() override {}
    WallClock wall_clock() override { return {}; }
    std::int64_t count_ns() const override { return 1'000'000; }
    std::int64_t quiet_until_ns() override { return promise; }
    void tone_scheduled(std::int64_t, std::int64_t, int, std::uint16_t, int) override {}
    void tones_silenced(std::int64_t) override {}
    void key_taken(Key, std::int64_t) override {}
    void finish(const ProgramEnd&) override {}

    std::int64_t now = 0;
    std::int64_t promise = kNothing;
    int begins = 0;
    int waits = 0;
    int clock_reads = 0;
    std::function<void()> during_wait;
};

class HostClockTest : public ::testing::Test {
  protected:
    PromisingHost host;
    HostClock clock{host};
};

TEST_F(HostClockTest, AHostThatPromisesNothingSeesEveryBeginAndIsAskedItsClock) {
    for (int i = 0; i < 5; ++i) clock.begin_operation();
    EXPECT_EQ(host.begins, 5);
    host.now = 42;
    EXPECT_EQ(clock.now_ns(), 42);
    EXPECT_FALSE(clock.quiet());
}

TEST_F(HostClockTest, BeginsInsideThePromiseAreMadeOnlyAtItsEnd) {
    host.promise = 10;
    clock.begin_operation();  // nothing heard yet: the host's begin, and its promise learnt
    for (int i = 0; i < 100; ++i) clock.begin_operation();
    EXPECT_EQ(host.begins, 1);
    const int reads = host.clock_reads;
    EXPECT_EQ(clock.now_ns(), 0);
    EXPECT_EQ(host.clock_reads, reads);  // mirrored, not asked

    // A wait that ends before the promise only moves the clock, and the host still sees it.
    clock.wait_until(9);
    EXPECT_EQ(host.waits, 1);
    EXPECT_EQ(clock.now_ns(), 9);
    clock.begin_operation();
    EXPECT_EQ(host.begins, 1);

    // One that reaches the promise's end asks again: the next begin is the host's.
    clock.wait_until(10);
    EXPECT_EQ(clock.now_ns(), 10);
    clock.begin_operation();
    EXPECT_EQ(host.begins, 2);
}

TEST_F(HostClockTest, AStopSignalBreaksThePromise) {
    host.promise = 1'000;
    clock.begin_operation();
    set_stop_signal(SIGTERM);
    clock.begin_operation();
    set_stop_signal(0);
    EXPECT_EQ(host.begins, 2);
    clock.begin_operation();
    EXPECT_EQ(host.begins, 2);
}

TEST_F(HostClockTest, DuringAWaitPastThePromiseTheClockIsTheHosts) {
    // What the host feeds during such a wait (a Ctrl-Break silences the speaker) reads the host's time.
    host.promise = 5;
    clock.begin_operation();
    std::int64_t read_during = -1;
    host.during_wait = [&] {
        host.now = 7;  // the wait ends early, at an event
        read_during = clock.now_ns();
    };
    clock.wait_until(20);
    EXPECT_EQ(read_during, 7);
}

}  // namespace
}  // namespace warptrail
