// SPDX-License-Identifier: MIT
// A game as its replay proved it: what the server keeps of a submission, and the rules that read it (which
// rounds are ranked, the skill level a round counts for). Nothing here comes from what a client claims.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace warptrail::server {

// One round as the replay produced it: a round of the results document (docs/results.md).
struct VerifiedRound final {
    std::int64_t start_ms = 0;             // virtual ms at the round's start
    std::optional<std::int64_t> crash_ms;  // none: the run ended during this round
    float skill = 0.0f;                    // as typed at the setup it plays under; may be fractional
    float background = 0.0f;
    float palette = 0.0f;
    float score = 0.0f;  // the game's score at the crash
    int targets = 0;
    int steps = 0;
    bool new_best = false;
    std::optional<std::string> initials;  // typed at the high-score entry (UTF-8), none when not asked
};

// Everything a verification produced.
struct VerifiedGame final {
    std::vector<VerifiedRound> rounds;
    std::string end;            // how the run ended: "normal", "script", "stop", "fatal", "break", ...
    std::string message;        // the fatal error's or Break's message, else empty
    int format = 0;             // the recording's format version
    std::string clock;          // its start clock, "HH:MM:SS.hh"
    std::int64_t count_us = 0;  // its count length
    std::int64_t end_ms = 0;    // its end moment
    std::string canonical;      // the recording written anew without comments: stored, served, deduplicated
};

// The standard count length: only games played at it are ranked (a slower count gives more time).
inline constexpr std::int64_t kRankedCountUs = 1000;

// Reads the JSON the verifier printed. None, with the reason, when it is not what the verifier writes.
std::optional<VerifiedGame> parse_verifier_output(std::string_view json, std::string& error);

// A round is ranked when it ended in a crash and the game ran at the standard count length.
bool is_ranked(const VerifiedGame& game, const VerifiedRound& round);

// The whole skill level 1..5 a round counts for. A step waits floor(skill x 20) counts (the counted delay
// loops while its counter is not above the limit); a fractional skill counts for the whole level whose pace
// is the nearest one not harder than the one played: ceil(floor(skill x 20) / 20), in the game's float.
int skill_level(float skill);

// Lower-case hex SHA-256 of the canonical recording: the same game submitted twice has the same digest.
std::string digest_of(std::string_view canonical);

}  // namespace warptrail::server
