// SPDX-License-Identifier: MIT
// The board's schema, one step per version, and the rules both stores apply alike. Steps are only ever added,
// never edited: a board made by an older program is migrated step by step, in one transaction, under a lock.
// Each step is written once for each database, to the same tables, columns and meaning.
#pragma once

#include <cstdint>
#include <iterator>
#include <limits>
#include <string>

#include "server/core/store.h"

namespace warptrail::server::schema {

// A step's SQL for each database (the same text where they agree), and whether the store then fills in what
// only the program can work out.
struct Step final {
    const char* sqlite;
    const char* postgres;
    bool fills_identity = false;  // games.identity of the games stored before (identity_of)
};

inline constexpr const char* kAddIdentity = R"sql(
ALTER TABLE games ADD COLUMN identity TEXT;
CREATE INDEX games_by_identity ON games (identity);
)sql";

// In a ranked game the ranked rounds are those that crashed: the better round is looked for by crash_ms, not
// by ranked, so the look-up walks the game's own rounds (its key) and not an index of every ranked round.
inline constexpr const char* kOneEntryPerPlay = R"sql(
UPDATE rounds SET ranked = FALSE WHERE ranked = TRUE AND EXISTS (
  SELECT 1 FROM rounds AS better WHERE better.game_id = rounds.game_id AND better.crash_ms IS NOT NULL AND
    (better.score > rounds.score OR (better.score = rounds.score AND better.round < rounds.round)));
UPDATE rounds SET ranked = FALSE WHERE ranked = TRUE AND game_id IN (
  SELECT later.id FROM games AS later JOIN games AS earlier ON earlier.identity = later.identity AND
    earlier.id < later.id);
)sql";

inline constexpr Step kSteps[] = {
    // 1: games, their rounds, and the indexes the boards read in order.
    {R"sql(
CREATE TABLE games (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  digest TEXT NOT NULL UNIQUE,
  canonical TEXT NOT NULL,
  format INTEGER NOT NULL,
  clock TEXT NOT NULL,
  count_us INTEGER NOT NULL,
  end_ms INTEGER NOT NULL,
  end_reason TEXT NOT NULL,
  message TEXT NOT NULL,
  name TEXT NOT NULL,
  submitted_unix_ms INTEGER NOT NULL
);
CREATE TABLE rounds (
  game_id INTEGER NOT NULL REFERENCES games(id) ON DELETE CASCADE,
  round INTEGER NOT NULL,
  start_ms INTEGER NOT NULL,
  crash_ms INTEGER,
  skill REAL NOT NULL,
  background REAL NOT NULL,
  palette REAL NOT NULL,
  score REAL NOT NULL,
  targets INTEGER NOT NULL,
  steps INTEGER NOT NULL,
  new_best INTEGER NOT NULL,
  initials TEXT,
  ranked INTEGER NOT NULL,
  level INTEGER NOT NULL,
  shown TEXT NOT NULL,
  submitted_unix_ms INTEGER NOT NULL,
  PRIMARY KEY (game_id, round)
);
-- `ranked` leads each index (not a partial index's WHERE: SQLite 3.40 then reads the table to check it, and a
-- count of the rounds above one walks the table instead of the index alone).
CREATE INDEX rounds_by_score ON rounds (ranked, score DESC, submitted_unix_ms, game_id, round);
CREATE INDEX rounds_by_level ON rounds (ranked, level, score DESC, submitted_unix_ms, game_id, round);
-- The day's board reads only this index (it holds every column it shows).
CREATE INDEX rounds_by_time ON rounds (ranked, submitted_unix_ms, score, game_id, round, level, skill, shown);
)sql",
     // REAL is the game's float exactly; an identity never gives a removed game's id again.
     R"sql(
CREATE TABLE games (
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  digest TEXT NOT NULL UNIQUE,
  canonical TEXT NOT NULL,
  format INTEGER NOT NULL,
  clock TEXT NOT NULL,
  count_us BIGINT NOT NULL,
  end_ms BIGINT NOT NULL,
  end_reason TEXT NOT NULL,
  message TEXT NOT NULL,
  name TEXT NOT NULL,
  submitted_unix_ms BIGINT NOT NULL
);
CREATE TABLE rounds (
  game_id BIGINT NOT NULL REFERENCES games(id) ON DELETE CASCADE,
  round INTEGER NOT NULL,
  start_ms BIGINT NOT NULL,
  crash_ms BIGINT,
  skill REAL NOT NULL,
  background REAL NOT NULL,
  palette REAL NOT NULL,
  score REAL NOT NULL,
  targets INTEGER NOT NULL,
  steps INTEGER NOT NULL,
  new_best BOOLEAN NOT NULL,
  initials TEXT,
  ranked BOOLEAN NOT NULL,
  level INTEGER NOT NULL,
  shown TEXT NOT NULL,
  submitted_unix_ms BIGINT NOT NULL,
  PRIMARY KEY (game_id, round)
);
CREATE INDEX rounds_by_score ON rounds (score DESC, submitted_unix_ms, game_id, round) WHERE ranked;
CREATE INDEX rounds_by_level ON rounds (level, score DESC, submitted_unix_ms, game_id, round) WHERE ranked;
CREATE INDEX rounds_by_time ON rounds (submitted_unix_ms) INCLUDE (score, game_id, round, level, skill, shown)
  WHERE ranked;
)sql"},
    // 2: a game's identity, what its replay proved (identity_of), so that one play is one game however it
    // was encoded; filled in for the games stored before.
    {kAddIdentity, kAddIdentity, true},
    // 3: the plays the operator removed, refused when sent again until allowed (by the removed game's id).
    {R"sql(
CREATE TABLE refused_games (
  game_id INTEGER PRIMARY KEY,
  identity TEXT NOT NULL,
  removed_unix_ms INTEGER NOT NULL
);
CREATE INDEX refused_by_identity ON refused_games (identity);
)sql",
     R"sql(
CREATE TABLE refused_games (
  game_id BIGINT PRIMARY KEY,
  identity TEXT NOT NULL,
  removed_unix_ms BIGINT NOT NULL
);
CREATE INDEX refused_by_identity ON refused_games (identity);
)sql"},
    // 4: one play, one entry: of each game only its best round stays ranked (ranked_round), and of a play
    // stored more than once before it had an identity only its first game.
    {kOneEntryPerPlay, kOneEntryPerPlay},
    // 5: the bytes of each game's canonical recording, which the recordings' disk budget sums.
    {R"sql(
ALTER TABLE games ADD COLUMN canonical_bytes INTEGER NOT NULL DEFAULT 0;
UPDATE games SET canonical_bytes = length(CAST(canonical AS BLOB));
)sql",
     R"sql(
ALTER TABLE games ADD COLUMN canonical_bytes BIGINT NOT NULL DEFAULT 0;
UPDATE games SET canonical_bytes = octet_length(canonical);
)sql"},
    // 6: the names claimed by their first verified submission: the name as compared (case-folded, NFC) and
    // the SHA-256 of its claim token, never the token.
    {R"sql(
CREATE TABLE names (
  name_key TEXT PRIMARY KEY,
  token_sha256 TEXT NOT NULL,
  claimed_unix_ms INTEGER NOT NULL
);
)sql",
     R"sql(
CREATE TABLE names (
  name_key TEXT PRIMARY KEY,
  token_sha256 TEXT NOT NULL,
  claimed_unix_ms BIGINT NOT NULL
);
)sql"},
    // 7: each game's name as names are compared, for its player's page (games stored before: lower(), which
    // SQLite applies to ASCII letters only).
    {R"sql(
ALTER TABLE games ADD COLUMN name_key TEXT NOT NULL DEFAULT '';
UPDATE games SET name_key = lower(name);
CREATE INDEX games_by_name_key ON games (name_key, submitted_unix_ms);
)sql",
     R"sql(
ALTER TABLE games ADD COLUMN name_key TEXT NOT NULL DEFAULT '';
UPDATE games SET name_key = lower(name);
CREATE INDEX games_by_name_key ON games (name_key, submitted_unix_ms);
)sql"},
    // 8: how many ranked entries each score has on each board (span 0: all time, start 0; span 1: the UTC day
    // starting at start_ms), so that a place or a board's size walks the distinct scores, not the rows; kept
    // by every write that changes the boards, in its transaction. Built here from the rounds stored before.
    {R"sql(
CREATE TABLE score_counts (
  span INTEGER NOT NULL,
  start_ms INTEGER NOT NULL,
  score REAL NOT NULL,
  level INTEGER NOT NULL,
  n INTEGER NOT NULL,
  PRIMARY KEY (span, start_ms, score, level)
) WITHOUT ROWID;
INSERT INTO score_counts (span, start_ms, score, level, n)
  SELECT 0, 0, score, level, count(*) FROM rounds WHERE ranked = TRUE GROUP BY score, level;
INSERT INTO score_counts (span, start_ms, score, level, n)
  SELECT 1, day, score, level, count(*) FROM (SELECT submitted_unix_ms -
    ((submitted_unix_ms % 86400000) + 86400000) % 86400000 AS day, score, level FROM rounds
    WHERE ranked = TRUE) AS ranked_rounds GROUP BY day, score, level;
)sql",
     R"sql(
CREATE TABLE score_counts (
  span INTEGER NOT NULL,
  start_ms BIGINT NOT NULL,
  score REAL NOT NULL,
  level INTEGER NOT NULL,
  n BIGINT NOT NULL,
  PRIMARY KEY (span, start_ms, score, level)
);
INSERT INTO score_counts (span, start_ms, score, level, n)
  SELECT 0, 0, score, level, count(*) FROM rounds WHERE ranked GROUP BY score, level;
INSERT INTO score_counts (span, start_ms, score, level, n)
  SELECT 1, day, score, level, count(*) FROM (SELECT submitted_unix_ms -
    ((submitted_unix_ms % 86400000) + 86400000) % 86400000 AS day, score, level FROM rounds
    WHERE ranked) AS ranked_rounds GROUP BY day, score, level;
)sql"},
};
static_assert(std::size(kSteps) == kSchemaVersion);

inline std::string newer_schema_message(std::int64_t found, const std::string& where) {
    return "the board's schema is version " + std::to_string(found) + "; this program knows up to " +
           std::to_string(kSchemaVersion) + " (" + where + "): upgrade this program first";
}

// The initials a board shows for a round: those typed at a new best, else the name sent with the game.
inline std::string shown_initials(const VerifiedRound& round, const std::string& name) {
    if (round.new_best && round.initials && !round.initials->empty()) return *round.initials;
    return name;
}

// The first moment on a board: the UTC day's start, the 7 x 24 hours before now, or all time.
inline std::int64_t period_start_ms(Period period, std::int64_t now_unix_ms) {
    constexpr std::int64_t kDayMs = 24 * 60 * 60 * 1000;
    switch (period) {
        case Period::Day: {
            const std::int64_t into_day = now_unix_ms % kDayMs;
            return now_unix_ms - (into_day < 0 ? into_day + kDayMs : into_day);
        }
        case Period::Week:
            return now_unix_ms - 7 * kDayMs;
        case Period::All:
            break;
    }
    return std::numeric_limits<std::int64_t>::min();
}

}  // namespace warptrail::server::schema
