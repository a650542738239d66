// SPDX-License-Identifier: MIT
#include "results/run_results.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <utility>

#include "formats/script/script.h"
#include "text/text_codec.h"

namespace warptrail {

namespace {

using Json = nlohmann::ordered_json;  // members in the documented order

constexpr std::int64_t kNsPerMs = 1'000'000;

// A float of the game as JSON that reads back to the same float: whole values as integers, others in the
// fewest digits that do (2.3, not 2.299999952316284). Not a number or infinite: null.
Json number_of(float value) {
    if (!std::isfinite(value)) return nullptr;
    constexpr float kWholeUpTo = 9.0e15f;  // exactly an int64, with room
    if (std::trunc(value) == value && std::fabs(value) < kWholeUpTo) return static_cast<std::int64_t>(value);
    char digits[32];
    const auto done = std::to_chars(digits, digits + sizeof digits, value);
    *done.ptr = '\0';
    // The shortest text of the float, read as a double, prints as that same text.
    return std::strtod(digits, nullptr);
}

Json value_json(std::int64_t value) { return value; }
Json value_json(int value) { return value; }
Json value_json(bool value) { return value; }
Json value_json(float value) { return number_of(value); }
Json value_json(const std::string& value) { return value; }
template <typename Value>
Json value_json(const std::optional<Value>& value) {
    return value ? value_json(*value) : Json(nullptr);
}

Json round_json(const RoundResult& round) {
    Json json;
    for_each_field(kRoundFields,
                   [&](const auto& field) { json[field.name] = value_json(round.*field.member); });
    return json;
}

}  // namespace

void RoundLog::round_started(float background, float palette) {
    RoundResult round;
    round.start_ms = now_ms();
    round.skill = skill_;
    round.background = background;
    round.palette = palette;
    rounds_.push_back(std::move(round));
}

RoundResult* RoundLog::current() { return rounds_.empty() ? nullptr : &rounds_.back(); }

std::int64_t RoundLog::now_ms() const { return now_ns_() / kNsPerMs; }

void RoundLog::stepped(float score) {
    if (RoundResult* round = current()) {
        ++round->steps;
        round->score = score;
    }
}

void RoundLog::target_collected() {
    if (RoundResult* round = current()) ++round->targets;
}

void RoundLog::crashed(float score) {
    if (RoundResult* round = current()) {
        round->crash_ms = now_ms();
        round->score = score;
    }
}

void RoundLog::new_best() {
    if (RoundResult* round = current()) round->new_best = true;
}

void RoundLog::initials_typed(std::string_view pc_chars) {
    RoundResult* round = current();
    if (round == nullptr) return;
    std::string text;
    for (const char c : pc_chars) append_utf8(text, unicode_of_pc_char(static_cast<std::uint8_t>(c)));
    round->initials = std::move(text);
}

RunResults RoundLog::results(const ProgramEnd& end) const {
    RunResults results;
    results.rounds = rounds_;
    results.end = end.reason;
    if (end.reason == EndReason::Fatal || end.reason == EndReason::Break) results.message = end.message;
    return results;
}

std::string results_json(const RunResults& results, const RecordingSummary* recording) {
    Json json;
    json["version"] = kResultsVersion;
    json["rounds"] = Json::array();
    for (const RoundResult& round : results.rounds) json["rounds"].push_back(round_json(round));
    json["end"] = to_string(results.end);
    json["message"] = results.message.empty() ? Json(nullptr) : Json(results.message);
    if (recording != nullptr) {
        Json summary;
        summary["format"] = recording->format;
        summary["clock"] = clock_text(recording->clock);
        summary["count_us"] = recording->count_ns / 1000;
        summary["end_ms"] = recording->end_ns / kNsPerMs;
        summary["canonical"] = recording->canonical;
        json["recording"] = std::move(summary);
    }
    // Replaced, not refused: a message is the PC's own text, but nothing may stop the results being written.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace warptrail
