// SPDX-License-Identifier: MIT
// The server's counters, written in the Prometheus text format at /metrics. Safe from every thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace warptrail::server {

// How a submission ended, one counter each.
enum class SubmitOutcome {
    Created,           // 201: stored
    Duplicate,         // 200: the same game was stored before
    Refused,           // 422: not a recording, or the verifier refused it
    Failed,            // 422: the replay crashed, hung or ran out of a limit
    NoFinishedRound,   // 422: verified, but no round ended in a crash
    BadName,           // 422: the name sent with it
    TooLarge,          // 413
    RateLimited,       // 429
    QueueFull,         // 503: the verification queue was full (or the server is stopping)
    StoreUnavailable,  // 503: the store could not be written
    Removed,           // 410: the play was removed by the board's operator
    OverBudget,        // 429 or 507: over the recordings' disk budget of its address or of the board
    NameTaken,         // 409: the name is claimed, and the submission did not carry its token
};
inline constexpr std::size_t kSubmitOutcomeCount = 13;
const char* outcome_word(SubmitOutcome outcome);

enum class VerifyResult { Verified, Refused, Failed };

// What the metrics read from the work pool when they are written.
struct QueueGauges final {
    std::size_t queued = 0;
    std::size_t running = 0;
    std::size_t held = 0;  // requests held for an answer that comes later
};

class Metrics final {
  public:
    void count_request(int status);
    void count_submission(SubmitOutcome outcome);
    void count_verification(VerifyResult result, double cpu_seconds);
    void count_picture(bool made);

    std::uint64_t submissions(SubmitOutcome outcome) const;
    std::uint64_t requests(int status) const;

    // The Prometheus text exposition of every counter and the gauges.
    std::string exposition(const QueueGauges& gauges) const;

  private:
    std::array<std::atomic<std::uint64_t>, 600> requests_{};  // by status, 100..599
    std::array<std::atomic<std::uint64_t>, kSubmitOutcomeCount> submissions_{};
    std::array<std::atomic<std::uint64_t>, 3> verifications_{};
    std::atomic<std::uint64_t> verification_cpu_us_{0};
    std::atomic<std::uint64_t> pictures_made_{0};
    std::atomic<std::uint64_t> pictures_failed_{0};
};

}  // namespace warptrail::server
