// SPDX-License-Identifier: MIT
// Stand-ins for the store and the verifier, so the routes run in a test without SQLite or processes: an
// in-memory board with the store's ordering, and a verifier that answers from a table.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/core/schema.h"
#include "server/core/store.h"
#include "server/core/verifier.h"

namespace warptrail::server::testing {

// Lets the routes be tested against a board held in memory and a verifier with prepared answers. A
// test sets the public switches and tables, drives the routes, then reads the public counters. In
// the store, stored games sit in one vector in order of arrival, and board, board_size and places
// all take their order from ranked, so a page, its size and a game's place agree. The verifier
// looks a recording up by its exact text, and its gate lets a test hold replays midway and wait
// until a given number have begun.
class FakeStore final : public ScoreStore {
  public:
    StoredGame add_game(const NewGame& game) override {
        // The mutex is not recursive: a method that holds it may call ranked or
        // fail_if_unreadable, which take no lock, but not another public method that locks.
        std::lock_guard lock(mutex_);
        // Checked before the search for a duplicate, so with fail_writes set even a game already
        // stored throws.
        if (fail_writes)
            throw StoreUnavailable("the board's store: database or disk is full", "the disk is full");
        // A game is the same when the digest of its canonical text is. The second sender gets the
        // first one's id, the stored name stays as it was, and no new id is used up.
        for (const GameRecord& record : games_)
            if (digest_of(record.game.canonical) == game.digest)
                return {record.id, true, false, std::nullopt};
        games_.push_back(GameRecord{next_id_, game.game, game.name, game.submitted_unix_ms});
        // Without a name key the shown name serves as the key, so player_games can still find the
        // game.
        name_keys_[next_id_] = game.name_key.empty() ? game.name : game.name_key;
        return {next_id_++, false, false, std::nullopt};
    }
    // Not marked override: the store's interface may or may not have it yet.
    std::vector<StoredGame> add_games(const std::vector<NewGame>& games) {
        std::vector<StoredGame> stored;
        // Takes no lock itself, since add_game locks for each game. A game repeated within the
        // list gets the id of its first copy.
        for (const NewGame& game : games) stored.push_back(add_game(game));
        return stored;
    }
    std::optional<GameRecord> game(std::int64_t id) override {
        std::lock_guard lock(mutex_);
        // Counted before the failure check, so a read that throws is counted too.
        ++game_reads;
        fail_if_unreadable();
        for (const GameRecord& record : games_)
            if (record.id == id) return record;
        return std::nullopt;
    }
    std::vector<BoardEntry> board(const BoardQuery& query) override {
        std::lock_guard lock(mutex_);
        ++board_reads;
        fail_if_unreadable();
        // The order of steps matters: rank the whole period, keep one level, skip the offset, then
        // cut to the limit. Cutting before the level filter would give short pages.
        std::vector<BoardEntry> entries = ranked(query.period, query.now_unix_ms);
        if (query.level)
            std::erase_if(entries, [&](const BoardEntry& entry) { return entry.level != *query.level; });
        // An offset past the end empties the page instead of running over: with 3 entries and
        // offset 10, min gives 3 and all three go.
        entries.erase(
            entries.begin(),
            entries.begin() + std::min<std::size_t>(entries.size(), static_cast<std::size_t>(query.offset)));
        if (entries.size() > static_cast<std::size_t>(query.limit))
            entries.resize(static_cast<std::size_t>(query.limit));
        return entries;
    }
    std::vector<PlayerGame> player_games(const std::string& name_key, int limit) override {
        std::lock_guard lock(mutex_);
        fail_if_unreadable();
        std::vector<PlayerGame> games;
        for (const GameRecord& record : games_) {
            if (name_keys_[record.id] != name_key) continue;
            PlayerGame game{record.id, record.submitted_unix_ms, record.name, std::nullopt, 0.0f, 0};
            // A game with no ranked round is still listed, with no score and with zero skill and
            // level.
            if (const std::optional<std::size_t> ranked = ranked_round(record.game)) {
                game.score = record.game.rounds[*ranked].score;
                game.skill = record.game.rounds[*ranked].skill;
                game.level = skill_level(game.skill);
            }
            games.push_back(game);
        }
        // Games are in order of arrival, so cutting the front keeps the latest: of 5 games with
        // limit 2, the first three go and the fourth and fifth stay, the older one first.
        if (games.size() > static_cast<std::size_t>(limit)) games.erase(games.begin(), games.end() - limit);
        return games;
    }
    std::int64_t board_size(const BoardQuery& query) override {
        BoardQuery all = query;
        all.offset = 0;
        all.limit = std::numeric_limits<int>::max();
        // Goes through board, which locks, counts and may throw; so this method must not hold the
        // mutex, and each call adds one to board_reads.
        return static_cast<std::int64_t>(board(all).size());
    }
    std::optional<Places> places(std::int64_t game_id, int round, std::int64_t now_unix_ms) override {
        std::lock_guard lock(mutex_);
        const auto place_in = [&](Period period) {
            const std::vector<BoardEntry> entries = ranked(period, now_unix_ms);
            for (std::size_t i = 0; i < entries.size(); ++i)
                if (entries[i].game_id == game_id && entries[i].round == round)
                    return static_cast<int>(i) + 1;
            // Places count from 1, which leaves 0 free to mean that the round is not on that
            // period's board.
            return 0;
        };
        Places places{place_in(Period::Day), place_in(Period::Week), place_in(Period::All)};
        // The all-time board leaves out no period, so a round missing there is missing everywhere.
        // A game from last month gets 0 for day and week and its place for all.
        if (places.all == 0) return std::nullopt;
        return places;
    }
    bool remove_game(std::int64_t id) override {
        std::lock_guard lock(mutex_);
        // The entry in name_keys_ stays behind, but does no harm to lookups: ids only go up, so no
        // later game can pick it up.
        return std::erase_if(games_, [id](const GameRecord& record) { return record.id == id; }) > 0;
    }
    bool allow_game(std::int64_t) override { return false; }
    bool blank_names(std::int64_t id) override {
        std::lock_guard lock(mutex_);
        for (GameRecord& record : games_) {
            if (record.id != id) continue;
            record.name.clear();
            // Initials are emptied only where a round has them. The canonical text and the name
            // key are left alone, so the game still counts as a duplicate when sent again and is
            // still found by player_games.
            for (VerifiedRound& round : record.game.rounds)
                if (round.initials) round.initials = "";
            return true;
        }
        return false;
    }
    NameClaim claim_name(const std::string& name_key, const std::string& token_sha256,
                         std::int64_t) override {
        std::lock_guard lock(mutex_);
        // emplace inserts only when the key is free; otherwise it leaves the holder's token and
        // returns its position, which the comparison below uses.
        const auto [at, claimed] = names.emplace(name_key, token_sha256);
        if (claimed) return NameClaim::Claimed;
        return at->second == token_sha256 ? NameClaim::Held : NameClaim::Taken;
    }
    bool release_name(const std::string& name_key, const std::string& token_sha256) override {
        std::lock_guard lock(mutex_);
        const auto found = names.find(name_key);
        // An empty token skips the comparison and releases the name whoever holds it; any other
        // must match the holder's.
        if (found == names.end() || (!token_sha256.empty() && found->second != token_sha256)) return false;
        names.erase(found);
        return true;
    }
    bool healthy() override { return !fail_reads; }
    std::uint64_t recording_bytes() override {
        std::lock_guard lock(mutex_);
        std::uint64_t total = 0;
        for (const GameRecord& record : games_) total += record.game.canonical.size();
        return total;
    }
    // The database away: reads fail as a real store's do (with_reads: board and game too).
    void fail_if_unreadable() const {
        if (fail_reads)
            throw StoreUnavailable("connection to server at 10.0.0.5 failed",
                                   "the database cannot be reached");
    }

    std::map<std::string, std::string> names;  // name key: its token's SHA-256
    bool fail_writes = false;
    bool fail_reads = false;
    int board_reads = 0;
    int game_reads = 0;

  private:
    std::vector<BoardEntry> ranked(Period period, std::int64_t now_ms) const {
        constexpr std::int64_t kDayMs = 86'400'000;
        std::vector<BoardEntry> entries;
        for (const GameRecord& record : games_) {
            // Whole days since the epoch are compared, not a span of 24 hours: at 86,400,000 ms it
            // is day 1, so a game sent at 86,399,999 is already off the day's board.
            if (period == Period::Day && record.submitted_unix_ms / kDayMs != now_ms / kDayMs) continue;
            // The week is a sliding span: a game exactly 604,800,000 ms old is out, one a
            // millisecond younger is in.
            if (period == Period::Week && record.submitted_unix_ms <= now_ms - 7 * kDayMs) continue;
            for (std::size_t i = 0; i < record.game.rounds.size(); ++i) {
                const VerifiedRound& round = record.game.rounds[i];
                // Compares an index with an optional: an empty one equals no index, so such a game
                // adds no entry, and any other adds one.
                if (i != ranked_round(record.game)) continue;
                const std::string initials = schema::shown_initials(round, record.name);
                entries.push_back(BoardEntry{record.id, static_cast<int>(i), round.score, initials,
                                             round.skill, skill_level(round.skill), record.submitted_unix_ms,
                                             record.name});
            }
        }
        // Best score first; on a tie the earlier submission wins, then the lower id. Two games
        // with 500 points sent at 10 and 20 ms rank in that order.
        std::stable_sort(entries.begin(), entries.end(), [](const BoardEntry& a, const BoardEntry& b) {
            if (a.score != b.score) return a.score > b.score;
            if (a.submitted_unix_ms != b.submitted_unix_ms) return a.submitted_unix_ms < b.submitted_unix_ms;
            if (a.game_id != b.game_id) return a.game_id < b.game_id;
            return a.round < b.round;
        });
        return entries;
    }

    std::mutex mutex_;
    std::vector<GameRecord> games_;
    std::map<std::int64_t, std::string> name_keys_;
    std::int64_t next_id_ = 1;
};

// Answers a recording from a table by its text; anything else is refused as "not a recording". A gate can
// hold every replay until the test opens it.
class FakeVerifier final : public Verifier {
  public:
    VerifyOutcome verify(std::string_view recording) override {
        {
            std::unique_lock lock(mutex_);
            ++started;
            // Wakes wait_started, which waits on the same condition as the gate; with both kinds
            // of waiter on it, each signal must go to all of them.
            changed_.notify_all();
            // Waiting releases the mutex, so other replays can begin and picture can answer while
            // the gate is closed.
            changed_.wait(lock, [this] { return open_; });
        }
        // Looked up after the lock is released, so a test fills the table before replays begin.
        const auto found = outcomes.find(std::string(recording));
        if (found != outcomes.end()) return found->second;
        VerifyOutcome refused;
        refused.status = VerifyStatus::Refused;
        refused.reason = "not a recording";
        return refused;
    }
    std::optional<std::string> picture(std::string_view canonical, PictureKind kind,
                                       std::string& reason) override {
        std::lock_guard lock(mutex_);
        ++(kind == PictureKind::Animation ? animations : stills);
        // A recording whose text contains these words stands for one that cannot be drawn; the
        // call has been counted by then.
        if (canonical.find("no picture") != std::string_view::npos) {
            reason = "too large";
            return std::nullopt;
        }
        // The format's signature followed by up to eight characters of the recording, enough for a
        // test to tell the kind and the game.
        return (kind == PictureKind::Animation ? "GIF89a" : "\x89PNG\r\n\x1a\n") +
               std::string(canonical.substr(0, 8));
    }

    void close_gate() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open_gate() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Waits until `count` replays have begun.
    bool wait_started(int count) {
        std::unique_lock lock(mutex_);
        // Gives up after 10 s and returns false, so a replay that never begins fails the test
        // instead of hanging it. The count runs from construction and is not reset by the gate.
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return started >= count; });
    }

    std::map<std::string, VerifyOutcome> outcomes;
    int started = 0;
    int animations = 0;
    int stills = 0;

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
};

}  // namespace warptrail::server::testing
