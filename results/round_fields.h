// SPDX-License-Identifier: MIT
// One round of a run and its fields, declared once: the results document's writer (run_results.cpp), the
// server's reader of it (server/core/game_record.cpp) and the board's store (its `rounds` columns) all walk
// this one table, so a field added here is written, read and stored without another edit. Nothing here
// depends on the game or the platform: the server's core includes it alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

namespace warptrail {

// One round, as the game's own state had it.
struct RoundResult final {
    std::int64_t start_ms = 0;             // virtual ms when the round start was entered
    std::optional<std::int64_t> crash_ms;  // virtual ms when the crash was entered; none: the run ended first
    float skill = 0.0f;                    // the skill answer of the setup the round plays under
    float background = 0.0f;
    float palette = 0.0f;
    float score = 0.0f;  // at the crash; for a round the run ended in, as its last step left it
    int targets = 0;     // reached by a step (the round start's first target is not one)
    int steps = 0;       // each counted a point, the crashing one too
    bool new_best = false;
    std::optional<std::string> initials;  // typed at the high-score entry, UTF-8; none when none were typed
    friend bool operator==(const RoundResult&, const RoundResult&) = default;
};

// A field of a record: its name (the JSON member and the SQL column alike) and where it is held. The value's
// C++ type says how it is written and read: a whole number, a float of the game, true or false, text; an
// optional one may be null.
template <typename Record, typename Value>
struct Field final {
    const char* name;
    Value Record::*member;
};
template <typename Record, typename Value>
Field(const char*, Value Record::*) -> Field<Record, Value>;

// The round's fields in the results document's order (docs/results.md).
inline constexpr std::tuple kRoundFields{
    Field{"start_ms", &RoundResult::start_ms}, Field{"crash_ms", &RoundResult::crash_ms},
    Field{"skill", &RoundResult::skill},       Field{"background", &RoundResult::background},
    Field{"palette", &RoundResult::palette},   Field{"score", &RoundResult::score},
    Field{"targets", &RoundResult::targets},   Field{"steps", &RoundResult::steps},
    Field{"new_best", &RoundResult::new_best}, Field{"initials", &RoundResult::initials},
};

// Calls visit(field) for each field of `fields` (a tuple of Field), in order.
template <typename Fields, typename Visit>
constexpr void for_each_field(const Fields& fields, Visit&& visit) {
    std::apply([&](const auto&... field) { (visit(field), ...); }, fields);
}

}  // namespace warptrail
