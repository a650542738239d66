// SPDX-License-Identifier: MIT
// Per-client token buckets for submissions. Only the client's address is held, in memory, for as long as its
// bucket is not full again; nothing is written anywhere.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string_view>

namespace warptrail::server {

class RateLimiter final {
  public:
    using Clock = std::chrono::steady_clock;
    // per_minute tokens come back a minute (finite, above 0, else std::invalid_argument), up to burst (held
    // at 1 at least: with a slow rate and a burst of 1 a client submits once every 60 / per_minute seconds);
    // at most max_clients buckets are held (the fullest are dropped first when more clients come, which only
    // ever favours a client).
    RateLimiter(double per_minute, double burst, std::size_t max_clients = 100'000);
    ~RateLimiter();

    // Takes `tokens` (at least 0) for the client and returns true, or returns false and sets retry_after
    // (whole seconds, at least 1, at most a day) to when they will be there; more than the burst never are.
    // Safe from several threads.
    bool take(std::string_view client, Clock::time_point now, std::chrono::seconds& retry_after,
              double tokens = 1.0);
    std::size_t clients() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace warptrail::server
