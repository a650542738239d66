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
    std::optional<Places> sizes;   // the entries of each board it has a place on (places' "of"), when ranked
};

// The initials the board shows for a round: typed at a new best, else the submitted name, else "".
std::string initials_shown(const VerifiedRound& round, const std::string& name);

// Every round of the game as the board counts it, with its places (asked of the store for ranked rounds) and
// the boards' sizes (`sizes` where the store gave them as it stored the game, else asked of it).
std::vector<RoundView> round_views(const VerifiedGame& game, const std::string& name, std::int64_t game_id,
                                   ScoreStore& store, std::int64_t now_unix_ms,
                                   const std::optional<BoardSizes>& sizes = std::nullopt);

// {"id", "url", "ranked", "rounds": [...]}: the answer to a submission (201 and 200 alike).
// `claim_token`: the token of the name this submission claimed, given once ("": none).
std::string game_answer_json(std::int64_t game_id, const std::vector<RoundView>& rounds,
                             const std::string& claim_token = "");

// {"period", "skill", "offset", "size", "entries": [...]}: GET /api/leaderboard.
// `offset`: the first entry's place less one; `size`: the entries the whole board holds.
std::string leaderboard_json(Period period, std::optional<int> level, const std::vector<BoardEntry>& entries,
                             std::int64_t offset, std::int64_t size);

// One table of the board page: a board (period, level) from its entry `offset` on, and how many it holds.
struct BoardTable final {
    Period period = Period::All;
    std::optional<int> level;  // 1..5, or every level
    std::int64_t offset = 0;   // the first entry's place less one
    std::int64_t size = 0;     // the entries the whole board holds
    std::vector<BoardEntry> entries;
};
// The board page, GET /: no script, its style in /board.css. `paged`: one board, its page with links to the
// pages before and after; else the front (the top of each period, each with a link to its further pages).
// Each row is the target #game-ID (highlighted when the link names it); a row of the UTC day of `now_unix_ms`
// shows its time (HH:MM), an older one its date.
struct BoardView final {
    std::vector<BoardTable> tables;
    bool paged = false;
    std::int64_t now_unix_ms = 0;
};
std::string board_html(const BoardView& view);

// The board page that holds an entry at `place` (1-based) of the board (period, level), its row the target:
// "/?period=day&page=2#game-7" (with &skill=L for a level's board).
std::string board_page_link(Period period, std::optional<int> level, std::int64_t place,
                            std::int64_t game_id);
inline constexpr int kBoardPageRows = 20;

// A player's page, GET /players/NAME: the name's best of today, this week and all time, a plot of its scores
// over time (inline SVG drawn here: no script), and every game with its film. `games` oldest first.
std::string player_html(const std::string& name, const std::vector<PlayerGame>& games,
                        std::int64_t now_unix_ms);
// The plot alone: a circle per ranked game, its score in data-score, x its moment, y its score from 0.
std::string score_plot_svg(const std::vector<PlayerGame>& games);

// A film page's own tags: what a link to it shows where links are shared (Open Graph and Twitter's card),
// from the stored game: its name or initials, its best ranked round's score and skill, its date and place.
// With `public_url` (the board's address, --public-url), its still (/games/ID.png) as og:image and
// twitter:image, a large card; without it no picture is named: a preview needs an absolute URL, and a page
// never takes its own address from the request (a client could make it advertise another site).
std::string film_head(const GameRecord& record, const std::optional<Places>& places,
                      const std::string& public_url = "");

// The film page's header, above the picture (id "wt-film-head"): the name or initials (and the name sent,
// linked to its page), each round's score and skill, the date and time (UTC) and the ranked round's places on
// today's, this week's and the all-time board, each linking the board page that holds the entry, its row
// highlighted. Its data-board attribute is entry_board_link's: where the film's "back to the board" leads.
std::string film_header_html(const GameRecord& record, const std::optional<Places>& places);

// The board page that holds a ranked entry, on the first board it stands on (today's, else this week's,
// else the all-time one): "/?period=day&page=2#game-7"; "" when it has no places.
std::string entry_board_link(const std::optional<Places>& places, std::int64_t game_id);

// The path of a name's page, each byte but letters, digits and -._~ percent-encoded: "/players/Zo%C3%AB".
std::string player_path(const std::string& name);

// "1st", "2nd", "3rd", "4th", "11th", "12th", "13th", "21st", "112th".
std::string ordinal(std::int64_t number);

// The stylesheet of the board page, served as /board.css.
const std::string& board_css();

}  // namespace warptrail::server
