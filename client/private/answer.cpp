// SPDX-License-Identifier: MIT
#include "client/private/answer.h"

#include <nlohmann/json.hpp>

#include "text/printable.h"

namespace warptrail {

namespace {

using nlohmann::json;

// Integers are printed through long long and other numbers as JSON writes them, so 25 gives "25"
// and 12.5 gives "12.5". A value that is no number gives "?", which leaves the rest of the line
// standing.
std::string number_text(const json& value) {
    if (value.is_number_integer()) return std::to_string(value.get<long long>());
    if (value.is_number()) return value.dump();
    return "?";
}

// "25 of 312 today, 25 of 400 this week, 25 of 1000 of all time"
std::string places_text(const json& places, const json& sizes) {
    struct Period {
        const char* key;
        const char* words;
    };
    // The order here is the order in the line, whatever order the answer's keys come in.
    static constexpr Period kPeriods[] = {{"day", "today"}, {"week", "this week"}, {"all", "of all time"}};
    std::string text;
    for (const Period& period : kPeriods) {
        // A period the answer leaves out is skipped. The comma depends on text already written, so
        // a missing "day" leaves no leading ", ".
        if (!places.contains(period.key)) continue;
        if (!text.empty()) text += ", ";
        text += number_text(places[period.key]);
        // Sizes are optional: without one for the period the text is just "25 today".
        if (sizes.is_object() && sizes.contains(period.key)) text += " of " + number_text(sizes[period.key]);
        text += " ";
        text += period.words;
    }
    return text;
}

// The board's reason: the answer's "error", else its first line; "" when it has none.
std::string reason_of(const HttpAnswer& answer) {
    // The false turns off exceptions: a body that is not JSON gives a discarded value, which is no
    // object, so the raw body's first line is used instead.
    const json body = json::parse(answer.body, nullptr, false);
    if (body.is_object() && body.contains("error") && body["error"].is_string())
        return printable(body["error"].get<std::string>(), kFirstLine);
    return printable(answer.body, kFirstLine);
}

std::string with_reason(std::string line, const std::string& reason) {
    return reason.empty() ? line : line + ": " + reason;
}

std::string retry_text(const HttpAnswer& answer) {
    if (!answer.retry_after_s) return "; try again later";
    return "; try again in " + std::to_string(*answer.retry_after_s) + " s";
}

std::string quoted_name(const PostContext& context) {
    return "'" + printable(context.name, kFirstLine) + "'";
}

// The places of a verified game, one line.
std::string verified_line(const json& game, const PostContext& context, bool duplicate) {
    // A copy that must outlive ranked and best, which point into it. The caller has checked that
    // game is an object, which value() needs.
    const json rounds = game.value("rounds", json::array());
    const json* ranked = nullptr;
    const json* best = nullptr;
    for (const json& round : rounds) {
        if (!round.is_object()) continue;
        // The first ranked round wins; later ones are passed over.
        if (round.value("ranked", false) && ranked == nullptr) ranked = &round;
        // Only a numeric score can make a round the best, and the strict comparison keeps the
        // earlier round of a tie.
        if (round.contains("score") && round["score"].is_number() &&
            (best == nullptr || round["score"].get<double>() > (*best)["score"].get<double>()))
            best = &round;
    }
    // A ranked round goes before a higher unranked one, since the places told belong to it: ranked
    // 300 beside unranked 500 shows 300 points.
    const json* shown = ranked != nullptr ? ranked : best;
    std::string line = duplicate ? "already on the board: " : "verified: ";
    line += (shown != nullptr ? number_text((*shown)["score"]) : "?") + " points";
    if (ranked != nullptr && (*ranked).contains("places") && (*ranked)["places"].is_object())
        line += " · place " + places_text((*ranked)["places"], (*ranked).value("board_sizes", json()));
    else
        line += ", not ranked (the board ranks rounds that crashed, played at --count-us 1000)";
    // The answer's value is appended to base, so it is taken as a path on the board; "board" is
    // preferred to "url".
    if (game.contains("board") && game["board"].is_string())
        line += " · the board: " + context.base + printable(game["board"].get<std::string>(), kFirstLine);
    else if (game.contains("url") && game["url"].is_string())
        line += " · the game: " + context.base + printable(game["url"].get<std::string>(), kFirstLine);
    return line;
}

// A token that was sent and still met a refusal is told first, then one held back, and last the
// case where neither flag is set.
std::string name_taken_advice(const PostContext& context) {
    const std::string file = "'" + printable(context.tokens_path, kControlsEscaped) + "'";
    if (context.token_sent)
        return "the claim token kept for " + quoted_name(context) + " in " + file +
               " is not this name's on this board: choose another name with --name";
    if (context.token_withheld)
        return "a claim token for " + quoted_name(context) + " is kept in " + file +
               ", but it is sent only over https or to this machine";
    return "choose another name with --name, or add the name's claim token to " + file;
}

}  // namespace

ToldAnswer tell_answer(const HttpAnswer& answer, const PostContext& context) {
    ToldAnswer told;
    const std::string reason = reason_of(answer);
    const long status = answer.status;
    // 201 is a game newly taken, 200 one the board already had; both count as accepted.
    if (status == 201 || status == 200) {
        told.accepted = true;
        const json game = json::parse(answer.body, nullptr, false);
        // The status alone decides acceptance, so an unreadable body changes only the line told
        // and yields no claim token.
        if (!game.is_object()) {
            told.lines.push_back("the board took the game (HTTP " + std::to_string(status) +
                                 "), but its answer cannot be read");
            return told;
        }
        told.lines.push_back(verified_line(game, context, status == 200));
        // The token goes back in its own field and never into lines, which are shown to the
        // player.
        if (game.contains("claim_token") && game["claim_token"].is_string())
            told.claim_token = game["claim_token"].get<std::string>();
        return told;
    }
    std::string line;
    // Status 0 means no HTTP answer came, so the transport's failure text stands in for a reason.
    if (status == 0)
        line = "cannot reach the board at " + context.base + ": " + answer.failure;
    else if (status == 422)
        line = with_reason("the board refused the game", reason);
    else if (status == 409)
        line = with_reason("the board refused the game", reason) + " (" + name_taken_advice(context) + ")";
    else if (status == 413)
        line = with_reason("the board refused the game as too large", reason);
    else if (status == 429)
        line =
            with_reason("the board takes no more games from this address now", reason) + retry_text(answer);
    else if (status == 503)
        line = with_reason("the board cannot take the game now", reason) + retry_text(answer);
    else if (status >= 300 && status < 400)
        line = "the board answered HTTP " + std::to_string(status) +
               (answer.location.empty() ? "" : " (moved to " + answer.location + ")") +
               ": the game is not sent on; give --submit the board's address as it is now";
    else
        line = with_reason("the board answered HTTP " + std::to_string(status), reason);
    told.lines.push_back(std::move(line));
    // Accepted games have returned by now, so only a failed post gets this second line, with the
    // command that sends the kept recording again.
    if (!context.kept_at.empty())
        told.lines.push_back("the recording is kept in '" + printable(context.kept_at, kControlsEscaped) +
                             "': send it again with warptrail --submit " + context.base + " --replay '" +
                             printable(context.kept_at, kControlsEscaped) + "'");
    return told;
}

}  // namespace warptrail
