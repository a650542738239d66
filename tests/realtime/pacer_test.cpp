// SPDX-License-Identifier: MIT
#include "backends/realtime/pacer.h"

#include <gtest/gtest.h>

namespace warptrail {
namespace {

using namespace std::chrono_literals;
using Clock = RealtimePacer::Clock;

// A pacer started at a fixed moment, read at moments given by the test: no real time passes.
class PacerTest : public testing::Test {
  protected:
    const Clock::time_point t0_ = Clock::now();
    RealtimePacer pacer_{t0_};
};

TEST_F(PacerTest, PlatformTimeLeavesOutPausesAndStandsStillDuringThem) {
    EXPECT_EQ(pacer_.platform_ns_at(t0_ + 5ms), 5'000'000);
    pacer_.begin_pause(t0_ + 10ms);
    EXPECT_TRUE(pacer_.paused());
    EXPECT_EQ(pacer_.platform_ns_at(t0_ + 10ms), 10'000'000);
    EXPECT_EQ(pacer_.platform_ns_at(t0_ + 2s), 10'000'000);
    pacer_.begin_pause(t0_ + 1s);  // already paused: the pause still began at 10 ms
    pacer_.end_pause(t0_ + 3s);
    EXPECT_FALSE(pacer_.paused());
    EXPECT_EQ(pacer_.platform_ns_at(t0_ + 3s), 10'000'000);
    EXPECT_EQ(pacer_.platform_ns_at(t0_ + 3s + 7ms), 17'000'000);
    pacer_.end_pause(t0_ + 4s);  // not paused: nothing changes
    EXPECT_EQ(pacer_.platform_ns_at(t0_ + 4s), 1'010'000'000);
    // A second pause adds to the first.
    pacer_.begin_pause(t0_ + 5s);
    pacer_.end_pause(t0_ + 6s);
    EXPECT_EQ(pacer_.platform_ns_at(t0_ + 7s), 3'010'000'000);
}

TEST_F(PacerTest, DeadlinesBecomeSteadyMomentsAfterThePauses) {
    EXPECT_EQ(pacer_.steady_at(25'000'000, t0_), t0_ + 25ms);
    pacer_.begin_pause(t0_ + 10ms);
    pacer_.end_pause(t0_ + 510ms);
    const Clock::time_point at = pacer_.steady_at(25'000'000, t0_ + 600ms);
    EXPECT_EQ(at, t0_ + 525ms);
    EXPECT_EQ(pacer_.platform_ns_at(at), 25'000'000);
    // While paused, a deadline moves on with the pause.
    pacer_.begin_pause(t0_ + 1s);
    EXPECT_EQ(pacer_.steady_at(1'000'000'000, t0_ + 3s), t0_ + 3s + 500ms);
}

// A film's speed changed as it plays: the clock goes on from where it stood, at the new pace, paused or not.
TEST_F(PacerTest, ASpeedChangedWhileRunningNeitherJumpsNorGoesBack) {
    EXPECT_EQ(pacer_.platform_ns_at(t0_ + 1s), 1'000'000'000);
    pacer_.change_speed_permille(4000, t0_ + 1s);
    EXPECT_EQ(pacer_.speed_permille(), 4000);
    EXPECT_EQ(pacer_.platform_ns_at(t0_ + 1s), 1'000'000'000);
    EXPECT_EQ(pacer_.platform_ns_at(t0_ + 1500ms), 3'000'000'000);
    EXPECT_EQ(pacer_.steady_at(5'000'000'000, t0_ + 1500ms), t0_ + 2s);
    pacer_.begin_pause(t0_ + 2s);
    pacer_.change_speed_permille(250, t0_ + 3s);  // paused: from where the pause stands
    EXPECT_EQ(pacer_.platform_ns_at(t0_ + 3s), 5'000'000'000);
    pacer_.end_pause(t0_ + 4s);
    EXPECT_EQ(pacer_.platform_ns_at(t0_ + 8s), 6'000'000'000);
    // A pace that does not divide evenly: never a nanosecond back.
    const std::int64_t before = pacer_.platform_ns_at(t0_ + 8s + 1ns);
    pacer_.change_speed_permille(3000, t0_ + 8s + 1ns);
    EXPECT_GE(pacer_.platform_ns_at(t0_ + 8s + 1ns), before);
    EXPECT_LE(pacer_.platform_ns_at(t0_ + 8s + 1ns), before + 1);
}

TEST_F(PacerTest, APictureIsWantedWhenTheScreenChangedAndDueOncePerRefresh) {
    pacer_.set_refresh_interval(10ms);
    // The first picture is always wanted, whatever the version.
    EXPECT_TRUE(pacer_.present_wanted(0));
    EXPECT_TRUE(pacer_.present_due(0, t0_));
    pacer_.presented(7, t0_);
    EXPECT_FALSE(pacer_.present_wanted(7));
    EXPECT_FALSE(pacer_.present_due(7, t0_ + 1s));
    // A change is wanted at once but due only a refresh interval after the last picture.
    EXPECT_TRUE(pacer_.present_wanted(8));
    EXPECT_FALSE(pacer_.present_due(8, t0_ + 9ms));
    EXPECT_TRUE(pacer_.present_due(8, t0_ + 10ms));
    EXPECT_EQ(pacer_.next_present_at(), t0_ + 10ms);
    // A forced picture (window exposed) shows the same version again.
    pacer_.presented(8, t0_ + 10ms);
    pacer_.force_present();
    EXPECT_TRUE(pacer_.present_due(8, t0_ + 20ms));
    pacer_.presented(8, t0_ + 20ms);
    EXPECT_FALSE(pacer_.present_wanted(8));
}

TEST_F(PacerTest, WaitsWakeForADuePictureButNeverBeforeNow) {
    pacer_.set_refresh_interval(10ms);
    pacer_.presented(1, t0_);
    const Clock::time_point deadline = t0_ + 50ms;
    // Nothing to show: sleep to the deadline; wait for input as long as allowed.
    EXPECT_EQ(pacer_.wake_at(deadline, 1, t0_ + 1ms), deadline);
    EXPECT_EQ(pacer_.input_wait(10ms, 1, t0_ + 1ms), 10ms);
    // A change: wake for its picture.
    EXPECT_EQ(pacer_.wake_at(deadline, 2, t0_ + 1ms), t0_ + 10ms);
    EXPECT_EQ(pacer_.wake_at(t0_ + 5ms, 2, t0_ + 1ms), t0_ + 5ms);
    EXPECT_EQ(pacer_.input_wait(10ms, 2, t0_ + 1ms), 9ms);
    EXPECT_EQ(pacer_.input_wait(10ms, 2, t0_ + 2500us), 8ms);  // rounded up: never before its moment
    // Overdue: wake now, and block at least a millisecond so a wait never spins.
    EXPECT_EQ(pacer_.wake_at(deadline, 2, t0_ + 30ms), t0_ + 30ms);
    EXPECT_EQ(pacer_.input_wait(10ms, 2, t0_ + 30ms), 1ms);
}

}  // namespace
}  // namespace warptrail
