// SPDX-License-Identifier: MIT
#include "server/http/views.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "server/core/schema.h"
#include "server/http/text.h"

namespace warptrail::server {
namespace {

// Keys in the order the API documents them.
using json = nlohmann::ordered_json;

// A game's float as JSON that reads back to the same float: whole values as integers.
json float_json(float value) {
    if (std::isfinite(value) && std::nearbyint(value) == value && std::fabs(value) < 1e15f)
        return static_cast<std::int64_t>(value);
    const std::string text = float_text(value);
    double read = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), read);
    return read;
}

std::string dump(const json& document) {
    // Text from a player is UTF-8 (typed initials); anything else is replaced rather than refused.
    return document.dump(-1, ' ', false, json::error_handler_t::replace);
}

json optional_json(const std::optional<std::int64_t>& value) { return value ? json(*value) : json(nullptr); }

}  // namespace

std::optional<Period> parse_period(std::string_view word) {
    if (word == "day") return Period::Day;
    if (word == "week") return Period::Week;
    if (word == "all") return Period::All;
    return std::nullopt;
}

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

std::vector<RoundView> round_views(const VerifiedGame& game, const std::string& name, std::int64_t game_id,
                                   ScoreStore& store, std::int64_t now_unix_ms) {
    std::vector<RoundView> views;
    const std::optional<std::size_t> ranked = ranked_round(game);
    for (std::size_t index = 0; index < game.rounds.size(); ++index) {
        RoundView view;
        view.round = game.rounds[index];
        view.ranked = index == ranked;
        view.level = skill_level(view.round.skill);
        view.initials_shown = initials_shown(view.round, name);
        if (view.ranked) view.places = store.places(game_id, static_cast<int>(index), now_unix_ms);
        views.push_back(std::move(view));
    }
    return views;
}

std::string game_answer_json(std::int64_t game_id, const std::vector<RoundView>& rounds) {
    json list = json::array();
    bool any_ranked = false;
    for (const RoundView& view : rounds) {
        const VerifiedRound& round = view.round;
        any_ranked = any_ranked || view.ranked;
        json places = nullptr;
        if (view.places)
            places = {{"day", view.places->day}, {"week", view.places->week}, {"all", view.places->all}};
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
                        {"places", places}});
    }
    return dump({{"id", game_id},
                 {"url", "/games/" + std::to_string(game_id)},
                 {"ranked", any_ranked},
                 {"rounds", list}});
}

std::string leaderboard_json(Period period, std::optional<int> level,
                             const std::vector<BoardEntry>& entries) {
    json list = json::array();
    int place = 0;
    for (const BoardEntry& entry : entries) {
        list.push_back({{"place", ++place},
                        {"id", entry.game_id},
                        {"round", entry.round},
                        {"score", float_json(entry.score)},
                        {"initials", entry.initials},
                        {"skill", float_json(entry.skill)},
                        {"level", entry.level},
                        {"submitted", iso_utc(entry.submitted_unix_ms)}});
    }
    return dump({{"period", period_word(period)},
                 {"skill", level ? json(*level) : json(nullptr)},
                 {"entries", list}});
}

namespace {

// Each game's film, recording and picture: many pages, each costly to make, so crawlers are asked not to
// follow them (robots.txt keeps them out too).
std::string game_links(const std::string& game) {
    return "<a rel=\"nofollow\" href=\"" + game + "\">watch</a> <a rel=\"nofollow\" href=\"" + game +
           ".txt\">recording</a> <a rel=\"nofollow\" href=\"" + game + ".gif\">picture</a>";
}

void append_table(std::string& html, const char* title, const char* id,
                  const std::vector<BoardEntry>& entries) {
    html += "<section id=\"";
    html += id;
    html += "\"><h2>";
    html += title;
    html +=
        "</h2>\n<table>\n<thead><tr><th>Place</th><th>Score</th><th>Initials</th><th>Skill</th><th>Date</th>"
        "<th>Game</th></tr></thead>\n<tbody>\n";
    if (entries.empty()) html += "<tr><td colspan=\"6\" class=\"empty\">No verified scores yet.</td></tr>\n";
    int place = 0;
    for (const BoardEntry& entry : entries) {
        const std::string game = "/games/" + std::to_string(entry.game_id);
        html += "<tr><td>" + std::to_string(++place) + "</td><td class=\"score\">" + float_text(entry.score) +
                "</td><td class=\"initials\"><span>" + escape_html(entry.initials) + "</span></td><td>" +
                float_text(entry.skill) + "</td><td>" + iso_date(entry.submitted_unix_ms) + "</td><td>" +
                game_links(game) + "</td></tr>\n";
    }
    html += "</tbody>\n</table></section>\n";
}

}  // namespace

std::string board_html(const Boards& boards) {
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>warptrail: verified scores</title>\n<link rel=\"stylesheet\" "
        "href=\"/board.css\">\n"
        // No icon of its own, said here so that a browser does not ask for /favicon.ico.
        "<link rel=\"icon\" href=\"data:,\">\n</head>\n<body>\n"
        "<header><h1>warptrail: verified scores</h1>\n"
        "<p>Every score here was proved by replaying its game. <a href=\"/play/\">Play a game</a>, then "
        "submit "
        "it.</p></header>\n<main>\n";
    append_table(html, "Today", "day", boards.day);
    append_table(html, "This week", "week", boards.week);
    append_table(html, "All time", "all", boards.all);
    html += "</main>\n</body>\n</html>\n";
    return html;
}

const std::string& board_css() {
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
@media (max-width: 30em) {
  body { padding: 0 0.3em; }
  th, td { padding: 0.2em 0.2em; }
}
)";
    return css;
}

}  // namespace warptrail::server
