// SPDX-License-Identifier: MIT
#include "server/http/metrics.h"

#include <cmath>
#include <cstdio>

namespace warptrail::server {

// Counts HTTP answers, submissions, verifier runs and pictures, and writes the totals as
// Prometheus text. The count methods each add to atomics, so threads can call them without a lock,
// and exposition later loads those same atomics. Enum values serve directly as array indexes, and
// outcome_word turns a submission's index back into its label. The queue gauges are not kept here:
// the caller passes them in for each exposition.
const char* outcome_word(SubmitOutcome outcome) {
    switch (outcome) {
        case SubmitOutcome::Created:
            return "created";
        case SubmitOutcome::Duplicate:
            return "duplicate";
        case SubmitOutcome::Refused:
            return "refused";
        case SubmitOutcome::Failed:
            return "failed";
        case SubmitOutcome::NoFinishedRound:
            return "no_finished_round";
        case SubmitOutcome::BadName:
            return "bad_name";
        case SubmitOutcome::TooLarge:
            return "too_large";
        case SubmitOutcome::RateLimited:
            return "rate_limited";
        case SubmitOutcome::QueueFull:
            return "queue_full";
        case SubmitOutcome::StoreUnavailable:
            return "store_unavailable";
        case SubmitOutcome::Removed:
            return "removed";
        case SubmitOutcome::OverBudget:
            return "over_budget";
        case SubmitOutcome::NameTaken:
            return "name_taken";
    }
    // Reached only by a value outside the enum. With no default case, a compiler that checks
    // switches can warn when a new outcome has no word.
    return "unknown";
}

// The status is the index into 600 slots, so 100 and 599 are counted while 99 and 600 are dropped
// instead of writing out of bounds.
void Metrics::count_request(int status) {
    if (status >= 100 && status < 600) ++requests_[static_cast<std::size_t>(status)];
}

// No range check: the enumerators must run from 0 without gaps, and kSubmitOutcomeCount must grow
// with them.
void Metrics::count_submission(SubmitOutcome outcome) { ++submissions_[static_cast<std::size_t>(outcome)]; }

void Metrics::count_verification(VerifyResult result, double cpu_seconds) {
    ++verifications_[static_cast<std::size_t>(result)];
    // Whole microseconds keep the sum an integer: 0.0125 s adds 12500. A negative time adds 0,
    // since the unsigned total must not wrap.
    verification_cpu_us_ += static_cast<std::uint64_t>(std::llround(std::max(0.0, cpu_seconds) * 1e6));
}

void Metrics::count_picture(bool made) { ++(made ? pictures_made_ : pictures_failed_); }

std::uint64_t Metrics::submissions(SubmitOutcome outcome) const {
    return submissions_[static_cast<std::size_t>(outcome)].load();
}

std::uint64_t Metrics::requests(int status) const {
    return status >= 100 && status < 600 ? requests_[static_cast<std::size_t>(status)].load() : 0;
}

// Each counter is loaded separately, so counts made meanwhile may show in one family and not yet
// in another.
std::string Metrics::exposition(const QueueGauges& gauges) const {
    std::string text;
    // Labels go in unescaped, so their values must hold no quote, backslash or newline.
    const auto line = [&text](const std::string& name, const std::string& labels, const std::string& value) {
        text += name + (labels.empty() ? "" : "{" + labels + "}") + " " + value + "\n";
    };
    const auto head = [&text](const char* name, const char* type, const char* help) {
        text += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    };
    head("warptrail_submissions_total", "counter", "Submissions of games, by outcome.");
    for (std::size_t i = 0; i < kSubmitOutcomeCount; ++i)
        line("warptrail_submissions_total",
             std::string("outcome=\"") + outcome_word(static_cast<SubmitOutcome>(i)) + "\"",
             std::to_string(submissions_[i].load()));
    head("warptrail_verifications_total", "counter", "Replays run by the verifier, by result.");
    // Same order as VerifyResult, whose values index the counters.
    const char* results[] = {"verified", "refused", "failed"};
    for (std::size_t i = 0; i < 3; ++i)
        line("warptrail_verifications_total", std::string("result=\"") + results[i] + "\"",
             std::to_string(verifications_[i].load()));
    head("warptrail_verification_cpu_seconds_total", "counter", "CPU time of the verifier processes.");
    char seconds[32];
    // Back to seconds: 12500 becomes 0.012500. Even the largest 64-bit total takes 21 characters,
    // within the buffer.
    std::snprintf(seconds, sizeof seconds, "%.6f", static_cast<double>(verification_cpu_us_.load()) / 1e6);
    line("warptrail_verification_cpu_seconds_total", "", seconds);
    head("warptrail_pictures_total", "counter", "Animated pictures of games made, by result.");
    line("warptrail_pictures_total", "result=\"made\"", std::to_string(pictures_made_.load()));
    line("warptrail_pictures_total", "result=\"failed\"", std::to_string(pictures_failed_.load()));
    head("warptrail_queue_length", "gauge", "Jobs waiting for a worker.");
    line("warptrail_queue_length", "", std::to_string(gauges.queued));
    head("warptrail_jobs_running", "gauge", "Jobs a worker is running.");
    line("warptrail_jobs_running", "", std::to_string(gauges.running));
    head("warptrail_requests_held", "gauge", "Requests held for an answer that comes later.");
    line("warptrail_requests_held", "", std::to_string(gauges.held));
    head("warptrail_http_requests_total", "counter", "HTTP answers, by status.");
    // Unlike outcomes, which are written even at zero, a status appears only once counted.
    for (std::size_t status = 100; status < requests_.size(); ++status)
        if (const std::uint64_t count = requests_[status].load(); count > 0)
            line("warptrail_http_requests_total", "status=\"" + std::to_string(status) + "\"",
                 std::to_string(count));
    return text;
}

}  // namespace warptrail::server
