// SPDX-License-Identifier: MIT
#include "server/core/rate_limiter.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace warptrail::server {
namespace {

struct Bucket final {
    double tokens = 0.0;
    RateLimiter::Clock::time_point at{};  // when `tokens` was right
};

}  // namespace

struct RateLimiter::State final {
    double per_second = 0.0;
    double burst = 0.0;
    std::size_t max_clients = 0;
    std::mutex mutex;
    std::unordered_map<std::string, Bucket> buckets;
    Clock::time_point last_sweep{};

    double tokens_at(const Bucket& bucket, Clock::time_point now) const {
        double elapsed_s = std::chrono::duration<double>(now - bucket.at).count();
        return std::min(burst, bucket.tokens + std::max(0.0, elapsed_s) * per_second);
    }

    // A full bucket is the same as none: forgetting it forgets the client and changes nothing.
    void drop_full(Clock::time_point now) {
        std::erase_if(buckets, [&](const auto& entry) { return tokens_at(entry.second, now) >= burst; });
        last_sweep = now;
    }

    // At the bound with no full bucket: the fullest tenth go (they are the closest to full; a client whose
    // bucket goes only gets more tokens back).
    void drop_fullest(Clock::time_point now) {
        std::vector<std::pair<double, const std::string*>> by_tokens;
        by_tokens.reserve(buckets.size());
        for (const auto& [client, bucket] : buckets) by_tokens.emplace_back(tokens_at(bucket, now), &client);
        std::size_t count = std::max<std::size_t>(1, buckets.size() / 10);
        std::nth_element(by_tokens.begin(), by_tokens.begin() + static_cast<std::ptrdiff_t>(count - 1),
                         by_tokens.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::vector<std::string> gone;
        gone.reserve(count);
        for (std::size_t i = 0; i < count; ++i) gone.push_back(*by_tokens[i].second);
        for (const std::string& client : gone) buckets.erase(client);
    }
};

RateLimiter::RateLimiter(double per_minute, double burst, std::size_t max_clients)
    : state_(std::make_unique<State>()) {
    if (!(per_minute > 0.0) || !std::isfinite(per_minute) || max_clients < 1)
        throw std::invalid_argument("a rate limit needs a finite rate above 0 and room for a client");
    state_->per_second = per_minute / 60.0;
    // A bucket must hold a whole token, or a client could never submit at all.
    state_->burst = std::isfinite(burst) ? std::max(1.0, burst) : 1.0;
    state_->max_clients = max_clients;
}

RateLimiter::~RateLimiter() = default;

bool RateLimiter::take(std::string_view client, Clock::time_point now, std::chrono::seconds& retry_after,
                       double tokens) {
    State& state = *state_;
    std::lock_guard lock(state.mutex);
    // Buckets full again are forgotten now and then (at most once a second: a sweep walks them all).
    if (now - state.last_sweep >= std::chrono::seconds(1)) state.drop_full(now);

    std::string key(client);
    auto it = state.buckets.find(key);
    if (it == state.buckets.end()) {
        if (state.buckets.size() >= state.max_clients) {
            state.drop_full(now);
            if (state.buckets.size() >= state.max_clients) state.drop_fullest(now);
        }
        it = state.buckets.emplace(std::move(key), Bucket{state.burst, now}).first;
    }
    Bucket& bucket = it->second;
    bucket.tokens = state.tokens_at(bucket, now);
    bucket.at = std::max(bucket.at, now);
    if (bucket.tokens >= tokens) {
        bucket.tokens -= tokens;
        return true;
    }
    // At most a day: a rate of next to nothing must not overflow the answer.
    double wait_s = std::min(86'400.0, (tokens - bucket.tokens) / state.per_second);
    retry_after = std::chrono::seconds(std::max<long long>(1, static_cast<long long>(std::ceil(wait_s))));
    return false;
}

std::size_t RateLimiter::clients() const {
    std::lock_guard lock(state_->mutex);
    return state_->buckets.size();
}

}  // namespace warptrail::server
