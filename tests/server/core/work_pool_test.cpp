// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "server/core/verifier.h"

namespace warptrail::server {
namespace {

// A gate jobs wait at until the test opens it.
class Gate final {
  public:
    void wait() {
        std::unique_lock lock(mutex_);
        // The predicate is checked before sleeping, so a job that arrives after open() passes
        // straight through, and a wakeup with open_ still false goes back to waiting.
        changed_.wait(lock, [&] { return open_; });
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Waits (sleeping) until the pool runs `count` jobs.
void await_running(const WorkPool& pool, std::size_t count) {
    while (pool.running() != count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(WorkPool, RefusesAJobWhenTheQueueIsFull) {
    WorkPool pool(1, 2);
    Gate gate;
    std::atomic<int> done{0};
    auto job = [&] {
        gate.wait();
        ++done;
    };
    ASSERT_TRUE(pool.try_post(job));
    // The first job must have left the queue before the next posts. If it still sat there, it
    // would take one of the two places and the third post would be refused instead of the fourth.
    await_running(pool, 1);
    EXPECT_TRUE(pool.try_post(job));
    EXPECT_TRUE(pool.try_post(job));
    EXPECT_FALSE(pool.try_post(job));
    EXPECT_EQ(pool.queued(), 2u);
    gate.open();
    // Room again once the worker has taken them.
    while (pool.queued() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(pool.try_post(job));
}

// A job that gives its slot back goes on, on a spare thread, while the next job takes the slot; the slots
// still bound what runs at once, and stop() waits for the jobs that left theirs too.
TEST(WorkPool, AJobThatLeavesItsSlotGoesOnWhileTheNextOneRuns) {
    WorkPool pool(1, 8, 2);
    Gate after_leaving;
    Gate second_holds;
    std::atomic<int> done{0};
    std::atomic<int> most_running{0};
    const auto leaving_job = [&] {
        most_running = std::max<int>(most_running, static_cast<int>(pool.running()));
        WorkPool::leave_slot();
        WorkPool::leave_slot();  // a second call does nothing
        after_leaving.wait();
        ++done;
    };
    ASSERT_TRUE(pool.try_post(leaving_job));
    ASSERT_TRUE(pool.try_post(leaving_job));
    ASSERT_TRUE(pool.try_post([&] {
        second_holds.wait();
        ++done;
    }));
    ASSERT_TRUE(pool.try_post([&] { ++done; }));
    // Two have left their slot and wait; the third holds the only slot, so the fourth waits for it.
    await_running(pool, 1);
    while (pool.queued() != 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(done, 0);
    EXPECT_EQ(most_running, 1);
    second_holds.open();
    while (done != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(pool.running(), 0u);
    std::thread stopping([&] { pool.stop(); });
    after_leaving.open();
    stopping.join();
    EXPECT_EQ(done, 4);
    WorkPool::leave_slot();  // outside a job: nothing
}

TEST(WorkPool, StopAnswersTheWaitingJobsAndLetsTheRunningOnesFinish) {
    WorkPool pool(2, 10);
    Gate gate;
    std::atomic<int> finished{0};
    std::atomic<int> answered{0};
    pool.on_rejected([&](std::function<void()>&) { ++answered; });
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(pool.try_post([&] {
            gate.wait();
            ++finished;
        }));
    // Both workers have to be held at the gate first, so that none is free to take the five jobs
    // posted next.
    await_running(pool, 2);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(pool.try_post([&] { ++finished; }));
    // stop() gets its own thread because it is expected to wait for the two gated jobs, and only
    // this thread opens the gate; called here directly, it would never return.
    std::thread stopper([&] { pool.stop(); });
    // The waiting jobs are answered while the running ones still run.
    while (answered != 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The queued jobs raise finished too, so zero also shows that none of the five was run.
    EXPECT_EQ(finished, 0);
    gate.open();
    stopper.join();
    EXPECT_EQ(finished, 2);
    EXPECT_FALSE(pool.try_post([] {}));
    pool.stop();  // again: nothing
}

TEST(WorkPool, AJobThatThrowsLeavesItsWorkerWorking) {
    WorkPool pool(1, 4);
    std::atomic<int> done{0};
    ASSERT_TRUE(pool.try_post([] { throw std::runtime_error("a job's own fault"); }));
    ASSERT_TRUE(pool.try_post([&] { ++done; }));
    while (done != 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(WorkPool, ManyThreadsPostingWhileItStopsLoseNoJob) {
    constexpr int kThreads = 4;
    constexpr int kJobs = 2000;
    std::atomic<int> ran{0};
    std::atomic<int> refused{0};
    std::atomic<int> answered{0};
    WorkPool pool(3, 16);
    pool.on_rejected([&](std::function<void()>&) { ++answered; });
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&] {
            // A false return is counted here by the poster; an accepted job must later be counted
            // by exactly one of ran or answered.
            for (int i = 0; i < kJobs; ++i)
                if (!pool.try_post([&] { ++ran; })) ++refused;
        });
    // Stopped while the posters post: every job runs, is refused, or is answered; none is lost.
    while (ran + refused < kJobs) std::this_thread::sleep_for(std::chrono::microseconds(100));
    // At least 2000 of the 8000 posts are settled by now.
    pool.stop();
    // Posters may still be posting after stop(), so the sum is final only once they are joined.
    for (auto& poster : posters) poster.join();
    EXPECT_EQ(ran + refused + answered, kThreads * kJobs);
}

}  // namespace
}  // namespace warptrail::server
