// SPDX-License-Identifier: MIT
#include "server/http/views.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <tuple>

#include "server/core/schema.h"
#include "server/http/board_script.h"
#include "server/http/text.h"

namespace warptrail::server {
namespace {

// Keys in the order the API documents them.
using json = nlohmann::ordered_json;

// A game's float as JSON that reads back to the same float: whole values as integers.
json float_json(float value) {
    // The bound keeps the cast within what a 64-bit integer holds; without it the conversion of a
    // huge float would be undefined. 140.0f is written as 140, and 2.5f goes on to the text below.
    if (std::isfinite(value) && std::nearbyint(value) == value && std::fabs(value) < 1e15f)
        return static_cast<std::int64_t>(value);
    // Widening the float directly would show its rounding error: 0.1f becomes 0.10000000149011612
    // as a double. Reading its shortest text "0.1" back as a double gives a number that prints as
    // 0.1.
    const std::string text = float_text(value);
    double read = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), read);
    return read;
}

std::string dump(const json& document) {
    // Text from a player is UTF-8 (typed initials); anything else is replaced rather than refused.
    return document.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A missing value becomes null, so the key stays in the answer whether or not there is a value.
json optional_json(const std::optional<std::int64_t>& value) { return value ? json(*value) : json(nullptr); }

}  // namespace

// The match is exact, with no change of case: "Day" or an empty word gives none, and the caller
// decides what that means.
std::optional<Period> parse_period(std::string_view word) {
    if (word == "day") return Period::Day;
    if (word == "week") return Period::Week;
    if (word == "all") return Period::All;
    return std::nullopt;
}

// The inverse of parse_period: its words go into links, section ids and the JSON, so a word
// changed in one function must be changed in the other.
const char* period_word(Period period) {
    switch (period) {
        case Period::Day:
            return "day";
        case Period::Week:
            return "week";
        case Period::All:
            break;
    }
    return "all";
}

// The one rule the stores apply too, so the answer shows what the board will.
std::string initials_shown(const VerifiedRound& round, const std::string& name) {
    return schema::shown_initials(round, name);
}

// Gives one view for each round, in the game's order. Only the ranked round asks the store for
// places, so for the other rounds places and sizes stay empty. A caller that already knows the
// boards' sizes passes them in and spares the store three more questions.
std::vector<RoundView> round_views(const VerifiedGame& game, const std::string& name, std::int64_t game_id,
                                   ScoreStore& store, std::int64_t now_unix_ms,
                                   const std::optional<BoardSizes>& sizes) {
    std::vector<RoundView> views;
    const std::optional<std::size_t> ranked = ranked_round(game);
    for (std::size_t index = 0; index < game.rounds.size(); ++index) {
        RoundView view;
        view.round = game.rounds[index];
        // Compares a number with an optional: when the game has no ranked round, the comparison is
        // false for each index.
        view.ranked = index == ranked;
        view.level = skill_level(view.round.skill);
        view.initials_shown = initials_shown(view.round, name);
        // The round is named to the store by its index within the game. The result may still be
        // empty, and then the sizes are not looked up either.
        if (view.ranked) view.places = store.places(game_id, static_cast<int>(index), now_unix_ms);
        if (view.places && sizes) {
            // Places serves here as a plain set of three numbers, one for each period; these are
            // the boards' sizes, not positions on them.
            view.sizes = Places{static_cast<int>(sizes->day), static_cast<int>(sizes->week),
                                static_cast<int>(sizes->all)};
        } else if (view.places) {
            // One store query for each period, used when the caller gave no sizes. All three use
            // the same moment, so the periods they cover agree with those of the places above.
            const auto size = [&](Period period) {
                return static_cast<int>(store.board_size(BoardQuery{period, std::nullopt, 1, now_unix_ms}));
            };
            view.sizes = Places{size(Period::Day), size(Period::Week), size(Period::All)};
        }
        views.push_back(std::move(view));
    }
    return views;
}

// Builds the answer for one game: the facts of each round, and at the top what follows from them
// together, namely whether a round is ranked and where its entry stands. Missing values are
// written as null, so a client finds the same keys each time.
std::string game_answer_json(std::int64_t game_id, const std::vector<RoundView>& rounds,
                             const std::string& claim_token) {
    json list = json::array();
    bool any_ranked = false;
    std::string board_link;
    // Used for the places and for the board sizes, which have the same type. An empty optional
    // gives null rather than an object of zeros.
    const auto places_json = [](const std::optional<Places>& places) {
        if (!places) return json(nullptr);
        return json{{"day", places->day}, {"week", places->week}, {"all", places->all}};
    };
    for (const RoundView& view : rounds) {
        const VerifiedRound& round = view.round;
        any_ranked = any_ranked || view.ranked;
        // entry_board_link returns an empty string for a round without a place, so the test that
        // follows keeps looking until a round yields a link.
        const json places = places_json(view.places);
        // The entry's row on the first board it stands on: today's, unless it was stored on an earlier day.
        if (board_link.empty()) board_link = entry_board_link(view.places, game_id);
        // "initials" holds what the round itself recorded and may be null, while "initials_shown"
        // is the text chosen for display.
        list.push_back({{"start_ms", round.start_ms},
                        {"crash_ms", optional_json(round.crash_ms)},
                        {"skill", float_json(round.skill)},
                        {"background", float_json(round.background)},
                        {"palette", float_json(round.palette)},
                        {"score", float_json(round.score)},
                        {"targets", round.targets},
                        {"steps", round.steps},
                        {"new_best", round.new_best},
                        {"initials", round.initials ? json(*round.initials) : json(nullptr)},
                        {"ranked", view.ranked},
                        {"level", view.level},
                        {"initials_shown", view.initials_shown},
                        {"places", places},
                        {"board_sizes", places_json(view.sizes)}});
    }
    // An empty link or claim token is written as null, so a client need not tell an empty string
    // from a missing one.
    return dump({{"id", game_id},
                 {"url", "/games/" + std::to_string(game_id)},
                 {"ranked", any_ranked},
                 {"board", board_link.empty() ? json(nullptr) : json(board_link)},
                 {"claim_token", claim_token.empty() ? json(nullptr) : json(claim_token)},
                 {"rounds", list}});
}

// Writes one slice of a board. offset is the number of entries before the slice and size that of
// the whole board, so a client can work out whether more follow.
std::string leaderboard_json(Period period, std::optional<int> level, const std::vector<BoardEntry>& entries,
                             std::int64_t offset, std::int64_t size) {
    json list = json::array();
    // Places are counted, not read from the entries: with an offset of 100 the first entry gets
    // 101. This holds only if the entries are consecutive and in the board's order.
    std::int64_t place = offset;
    for (const BoardEntry& entry : entries) {
        list.push_back({{"place", ++place},
                        {"id", entry.game_id},
                        {"round", entry.round},
                        {"score", float_json(entry.score)},
                        {"initials", entry.initials},
                        {"skill", float_json(entry.skill)},
                        {"level", entry.level},
                        {"submitted", iso_utc(entry.submitted_unix_ms)},
                        {"name", entry.name}});
    }
    // A null "skill" stands for the board over all skill levels.
    return dump({{"period", period_word(period)},
                 {"skill", level ? json(*level) : json(nullptr)},
                 {"offset", offset},
                 {"size", size},
                 {"entries", list}});
}

namespace {

// Each game's film, recording and picture: many pages, some costly to make, so crawlers are asked not to
// follow them from the board (robots.txt keeps the pictures and recordings out; a film page and its still
// are let in, for the preview of a link someone shared).
std::string game_links(const std::string& game) {
    // game is a path such as "/games/12" built from a number, so it is put into the markup without
    // escaping. The recording and the picture are the same path with an ending.
    return "<a rel=\"nofollow\" href=\"" + game + "\">watch</a> <a rel=\"nofollow\" href=\"" + game +
           ".txt\">recording</a> <a rel=\"nofollow\" href=\"" + game + ".gif\">picture</a>";
}

// The heading for readers. period_word gives the word for links and ids, so this text can change
// without breaking a link.
const char* period_title(Period period) {
    switch (period) {
        case Period::Day:
            return "Today";
        case Period::Week:
            return "This week";
        case Period::All:
            break;
    }
    return "All time";
}

// "/?period=week&skill=3&page=2": a board's page (1-based).
std::string board_query(Period period, std::optional<int> level, std::int64_t page) {
    // The level and the page are added only when they differ from the plain board. Page 1 is left
    // out, so the first page has the same address however it is reached.
    std::string link = std::string("/?period=") + period_word(period);
    if (level) link += "&skill=" + std::to_string(*level);
    if (page > 1) link += "&page=" + std::to_string(page);
    return link;
}

// Rounds the division up, so a last page that is partly filled counts. If a page had 50 rows, 51
// entries would give (51 + 49) / 50 = 2 pages. An empty board still counts as one page, which
// keeps "page 1 of 1" sensible.
std::string pages_of(std::int64_t size) {
    return std::to_string(std::max<std::int64_t>(1, (size + kBoardPageRows - 1) / kBoardPageRows));
}

// A row's moment: its time on the day it is shown, else its date; the whole moment in its datetime.
std::string moment_cell(std::int64_t submitted_unix_ms, std::int64_t now_unix_ms) {
    // The day is that of now_unix_ms, as passed in by the caller, and not read from the clock
    // here, so the rows of one page are judged by the same moment.
    const bool today = submitted_unix_ms >= schema::period_start_ms(Period::Day, now_unix_ms);
    return "<time datetime=\"" + iso_utc(submitted_unix_ms) + "\">" +
           (today ? utc_hh_mm(submitted_unix_ms) : iso_date(submitted_unix_ms)) + "</time>";
}

// The initials shown, leading to the page of the name the game was sent with.
std::string initials_cell(const BoardEntry& entry) {
    // The span is there for the style sheet, which limits its width and cuts off what does not
    // fit, whether or not the initials are a link.
    const std::string shown = "<span>" + escape_html(entry.initials) + "</span>";
    if (entry.name.empty()) return shown;
    // The path is percent-encoded for the URL and then escaped for the attribute: these are two
    // separate needs. The title carries the full name, which the cell may not show.
    return "<a href=\"" + escape_html(player_path(entry.name)) + "\" title=\"" + escape_html(entry.name) +
           "\">" + shown + "</a>";
}

// The top of every page: its title, and the way to the board and to play; `head` is added to its <head>.
std::string page_head(const std::string& title, const std::string& head = "") {
    // title and head go in as they are, so a caller must escape any text that came from a player,
    // as player_html does with the name. The <header> is left open for the caller to add a line of
    // its own and close it.
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>" +
           title +
           "</title>\n<link rel=\"stylesheet\" href=\"/board.css\">\n"
           // No icon of its own, said here so that a browser does not ask for /favicon.ico.
           "<link rel=\"icon\" href=\"data:,\">\n" +
           head +
           "</head>\n<body>\n"
           "<header><h1>" +
           title +
           "</h1>\n<nav class=\"site\"><a href=\"/\">the board</a> \u00b7 <a "
           "href=\"/play/\">play</a></nav>\n";
}

// Appends one board to html: the heading, the links to its skill levels, the rows, and the way to
// further pages. paged says whether the table is a page of its own with links both ways, or an
// excerpt that links on to the rest.
void append_table(std::string& html, const BoardTable& table, bool paged, std::int64_t now_unix_ms) {
    // The id combines the period and the level, such as "week" or "week-3", so that tables for
    // different boards on one page have different ids.
    const std::string anchor = std::string(period_word(table.period)) +
                               (table.level ? "-" + std::to_string(*table.level) : std::string());
    html += "<section id=\"" + anchor + "\"><h2>" + period_title(table.period);
    if (table.level) html += ", skill " + std::to_string(*table.level);
    html += " <small>" + std::to_string(table.size) + (table.size == 1 ? " entry" : " entries") +
            "</small></h2>\n";
    // The same board at each skill level, and at every level.
    html += "<p class=\"levels\">skill:";
    // The level on show is plain emphasis and the others are links. Two empty optionals compare
    // equal, so "every" is marked when the table has no level. The links lead to page 1, since a
    // page number of this board means nothing on another.
    const auto level_link = [&](std::optional<int> level, const std::string& word) {
        html += level == table.level
                    ? " <strong>" + word + "</strong>"
                    : " <a href=\"" + board_query(table.period, level, 1) + "\">" + word + "</a>";
    };
    level_link(std::nullopt, "every");
    // The levels offered are fixed at 1 to 5. If the scale of levels changes, this range must
    // change with it, or a board will have no link.
    for (int level = 1; level <= 5; ++level) level_link(level, std::to_string(level));
    html += "</p>\n";
    html +=
        "<table>\n<thead><tr><th>Place</th><th>Score</th><th>Initials</th><th>Skill</th><th>When (UTC)</th>"
        "<th>Game</th></tr></thead>\n<tbody>\n";
    // The cell spans 6 columns, the number of headings in the row above; a new column has to be
    // counted here too.
    if (table.entries.empty())
        html += "<tr><td colspan=\"6\" class=\"empty\">No verified scores yet.</td></tr>\n";
    // Counting starts at the entries skipped by earlier pages, so places run on from page to page.
    // The increment comes before the use: an offset of 0 gives place 1.
    std::int64_t place = table.offset;
    for (const BoardEntry& entry : table.entries) {
        const std::string id = std::to_string(entry.game_id);
        // The row's id is what the "#game-" part of board_page_link points to, and the style sheet
        // marks the row a link names. The two spellings must stay the same.
        html += "<tr id=\"game-" + id + "\"><td>" + std::to_string(++place) + "</td><td class=\"score\">" +
                float_text(entry.score) + "</td><td class=\"initials\">" + initials_cell(entry) +
                "</td><td>" + float_text(entry.skill) + "</td><td>" +
                moment_cell(entry.submitted_unix_ms, now_unix_ms) + "</td><td>" + game_links("/games/" + id) +
                "</td></tr>\n";
    }
    html += "</tbody>\n</table>\n";
    // The offset is taken to be a whole number of pages: zero rows skipped is page 1, and twice
    // kBoardPageRows skipped is page 3.
    const std::int64_t page = table.offset / kBoardPageRows + 1;
    // True while entries remain after those shown. The actual number of rows is used rather than
    // kBoardPageRows, so this also holds for a table that shows fewer rows than a page has.
    const bool more = table.offset + static_cast<std::int64_t>(table.entries.size()) < table.size;
    if (paged) {
        html += "<nav class=\"pages\">";
        if (page > 1)
            html += "<a rel=\"prev\" href=\"" + board_query(table.period, table.level, page - 1) +
                    "\">previous</a> ";
        html += "page " + std::to_string(page) + " of " + pages_of(table.size);
        if (more)
            html +=
                " <a rel=\"next\" href=\"" + board_query(table.period, table.level, page + 1) + "\">next</a>";
        html += "</nav>\n";
    } else if (more) {
        // The excerpt is taken to be the top of the board, so the link goes on to page 2.
        html += "<nav class=\"pages\"><a href=\"" + board_query(table.period, table.level, 2) +
                "\">more of " + period_title(table.period) + "</a></nav>\n";
    }
    html += "</section>\n";
}

}  // namespace

// Writes a number with its English ending, for numbers from 0 up.
std::string ordinal(std::int64_t number) {
    const std::int64_t tens = number % 100;
    const char* suffix = "th";
    // The numbers ending in 11, 12 and 13 keep "th" in spite of their last digit: 111 leaves 11
    // here and becomes "111th", while 121 leaves 21, passes on to the last digit 1 and becomes
    // "121st".
    if (tens < 11 || tens > 13) {
        switch (number % 10) {
            case 1:
                suffix = "st";
                break;
            case 2:
                suffix = "nd";
                break;
            case 3:
                suffix = "rd";
                break;
            default:
                break;
        }
    }
    return std::to_string(number) + suffix;
}

std::string board_page_link(Period period, std::optional<int> level, std::int64_t place,
                            std::int64_t game_id) {
    // Places count from 1, so 1 is taken off before dividing. If a page had 50 rows, place 50
    // would give 49 / 50 + 1 = 1 and place 51 would give 50 / 50 + 1 = 2. A place below 1 leads to
    // the first page.
    const std::int64_t page = place < 1 ? 1 : (place - 1) / kBoardPageRows + 1;
    return board_query(period, level, page) + "#game-" + std::to_string(game_id);
}

std::string board_html(const BoardView& view) {
    // page_head leaves the header open, and the text here closes it. The script's tag goes into
    // the head.
    std::string html =
        page_head("warptrail: verified scores", kBoardScriptTag) +
        "<p>Every score here was proved by replaying its game. <a href=\"/play/\">Play a game</a>, then "
        "submit "
        "it.</p></header>\n<main>\n";
    // The tables share one now_unix_ms, so "today" means the same day in each of them.
    for (const BoardTable& table : view.tables) append_table(html, table, view.paged, view.now_unix_ms);
    html += "</main>\n</body>\n</html>\n";
    return html;
}

// Chooses the board to link to from an entry's places, where a place of 0 or less means it is not
// on that board. An empty string means there is nothing to link to: game_answer_json turns it into
// null and film_header_html into the way to the front page.
std::string entry_board_link(const std::optional<Places>& places, std::int64_t game_id) {
    if (!places || places->all <= 0) return "";
    const Places& at = *places;
    // The shortest period with a place wins. With day 0, week 4 and all 90, the link goes to place
    // 4 of the week's board.
    const Period period = at.day > 0 ? Period::Day : at.week > 0 ? Period::Week : Period::All;
    // Repeats the order of the choice above; the two must change together, or the link would
    // combine one board with the place on another.
    const int place = at.day > 0 ? at.day : at.week > 0 ? at.week : at.all;
    return board_page_link(period, std::nullopt, place, game_id);
}

namespace {

// Who a film's game is: the initials its ranked round shows, else the name it was sent with.
std::string film_who(const GameRecord& record) {
    // The result is empty when the game was sent without a name and has no ranked round, and
    // perhaps also when the initials are blank. The callers then write "a verified game".
    const std::optional<std::size_t> ranked = ranked_round(record.game);
    return ranked ? initials_shown(record.game.rounds[*ranked], record.name) : record.name;
}

}  // namespace

// Builds the head of a film's page from the stored game: who played, each round with its score,
// when it was sent and where it stands. Text from the player passes through escape_html on its way
// in.
std::string film_header_html(const GameRecord& record, const std::optional<Places>& places) {
    const std::string who = film_who(record);
    const std::string id = std::to_string(record.id);
    const std::string board = entry_board_link(places, record.id);
    // The board's link is also kept as data on the element, where a script can read it. A game
    // without a place gets "/" there, so the value is never empty.
    std::string html = "<header id=\"wt-film-head\" data-board=\"" +
                       escape_html(board.empty() ? "/" : board) + "\">\n<h1><span class=\"wt-who\">" +
                       (who.empty() ? std::string("a verified game") : escape_html(who)) + "</span>";
    // Shown only when the name adds something: without a ranked round, who is the name itself and
    // would appear twice.
    if (!record.name.empty() && record.name != who)
        html += " <small>sent as <a href=\"" + escape_html(player_path(record.name)) + "\">" +
                escape_html(record.name) + "</a></small>";
    html += "</h1>\n<ol class=\"wt-rounds\">";
    const std::optional<std::size_t> ranked = ranked_round(record.game);
    for (std::size_t index = 0; index < record.game.rounds.size(); ++index) {
        const VerifiedRound& round = record.game.rounds[index];
        // As the index is compared with an optional, no round is marked when none is ranked.
        html += std::string("<li") + (index == ranked ? " class=\"wt-ranked\"" : "") + "><b>" +
                float_text(round.score) + "</b> points, skill " + float_text(round.skill);
        // A round without a moment of crash did not come to its end.
        if (!round.crash_ms) html += " (not finished)";
        html += "</li>";
    }
    html += "</ol>\n<p class=\"wt-when\"><time datetime=\"" + iso_utc(record.submitted_unix_ms) + "\">" +
            iso_date(record.submitted_unix_ms) + " " + utc_hh_mm(record.submitted_unix_ms) + " UTC</time>";
    // The same condition under which entry_board_link gives no link, so the words and the
    // data-board value agree.
    if (!places || places->all <= 0) {
        html += " \u00b7 not ranked";
    } else {
        // Each period becomes a row of the board, its place and the words that follow it. Places
        // of 0, 3 and 12 give "3rd this week" and "12th of all time", with nothing for today.
        for (const auto& [period, place, words] : {std::tuple{Period::Day, places->day, " today"},
                                                   std::tuple{Period::Week, places->week, " this week"},
                                                   std::tuple{Period::All, places->all, " of all time"}}) {
            if (place <= 0) continue;
            // The link holds an ampersand when it has more than one parameter, so it is escaped
            // like any other attribute value. Each place leads to its own board, not just to the
            // first one.
            html += " \u00b7 <a class=\"wt-place\" href=\"" +
                    escape_html(board_page_link(period, std::nullopt, place, record.id)) + "\">" +
                    ordinal(place) + words + "</a>";
        }
    }
    html += "</p>\n</header>\n";
    return html;
}

// Builds the tags that other sites read when someone shares a film's link. The same title and
// description serve both families of tags; only the picture depends on public_url.
std::string film_head(const GameRecord& record, const std::optional<Places>& places,
                      const std::string& public_url) {
    const std::optional<std::size_t> ranked = ranked_round(record.game);
    // A pointer into record, null when no round is ranked. It is used only within this call, so
    // record outlives it.
    const VerifiedRound* best = ranked ? &record.game.rounds[*ranked] : nullptr;
    const std::string who = film_who(record);
    // Title and description are put together as plain text. Escaping is left to meta below; doing
    // it here as well would show "&amp;" to readers.
    std::string title = "warptrail: " + (who.empty() ? std::string("a verified game") : who);
    if (best) title += ", " + float_text(best->score) + " points";
    std::string description = "A game of warptrail, its score proved by replaying it";
    if (best) description += ": " + float_text(best->score) + " points at skill " + float_text(best->skill);
    description += ", " + iso_date(record.submitted_unix_ms);
    if (places && places->all > 0) description += ", " + ordinal(places->all) + " of all time";
    description += ".";
    // The one place where these values are escaped. The key differs by family: the og tags are
    // named by "property" and the twitter ones by "name".
    const auto meta = [](const char* key, const char* name, const std::string& value) {
        return std::string("<meta ") + key + "=\"" + name + "\" content=\"" + escape_html(value) + "\">\n";
    };
    std::string tags = meta("property", "og:type", "website") + meta("property", "og:title", title) +
                       meta("property", "og:description", description);
    // A preview picture must be given by its full address, which cannot be formed without
    // public_url. The tags then announce a plain summary card instead of one with a large image.
    if (public_url.empty())
        return tags + meta("name", "twitter:card", "summary") + meta("name", "twitter:title", title) +
               meta("name", "twitter:description", description);
    // public_url is expected without a slash at its end, as parse_public_url returns it; otherwise
    // the address would have two in a row.
    const std::string still = public_url + "/games/" + std::to_string(record.id) + ".png";
    // The picture's type and size are stated here as constants, not measured. If the stills are
    // ever made in another size, these tags must follow.
    return tags + meta("property", "og:url", public_url + "/games/" + std::to_string(record.id)) +
           meta("property", "og:image", still) + meta("property", "og:image:type", "image/png") +
           meta("property", "og:image:width", "640") + meta("property", "og:image:height", "400") +
           meta("property", "og:image:alt", "the screen at the end of the game's last round") +
           meta("name", "twitter:card", "summary_large_image") + meta("name", "twitter:title", title) +
           meta("name", "twitter:description", description) + meta("name", "twitter:image", still);
}

// Turns a name into one segment of a path. A slash, a question mark or a space in the name is
// encoded, so it cannot split the path or begin a query.
std::string player_path(const std::string& name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string path = "/players/";
    // The bytes are read as unsigned because isalnum is undefined for negative values, and because
    // a negative value shifted below would give a bad index into kHex.
    for (const unsigned char c : name) {
        // Letters, digits and these four marks are the characters a URL may hold without encoding.
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            path += static_cast<char>(c);
        } else {
            path += '%';
            // Each other byte becomes two hexadecimal digits, the high four bits first: 0xC3 gives
            // 12 and 3, written "%C3". A character of several UTF-8 bytes is thus encoded byte by
            // byte.
            path += kHex[c >> 4];
            path += kHex[c & 15];
        }
    }
    return path;
}

namespace {

// The plot's frame, in the SVG's own units: it is drawn 360 wide and scales to its box.
constexpr int kPlotWidth = 360;
// The 40 units below kPlotBottom hold two lines of text: the dates 14 below the axis, and the axis
// label 6 above the lower edge.
constexpr int kPlotHeight = 200;
// The margin to the left holds the upright label at x 12 and the figures of the scale, which end 4
// units before the axis.
constexpr int kPlotLeft = 44;
constexpr int kPlotRight = 350;
// In SVG, y grows downwards, so the top has the smaller number. The space between top and bottom,
// 160 - 12 = 148 units, is the height of the best score.
constexpr int kPlotTop = 12;
constexpr int kPlotBottom = 160;

// One decimal is enough for coordinates in a drawing this size and keeps the SVG short. The buffer
// fits because the values lie within the plot's frame.
std::string number_text(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

}  // namespace

// Draws the ranked games as dots joined by a line, across by time and up by score. The games must
// come oldest first, because the first and last of them set the time scale and the line joins them
// in the order given. Games without a score are left out.
std::string score_plot_svg(const std::vector<PlayerGame>& games) {
    // Holds pointers into games rather than copies, so they are good only as long as the caller's
    // vector is.
    std::vector<const PlayerGame*> ranked;
    for (const PlayerGame& game : games)
        if (game.score) ranked.push_back(&game);
    std::string svg =
        "<svg class=\"plot\" viewBox=\"0 0 " + std::to_string(kPlotWidth) + " " +
        std::to_string(kPlotHeight) +
        "\" role=\"img\" aria-label=\"scores over time\" font-family=\"monospace\" font-size=\"11\" "
        "fill=\"#5ff\">\n";
    // The axes and their labels.
    svg += "<path d=\"M" + std::to_string(kPlotLeft) + " " + std::to_string(kPlotTop) + "V" +
           std::to_string(kPlotBottom) + "H" + std::to_string(kPlotRight) +
           "\" stroke=\"#5ff\" fill=\"none\"/>\n";
    // The label is turned about its own position, halfway up the axis at (12 + 160) / 2 = 86.
    // Turned about the origin, it would land outside the plot.
    svg += "<text x=\"12\" y=\"" + std::to_string((kPlotTop + kPlotBottom) / 2) +
           "\" transform=\"rotate(-90 12 " + std::to_string((kPlotTop + kPlotBottom) / 2) +
           ")\" text-anchor=\"middle\">score</text>\n";
    svg += "<text x=\"" + std::to_string((kPlotLeft + kPlotRight) / 2) + "\" y=\"" +
           std::to_string(kPlotHeight - 6) + "\" text-anchor=\"middle\">submitted (UTC)</text>\n";
    // Without a ranked game the axes are all there is to draw. Returning here also keeps front()
    // and back() below from being called on an empty vector.
    if (ranked.empty()) return svg + "</svg>\n";
    float top_score = 0.0f;
    for (const PlayerGame* game : ranked) top_score = std::max(top_score, *game->score);
    // If no score is above 0, the scale gets a height of 1, which avoids dividing by zero in y_of;
    // scores of 0 then lie on the axis.
    if (top_score <= 0.0f) top_score = 1.0f;
    const std::int64_t first_ms = ranked.front()->submitted_unix_ms;
    const std::int64_t last_ms = ranked.back()->submitted_unix_ms;
    const auto x_of = [&](std::int64_t at_ms) {
        // A single game, or several at the same moment, give no span to divide by, so they are put
        // in the middle, at (44 + 350) / 2 = 197.
        if (last_ms == first_ms) return (kPlotLeft + kPlotRight) / 2.0;
        // The dots keep 8 units from each end, so their circles do not touch the frame. The first
        // game lands at 44 + 8 = 52, the last at 52 + 290 = 342, and one halfway in time at 52 +
        // 145 = 197.
        return kPlotLeft + 8 +
               (kPlotRight - kPlotLeft - 16) * static_cast<double>(at_ms - first_ms) /
                   static_cast<double>(last_ms - first_ms);
    };
    const auto y_of = [&](float score) {
        // Subtracts from the bottom because y grows downwards: the best score gives 160 - 148 =
        // 12, the top of the frame, and half of it gives 160 - 74 = 86.
        return kPlotBottom - (kPlotBottom - kPlotTop) * static_cast<double>(score) / top_score;
    };
    // The scale: 0 and the best score on the left, the first and last days below.
    svg += "<text x=\"" + std::to_string(kPlotLeft - 4) + "\" y=\"" + std::to_string(kPlotBottom) +
           "\" text-anchor=\"end\">0</text>\n<text x=\"" + std::to_string(kPlotLeft - 4) + "\" y=\"" +
           std::to_string(kPlotTop + 8) + "\" text-anchor=\"end\">" + float_text(top_score) + "</text>\n";
    // Games of one day are told apart by their times.
    const bool one_day = iso_date(last_ms) == iso_date(first_ms);
    svg += "<text x=\"" + std::to_string(kPlotLeft) + "\" y=\"" + std::to_string(kPlotBottom + 14) + "\">" +
           iso_date(first_ms) + (one_day ? " " + utc_hh_mm(first_ms) : std::string()) + "</text>\n";
    // Left out when there is only one moment, since the label on the left already gives it.
    if (last_ms != first_ms)
        svg += "<text x=\"" + std::to_string(kPlotRight) + "\" y=\"" + std::to_string(kPlotBottom + 14) +
               "\" text-anchor=\"end\">" + (one_day ? utc_hh_mm(last_ms) : iso_date(last_ms)) + "</text>\n";
    std::string line;
    std::string points;
    for (const PlayerGame* game : ranked) {
        const std::string x = number_text(x_of(game->submitted_unix_ms));
        const std::string y = number_text(y_of(*game->score));
        // The path starts with a move to the first dot and goes on with lines to the next. With
        // one game it holds only the move, which draws nothing, and the dot stands alone.
        line += (line.empty() ? "M" : "L") + x + " " + y;
        // The dots are collected apart from the line, because both are built in the same pass but
        // the dots have to follow the line in the SVG. Each has a title, which browsers show on
        // hovering.
        points += "<circle cx=\"" + x + "\" cy=\"" + y + "\" r=\"3.5\" fill=\"#f5f\" data-score=\"" +
                  float_text(*game->score) + "\"><title>" + float_text(*game->score) + " points, " +
                  iso_utc(game->submitted_unix_ms) + "</title></circle>\n";
    }
    // What comes later in an SVG is drawn on top, so the dots cover the line.
    svg += "<path d=\"" + line + "\" stroke=\"#f5f\" stroke-opacity=\"0.5\" fill=\"none\"/>\n" + points;
    return svg + "</svg>\n";
}

// Builds a player's page: the best game of each period, the plot, and the list of games. games is
// expected oldest first, as score_plot_svg needs it and as the reversed list at the end relies on.
std::string player_html(const std::string& name, const std::vector<PlayerGame>& games,
                        std::int64_t now_unix_ms) {
    // page_head does not escape its title, so the name is escaped before it is passed.
    std::string html = page_head("warptrail: " + escape_html(name));
    html += "<p>Every score here was proved by replaying its game.</p></header>\n<main>\n";
    // The best of each period, with its game.
    html +=
        "<section id=\"best\"><h2>Best</h2>\n<table>\n<thead><tr><th></th><th>Score</th><th>Skill</th>"
        "<th>When (UTC)</th><th>Game</th></tr></thead>\n<tbody>\n";
    for (const Period period : {Period::Day, Period::Week, Period::All}) {
        // A period has a start but no end here, so the periods overlap: a game from today can also
        // be the best of the week and of all time.
        const std::int64_t since = schema::period_start_ms(period, now_unix_ms);
        const PlayerGame* best = nullptr;
        // Games without a score are skipped. Only a strictly higher score replaces the best so
        // far, so of two equal scores the earlier in the list is kept.
        for (const PlayerGame& game : games)
            if (game.score && game.submitted_unix_ms >= since && (!best || *game.score > *best->score))
                best = &game;
        html += std::string("<tr><th>") + period_title(period) + "</th>";
        // The spanning cell covers the 4 columns after the period's heading. The row is kept, so
        // the table shows all three periods even when one has no game.
        if (!best) {
            html += "<td colspan=\"4\" class=\"empty\">no ranked game</td></tr>\n";
            continue;
        }
        html += "<td class=\"score\">" + float_text(*best->score) + "</td><td>" + float_text(best->skill) +
                "</td><td>" + moment_cell(best->submitted_unix_ms, now_unix_ms) + "</td><td>" +
                game_links("/games/" + std::to_string(best->game_id)) + "</td></tr>\n";
    }
    html += "</tbody>\n</table></section>\n";
    // All games are passed on, as the plot itself leaves out those without a score.
    html += "<section id=\"plot\"><h2>Scores over time</h2>\n" + score_plot_svg(games) + "</section>\n";
    html +=
        "<section id=\"games\"><h2>Games <small>" + std::to_string(games.size()) +
        "</small></h2>\n<table>\n<thead><tr><th>When (UTC)</th><th>Score</th><th>Skill</th><th>Game</th></tr>"
        "</thead>\n<tbody>\n";
    // Runs backwards to put the newest game first. Games without a ranked round are listed too,
    // with "not ranked" for the score and an empty skill, so the count in the heading matches the
    // rows.
    for (auto game = games.rbegin(); game != games.rend(); ++game) {
        html += "<tr id=\"game-" + std::to_string(game->game_id) + "\"><td>" +
                moment_cell(game->submitted_unix_ms, now_unix_ms) + "</td><td class=\"score\">" +
                (game->score ? float_text(*game->score) : std::string("not ranked")) + "</td><td>" +
                (game->score ? float_text(game->skill) : std::string()) + "</td><td>" +
                game_links("/games/" + std::to_string(game->game_id)) + "</td></tr>\n";
    }
    html += "</tbody>\n</table></section>\n</main>\n</body>\n</html>\n";
    return html;
}

// The string is made at the first call and kept until the program ends, so the reference stays
// valid for callers, and several threads may make that first call at once.
const std::string& board_css() {
    // The selectors depend on the class names and elements written by the functions above, such as
    // "initials", "levels", "empty" and "plot". Renaming one there without changing it here loses
    // its style with no error.
    static const std::string css =
        R"(body { background: #000; color: #5ff; font-family: monospace; margin: 1em auto;
  max-width: 52em; padding: 0 1em; }
h1, h2 { color: #f5f; font-weight: normal; }
a { color: #fff; }
table { border-collapse: collapse; width: 100%; margin-bottom: 2em; }
th, td { border-bottom: 1px solid #055; padding: 0.2em 0.6em; text-align: left; }
td.score { text-align: right; }
/* A name never widens its row nor draws over the rows around it: at most twelve narrow characters' width,
   cut with an ellipsis beyond (wide characters such as emoji), marks stacked above or below clipped. */
td.initials span { display: inline-block; max-width: 12ch; overflow: hidden; text-overflow: ellipsis;
  white-space: pre; vertical-align: bottom; }
td.empty { color: #aaa; }
h2 small { color: #aaa; font-size: 0.6em; }
p.levels, nav { margin: 0.3em 0; }
p.levels strong { color: #f5f; font-weight: normal; }
/* Your games (marked by /board.js from what this browser kept): a word, not only a colour. */
tr.yours td:first-child { box-shadow: inset 3px 0 0 #ff5; }
em.yours { font-style: normal; color: #ff5; border: 1px solid #ff5; border-radius: 3px; padding: 0 0.3em;
  font-size: 0.85em; white-space: nowrap; }
/* The row a link names (the entry just submitted): marked without a script. */
tr:target { background: #505; color: #fff; outline: 2px solid #f5f; }
td.initials a { color: inherit; }
svg.plot { display: block; width: 100%; max-width: 40em; height: auto; margin-bottom: 2em; }
@media (max-width: 30em) {
  body { padding: 0 0.3em; }
  th, td { padding: 0.2em 0.2em; }
}
)";
    return css;
}

}  // namespace warptrail::server
