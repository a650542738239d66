// SPDX-License-Identifier: MIT
#include "server/core/game_record.h"

#include <openssl/evp.h>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "text/text_codec.h"

namespace warptrail::server {
namespace {

using Json = nlohmann::json;

// The words the verifier writes for how a run ended (the trace's words plus a closed window and quit).
constexpr std::array kEndWords{"normal", "break", "stop", "script", "fatal", "signal", "quit"};

// A field check failed: the message names the field.
struct BadField final : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Every reader below gets its value through here, so a missing member is refused by name in one
// place. A member that is present but null is returned like any other. The reference points into
// the parsed document and lives only as long as it does.
const Json& field(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) throw BadField(std::string("\"") + key + "\" is missing");
    return *it;
}

std::int64_t integer(const Json& object, const char* key) {
    const Json& value = field(object, key);
    // The JSON library keeps a parsed non-negative integer as unsigned and a negative one as
    // signed, so the two are read apart. Without the bound, 9223372036854775808 would turn
    // negative in the cast.
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw BadField(std::string("\"") + key + "\" is out of range");
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    // A number written with a fraction or an exponent is held as a floating one, so 3.0 is refused
    // here although its value is whole.
    if (!value.is_number_integer()) throw BadField(std::string("\"") + key + "\" is not a whole number");
    return value.get<std::int64_t>();
}

std::int64_t non_negative(const Json& object, const char* key) {
    std::int64_t value = integer(object, key);
    if (value < 0) throw BadField(std::string("\"") + key + "\" is negative");
    return value;
}

int small_count(const Json& object, const char* key) {
    std::int64_t value = non_negative(object, key);
    if (value > std::numeric_limits<int>::max())
        throw BadField(std::string("\"") + key + "\" is out of range");
    return static_cast<int>(value);
}

// The game's numbers are floats written so they read back to the same float: one that does not fit a float
// (or is not finite) did not come from the game.
float game_number(const Json& object, const char* key) {
    const Json& value = field(object, key);
    // Whole floats are written as integers (5, not 5.0), so any kind of number is accepted. The
    // null written for a float that is not finite is refused.
    if (!value.is_number()) throw BadField(std::string("\"") + key + "\" is not a number");
    double wide = value.get<double>();
    if (!std::isfinite(wide) || std::fabs(wide) > std::numeric_limits<float>::max())
        throw BadField(std::string("\"") + key + "\" is out of range");
    // The bound above keeps this cast defined. Narrowing gives back the game's float: 2.3 read as
    // a double becomes the float nearest to 2.3, the one whose shortest text it was.
    return static_cast<float>(wide);
}

bool boolean(const Json& object, const char* key) {
    const Json& value = field(object, key);
    if (!value.is_boolean()) throw BadField(std::string("\"") + key + "\" is not true or false");
    return value.get<bool>();
}

std::string text(const Json& object, const char* key) {
    const Json& value = field(object, key);
    if (!value.is_string()) throw BadField(std::string("\"") + key + "\" is not a string");
    return value.get<std::string>();
}

std::optional<std::string> text_or_null(const Json& object, const char* key) {
    // Only an explicit null gives none; a missing member still throws, from field().
    if (field(object, key).is_null()) return std::nullopt;
    return text(object, key);
}

const Json& object_field(const Json& object, const char* key) {
    const Json& value = field(object, key);
    if (!value.is_object()) throw BadField(std::string("\"") + key + "\" is not an object");
    return value;
}

// A round's field by its C++ type (results/round_fields.h), checked as the verifier writes it.
void read_value(const Json& round, const char* key, std::int64_t& out) { out = non_negative(round, key); }
void read_value(const Json& round, const char* key, int& out) { out = small_count(round, key); }
void read_value(const Json& round, const char* key, float& out) { out = game_number(round, key); }
void read_value(const Json& round, const char* key, bool& out) { out = boolean(round, key); }
void read_value(const Json& round, const char* key, std::string& out) { out = text(round, key); }
template <typename Value>
void read_value(const Json& round, const char* key, std::optional<Value>& out) {
    // Null leaves the optional empty. Otherwise emplace() makes a value in place, and the overload
    // for its type checks and fills it, so crash_ms follows the same rules as start_ms.
    out.reset();
    if (field(round, key).is_null()) return;
    read_value(round, key, out.emplace());
}

VerifiedRound read_round(const Json& round) {
    if (!round.is_object()) throw BadField("a round is not an object");
    VerifiedRound out;
    // The overload of read_value is picked by each member's C++ type. All fields of the table must
    // be present, while members it does not name are passed over.
    for_each_field(kRoundFields, [&](const auto& f) { read_value(round, f.name, out.*f.member); });
    return out;
}

}  // namespace

// The first check that fails ends the reading: `error` then says why and no partly filled game is
// returned. On success `error` is left as it was.
std::optional<VerifiedGame> parse_verifier_output(std::string_view json, std::string& error) {
    try {
        Json document = Json::parse(json.begin(), json.end());
        if (!document.is_object()) throw BadField("the output is not a JSON object");
        // Checked before the other members, so a document of another version is refused for its
        // version and not for some field that differs.
        if (integer(document, "version") != 1) throw BadField("\"version\" is not 1");
        VerifiedGame game;
        const Json& rounds = field(document, "rounds");
        if (!rounds.is_array()) throw BadField("\"rounds\" is not an array");
        game.rounds.reserve(rounds.size());
        for (const Json& round : rounds) game.rounds.push_back(read_round(round));
        game.end = text(document, "end");
        bool known = false;
        for (const char* word : kEndWords) known = known || game.end == word;
        if (!known) throw BadField("\"end\" is not a known way for a run to end");
        // The writer puts null for an empty message, so null is turned back into an empty string
        // here.
        game.message = text_or_null(document, "message").value_or("");
        const Json& recording = object_field(document, "recording");
        std::int64_t format = non_negative(recording, "format");
        if (format > std::numeric_limits<int>::max()) throw BadField("\"format\" is out of range");
        game.format = static_cast<int>(format);
        game.clock = text(recording, "clock");
        game.count_us = non_negative(recording, "count_us");
        game.end_ms = non_negative(recording, "end_ms");
        game.canonical = text(recording, "canonical");
        if (game.canonical.empty()) throw BadField("\"canonical\" is empty");
        return game;
    } catch (const Json::exception& e) {
        error = std::string("the verifier's output is not JSON: ") + e.what();
    } catch (const BadField& e) {
        error = std::string("the verifier's output is not a results document: ") + e.what();
    }
    return std::nullopt;
}

// The count belongs to the whole game, so one that differs from kRankedCountUs leaves all its
// rounds unranked, crashed or not.
bool is_ranked(const VerifiedGame& game, const VerifiedRound& round) {
    return round.crash_ms.has_value() && game.count_us == kRankedCountUs;
}

// The strict comparison keeps the earliest of equal scores: ranked rounds with 12, 30 and 30 give
// index 1. None when no round is ranked.
std::optional<std::size_t> ranked_round(const VerifiedGame& game) {
    std::optional<std::size_t> best;
    for (std::size_t index = 0; index < game.rounds.size(); ++index)
        if (is_ranked(game, game.rounds[index]) &&
            (!best || game.rounds[index].score > game.rounds[*best].score))
            best = index;
    return best;
}

int skill_level(float skill) {
    // In float, as the game counts: 1.05 x 20 rounds to 21 there (a double would give 20.999...).
    float counts = std::floor(skill * 20.0f);
    // Any count past a whole level belongs to the next one: 1.04 gives 20 counts and level 1, 1.05
    // gives 21 and level 2, 2.0 gives 40 and still level 2.
    float level = std::ceil(counts / 20.0f);
    // Both ends are settled before the cast to int, which is undefined for NaN or a float too
    // large for an int.
    if (!(level >= 1.0f)) return 1;  // also NaN
    if (level >= 5.0f) return 5;
    return static_cast<int>(level);
}

std::string digest_of(std::string_view canonical) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(canonical.data(), canonical.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    // `length` is what EVP_Digest wrote, 32 bytes for SHA-256; the array is larger, sized for the
    // longest digest. The high half goes first, so 0xa7 becomes "a7" and the result has 64
    // characters.
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 0xf]);
    }
    return hex;
}

// Games that differ only in their format, end, message, initials, canonical text or uncrashed
// rounds get the same identity. Changing the order, the separators or the heading changes the
// identity of every game.
std::string identity_of(const VerifiedGame& game) {
    // One line per fact, floats in their shortest exact text: the same numbers give the same bytes.
    std::string proved =
        "warptrail game identity v1\n" + game.clock + " " + std::to_string(game.count_us) + "\n";
    const auto number = [&](float value) {
        char digits[32];
        const auto done = std::to_chars(digits, digits + sizeof digits, value);
        // to_chars writes no terminating zero, so the text is taken up to done.ptr.
        proved.append(digits, done.ptr);
        proved += ' ';
    };
    for (const VerifiedRound& round : game.rounds) {
        // Skipping a round that has no crash also makes the dereference of crash_ms below valid.
        if (!round.crash_ms) continue;
        proved += std::to_string(round.start_ms) + " " + std::to_string(*round.crash_ms) + " ";
        number(round.skill);
        number(round.background);
        number(round.palette);
        number(round.score);
        // Ends the round's line, for example "1000 5200 1 0.5 0.25 12 3 40 0": start, crash,
        // skill, background, palette, score, targets, steps, new best.
        proved += std::to_string(round.targets) + " " + std::to_string(round.steps) + " " +
                  (round.new_best ? "1" : "0") + "\n";
    }
    return digest_of(proved);
}

}  // namespace warptrail::server
