// SPDX-License-Identifier: MIT
#include "server/core/rate_limiter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace warptrail::server {
namespace {

using namespace std::chrono_literals;
using Clock = RateLimiter::Clock;

TEST(RateLimiter, GivesABurstThenOneTokenPerInterval) {
    RateLimiter limiter(6.0, 3.0);  // a token every 10 s, 3 at most
    const Clock::time_point start{};
    std::chrono::seconds retry_after{0};
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter.take("10.0.0.1", start, retry_after)) << i;
    EXPECT_FALSE(limiter.take("10.0.0.1", start, retry_after));
    EXPECT_EQ(retry_after, 10s);
    EXPECT_FALSE(limiter.take("10.0.0.1", start + 4s, retry_after));
    EXPECT_EQ(retry_after, 6s);
    EXPECT_TRUE(limiter.take("10.0.0.1", start + 10s, retry_after));
    EXPECT_FALSE(limiter.take("10.0.0.1", start + 10s, retry_after));
    EXPECT_FALSE(limiter.take("10.0.0.1", start + 19'500ms, retry_after));
    EXPECT_EQ(retry_after, 1s);  // whole seconds, rounded up
    // Another client has its own bucket.
    EXPECT_TRUE(limiter.take("10.0.0.2", start + 10s, retry_after));
    // A long pause fills the bucket to its burst, no further.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter.take("10.0.0.1", start + 1h, retry_after)) << i;
    EXPECT_FALSE(limiter.take("10.0.0.1", start + 1h, retry_after));
}

TEST(RateLimiter, ForgetsAClientOnceItsBucketIsFullAgain) {
    RateLimiter limiter(60.0, 2.0);
    const Clock::time_point start{};
    std::chrono::seconds retry_after{0};
    for (int i = 0; i < 50; ++i) limiter.take("client " + std::to_string(i), start, retry_after);
    EXPECT_EQ(limiter.clients(), 50u);
    limiter.take("late", start + 2s, retry_after);  // a second on: every bucket has refilled
    EXPECT_EQ(limiter.clients(), 1u);
}

TEST(RateLimiter, HoldsAtMostItsBoundAndDropsTheFullestFirst) {
    RateLimiter limiter(1.0, 5.0, 100);
    const Clock::time_point start{};
    std::chrono::seconds retry_after{0};
    // The abuser empties its bucket first; then a crowd takes one token each.
    while (limiter.take("abuser", start, retry_after)) {
    }
    for (int i = 0; i < 1000; ++i) {
        limiter.take("client " + std::to_string(i), start + 1ms * i, retry_after);
        ASSERT_LE(limiter.clients(), 100u);
    }
    // The emptiest bucket was never the one dropped: the abuser is still held back.
    EXPECT_FALSE(limiter.take("abuser", start + 1s, retry_after));
}

TEST(RateLimiter, ManyThreadsShareOneBucketExactly) {
    RateLimiter limiter(1.0, 100.0);
    const Clock::time_point start{};
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            std::chrono::seconds retry_after{0};
            for (int i = 0; i < 50; ++i)
                if (limiter.take("shared", start, retry_after)) ++taken;
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(taken, 100);
}

TEST(RateLimiter, RefusesARateThatCannotRefill) {
    EXPECT_THROW(RateLimiter(0.0, 5.0), std::invalid_argument);
    EXPECT_THROW(RateLimiter(-1.0, 5.0), std::invalid_argument);
}

TEST(RateLimiter, ASlowRateStillLetsOneSubmissionThrough) {
    RateLimiter limiter(0.5, 0.5);  // one every 2 minutes; the bucket still holds one whole token
    const Clock::time_point start{};
    std::chrono::seconds retry_after{0};
    EXPECT_TRUE(limiter.take("10.0.0.1", start, retry_after));
    EXPECT_FALSE(limiter.take("10.0.0.1", start, retry_after));
    EXPECT_EQ(retry_after, 120s);
    EXPECT_TRUE(limiter.take("10.0.0.1", start + 120s, retry_after));
}

}  // namespace
}  // namespace warptrail::server
