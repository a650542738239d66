// SPDX-License-Identifier: MIT
// A game as its replay proved it: what the server keeps of a submission, and the rules that read it (which
// rounds are ranked, the skill level a round counts for). Nothing here comes from what a client claims.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "results/round_fields.h"

namespace warptrail::server {

// One round as the replay produced it: a round of the results document (docs/results.md), its fields
// declared once in results/round_fields.h.
using VerifiedRound = RoundResult;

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

// A round may be ranked when it ended in a crash and the game ran at the standard count length.
bool is_ranked(const VerifiedGame& game, const VerifiedRound& round);

// The round a game stands on the boards with: of those that may be ranked, the best score (the earliest of
// equal ones); none when no round may be. One play, one entry: its other rounds are kept and shown with the
// game, never on a board.
std::optional<std::size_t> ranked_round(const VerifiedGame& game);

// The whole skill level 1..5 a round counts for. A step waits floor(skill x 20) counts (the counted delay
// loops while its counter is not above the limit); a fractional skill counts for the whole level whose pace
// is the nearest one not harder than the one played: ceil(floor(skill x 20) / 20), in the game's float.
int skill_level(float skill);

// Lower-case hex SHA-256 of the canonical recording: the same game submitted twice has the same digest.
std::string digest_of(std::string_view canonical);

// The game's identity: what its replay proved, not the recording's bytes. Lower-case hex SHA-256 of its start
// (clock and count length) and of every finished round's moments, setup and results; the same play however
// it is re-encoded (another format, comments, an end line later, a key that changes nothing) has the same
// identity. Left out: the typed initials (a label, not the play), how and when the recording ended and the
// round it ended in (they follow where the recording was cut). Fixed once written: "v1" is in what is hashed.
std::string identity_of(const VerifiedGame& game);

}  // namespace warptrail::server
