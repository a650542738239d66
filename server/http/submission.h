// SPDX-License-Identifier: MIT
// What a submission (POST /api/games) can come to, as data: the route's logic returns one of these, and one
// table says for each its HTTP status, the answer's text, the metric it counts and the line it logs. A new
// outcome is a row here, not an edit at each exit of the logic.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "server/http/metrics.h"

namespace warptrail::server {

enum class Submission {
    TooLarge,
    FormUnreadable,
    NoRecordingField,
    WrongType,
    RateLimited,
    BadName,
    NoRecording,
    QueueFull,
    Stopping,
    Refused,  // by the verifier: its reason is the answer
    Failed,   // the replay crashed, hung or ran out of a limit
    NoFinishedRound,
    OverAddressBudget,  // the address stored its share of recordings for today
    BoardFull,          // the board's recordings would pass its budget
    StoreUnavailable,
    Removed,    // the operator removed this play: refused until allowed
    NameTaken,  // the name is claimed and the submission did not carry its claim token
    BadClaimToken,
    Created,
    Duplicate,
    Fault,  // anything unforeseen: 500
};

// Where an answer's Retry-After comes from.
enum class RetryAfter { None, Busy, Given };

struct SubmissionRow final {
    Submission kind = Submission::Fault;
    int status = 500;
    // The submissions counter it adds to; none for a fault, which is counted as a 500 answer only.
    std::optional<SubmitOutcome> metric;
    // The answer's text, "{}" standing for the outcome's detail; none: the answer is the game's JSON.
    const char* text = nullptr;
    // The line logged, "{}" standing for the outcome's log detail; none: nothing is logged.
    const char* log = nullptr;
    RetryAfter retry_after = RetryAfter::None;
};

// What a client that sent a submission the wrong way is told to do instead (curl -d sends a urlencoded form),
// a literal so the rows below end their texts with it.
#define WARPTRAIL_HOW_TO_SEND                                                                        \
    "send the recording as the body with Content-Type: text/plain (curl --data-binary @game.rec -H " \
    "'Content-Type: text/plain'), or as the field 'recording' of a multipart/form-data form"

// In the order of Submission.
inline constexpr SubmissionRow kSubmissionRows[] = {
    {Submission::TooLarge, 413, SubmitOutcome::TooLarge, "the recording is larger than 1 MiB"},
    {Submission::FormUnreadable, 422, SubmitOutcome::Refused,
     "the form could not be read: " WARPTRAIL_HOW_TO_SEND},
    {Submission::NoRecordingField, 422, SubmitOutcome::Refused,
     "the form has no field 'recording': " WARPTRAIL_HOW_TO_SEND},
    {Submission::WrongType, 415, SubmitOutcome::Refused,
     "a body of type {} is not taken: " WARPTRAIL_HOW_TO_SEND},
    {Submission::RateLimited, 429, SubmitOutcome::RateLimited,
     "too many submissions from this address; try again later", nullptr, RetryAfter::Given},
    {Submission::BadName, 422, SubmitOutcome::BadName, "{}"},
    {Submission::NoRecording, 422, SubmitOutcome::Refused, "the submission holds no recording"},
    {Submission::QueueFull, 503, SubmitOutcome::QueueFull, "the verification queue is full; try again later",
     nullptr, RetryAfter::Busy},
    {Submission::Stopping, 503, SubmitOutcome::QueueFull, "the server is stopping; try again later", nullptr,
     RetryAfter::Busy},
    {Submission::Refused, 422, SubmitOutcome::Refused, "{}", "submission refused: {}"},
    {Submission::Failed, 422, SubmitOutcome::Failed,
     "the recording could not be replayed within the server's limits", "submission failed to replay: {}"},
    {Submission::NoFinishedRound, 422, SubmitOutcome::NoFinishedRound,
     "no round of the game ended in a crash", "submission refused: no finished round"},
    {Submission::OverAddressBudget, 429, SubmitOutcome::OverBudget,
     "this address has stored its share of recordings for today; try again later",
     "submission refused: over the recordings' budget of its address", RetryAfter::Given},
    {Submission::BoardFull, 507, SubmitOutcome::OverBudget,
     "the board is full: it keeps at most {} MiB of recordings, and this one would pass that",
     "submission refused: over the recordings' budget of the board"},
    {Submission::StoreUnavailable, 503, SubmitOutcome::StoreUnavailable,
     "the board's store cannot be written now ({}); try again later", "submission not stored: {}",
     RetryAfter::Busy},
    {Submission::Removed, 410, SubmitOutcome::Removed, "removed by the board's operator",
     "submission refused: removed by the board's operator ({})"},
    {Submission::NameTaken, 409, SubmitOutcome::NameTaken,
     "that name is taken: send your claim token, or choose another name", "submission refused: name taken"},
    {Submission::BadClaimToken, 422, SubmitOutcome::BadName,
     "the claim token is not one this server gives (43 letters, digits, '-' or '_')"},
    {Submission::Created, 201, SubmitOutcome::Created, nullptr, "submission stored: {}"},
    {Submission::Duplicate, 200, SubmitOutcome::Duplicate, nullptr, "submission already stored: {}"},
    {Submission::Fault, 500, std::nullopt, "internal error", "submission fault: {}"},
};
#undef WARPTRAIL_HOW_TO_SEND
inline constexpr std::size_t kSubmissionCount = std::size(kSubmissionRows);

inline const SubmissionRow& row_of(Submission kind) {
    return kSubmissionRows[static_cast<std::size_t>(kind)];
}

// What one submission came to, as the route's logic found it.
struct SubmissionOutcome final {
    Submission kind = Submission::Fault;
    std::string detail;                   // for the text's {}: a reason a client may see
    std::string log_detail;               // for the log's {}
    std::string json;                     // the answer of a stored game
    std::chrono::seconds retry_after{0};  // RetryAfter::Given
    // The verifier's result when it ran, and its CPU time.
    std::optional<VerifyResult> verification;
    double cpu_seconds = 0.0;
};

// `text` with its first "{}" replaced by `detail`.
inline std::string filled(const char* text, const std::string& detail) {
    std::string out = text;
    if (const std::size_t at = out.find("{}"); at != std::string::npos) out.replace(at, 2, detail);
    return out;
}

}  // namespace warptrail::server
