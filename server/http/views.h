// SPDX-License-Identifier: MIT
// What the server shows of its board and of a verified game: the JSON answers and the HTML board. Pure
// functions of what the store holds, so tests read them without a server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/core/store.h"

namespace warptrail::server {

// "day", "week", "all" and back; none for another word.
std::optional<Period> parse_period(std::string_view word);
const char* period_word(Period period);

// A verified round as a submission's answer shows it: the results' round plus how the board counts it.
struct RoundView final {
    VerifiedRound round;
    bool ranked = false;
    int level = 0;                 // skill_level(round.skill)
    std::string initials_shown;    // the board's initials for it
    std::optional<Places> places;  // none when not ranked
};

// The initials the board shows for a round: typed at a new best, else the submitted name, else "".
std::string initials_shown(const VerifiedRound& round, const std::string& name);

// Every round of the game as the board counts it, with its places (asked of the store for ranked rounds).
std::vector<RoundView> round_views(const VerifiedGame& game, const std::string& name, std::int64_t game_id,
                                   ScoreStore& store, std::int64_t now_unix_ms);

// {"id", "url", "ranked", "rounds": [...]}: the answer to a submission (201 and 200 alike).
std::string game_answer_json(std::int64_t game_id, const std::vector<RoundView>& rounds);

// {"period", "skill", "entries": [...]}: GET /api/leaderboard.
std::string leaderboard_json(Period period, std::optional<int> level, const std::vector<BoardEntry>& entries);

// The three boards of GET /: no script, its style in /board.css.
struct Boards final {
    std::vector<BoardEntry> day;
    std::vector<BoardEntry> week;
    std::vector<BoardEntry> all;
};
std::string board_html(const Boards& boards);

// The stylesheet of the board page, served as /board.css.
const std::string& board_css();

}  // namespace warptrail::server
