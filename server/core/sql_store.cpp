// SPDX-License-Identifier: MIT
// The board's store, written once over the SQL driver interface: its columns, its SQL, its connection pool,
// its transactions and its one rule for trying a call again. The drivers (sqlite_driver.cpp,
// postgres_driver.cpp) only carry values to their database and back.
#include "server/core/sql_store.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <exception>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "server/core/schema.h"
#include "server/core/sql_columns.h"

namespace warptrail::server {
namespace {

using Clock = std::chrono::steady_clock;
using sql::Column;

// ---- The columns, each declared once: the INSERTs, the SELECTs, their binds and reads are made from these.

// A game's columns that are read back into its record (GameRecord) as they were stored (NewGame). Each
// returns `(member)`, a reference, so the same column binds from the one and reads into the other.
constexpr std::tuple kGameColumns{
    Column{"format", [](auto& row) -> decltype(auto) { return (row.game.format); }},
    Column{"clock", [](auto& row) -> decltype(auto) { return (row.game.clock); }},
    Column{"count_us", [](auto& row) -> decltype(auto) { return (row.game.count_us); }},
    Column{"end_ms", [](auto& row) -> decltype(auto) { return (row.game.end_ms); }},
    Column{"end_reason", [](auto& row) -> decltype(auto) { return (row.game.end); }},
    Column{"message", [](auto& row) -> decltype(auto) { return (row.game.message); }},
    Column{"canonical", [](auto& row) -> decltype(auto) { return (row.game.canonical); }},
    Column{"name", [](auto& row) -> decltype(auto) { return (row.name); }},
    Column{"submitted_unix_ms", [](auto& row) -> decltype(auto) { return (row.submitted_unix_ms); }},
};
// A game's columns that are only written: what finds it again.
const std::tuple kGameKeys{
    Column{"digest", [](const NewGame& row) -> const std::string& { return row.digest; }},
    Column{"identity", [](const NewGame& row) { return identity_of(row.game); }},
    // Summed for the recordings' disk budget, so that count never reads the recordings themselves.
    Column{"canonical_bytes",
           [](const NewGame& row) { return static_cast<std::int64_t>(row.game.canonical.size()); }},
    Column{"name_key",
           [](const NewGame& row) -> const std::string& {
               return row.name_key.empty() ? row.name : row.name_key;
           }},
};

// A round as it is written: the round's own fields (results/round_fields.h, read back too) and these.
struct RoundRow final {
    const NewGame& game;
    const VerifiedRound& round;
    std::int64_t game_id = 0;
    int index = 0;
    bool ranked = false;  // the game's round on the boards (ranked_round)
};
const std::tuple kRoundKeys{
    Column{"game_id", [](const RoundRow& row) { return row.game_id; }},
    Column{"round", [](const RoundRow& row) { return row.index; }},
    Column{"ranked", [](const RoundRow& row) { return row.ranked; }},
    Column{"level", [](const RoundRow& row) { return skill_level(row.round.skill); }},
    Column{"shown", [](const RoundRow& row) { return schema::shown_initials(row.round, row.game.name); }},
    Column{"submitted_unix_ms", [](const RoundRow& row) { return row.game.submitted_unix_ms; }},
};
// A round's fields, seen from the row being written.
constexpr auto round_fields_of_row() {
    const auto of_row = [](const auto& field) {
        return Column{field.name, [member = field.member](const RoundRow& row) -> decltype(auto) {
                          return (row.round.*member);
                      }};
    };
    return std::apply([&](const auto&... field) { return std::tuple{of_row(field)...}; }, kRoundFields);
}
const auto kRoundFieldsOfRow = round_fields_of_row();

// A board's entry, read.
constexpr std::tuple kBoardColumns{
    Field{"game_id", &BoardEntry::game_id},
    Field{"round", &BoardEntry::round},
    Field{"score", &BoardEntry::score},
    Field{"shown", &BoardEntry::initials},
    Field{"skill", &BoardEntry::skill},
    Field{"level", &BoardEntry::level},
    Field{"submitted_unix_ms", &BoardEntry::submitted_unix_ms},
};

constexpr int kBoardNameColumn = static_cast<int>(std::tuple_size_v<decltype(kBoardColumns)>);

// What identity_of reads, as schema step 1 made it: the fill of step 2 runs before any later step, so it
// reads these columns alone, never the program's whole declaration (a later column is not there yet).
constexpr std::tuple kIdentityGameColumns{
    Field{"clock", &VerifiedGame::clock},
    Field{"count_us", &VerifiedGame::count_us},
};
constexpr std::tuple kIdentityRoundColumns{
    Field{"start_ms", &VerifiedRound::start_ms}, Field{"crash_ms", &VerifiedRound::crash_ms},
    Field{"skill", &VerifiedRound::skill},       Field{"background", &VerifiedRound::background},
    Field{"palette", &VerifiedRound::palette},   Field{"score", &VerifiedRound::score},
    Field{"targets", &VerifiedRound::targets},   Field{"steps", &VerifiedRound::steps},
    Field{"new_best", &VerifiedRound::new_best},
};

// ---- The SQL, made once per store for its dialect.

struct Statements final {
    explicit Statements(const SqlDialect& dialect) {
        const auto hint = [&](const char* index) {
            return *dialect.index_hint ? std::string(" ") + dialect.index_hint + index : std::string();
        };
        insert_game = {"insert_game",
                       sql::insert_text("games", " ON CONFLICT (digest) DO NOTHING RETURNING id", kGameKeys,
                                        kGameColumns)};
        insert_round = {"insert_round", sql::insert_text("rounds", "", kRoundKeys, kRoundFieldsOfRow)};
        game_by_id = {"game_by_id", "SELECT " + sql::names(kGameColumns) + " FROM games WHERE id = ?1"};
        rounds_of_game = {"rounds_of_game", "SELECT " + sql::names(kRoundFields) +
                                                " FROM rounds WHERE game_id = ?1 ORDER BY round"};
        // The week and all time walk the rounds best first and stop at the limit; the day takes its rounds by
        // time and sorts them (a day holds few rounds, and at the day's start none: a walk best first would
        // pass every round there is). `ranked` leads the SQLite indexes and picks PostgreSQL's partial ones.
        // The game's name beside (for its player's page), looked up for the rows given only.
        const std::string columns = "SELECT " + sql::names(kBoardColumns) +
                                    ", (SELECT name FROM games WHERE games.id = rounds.game_id) FROM rounds";
        // ?4 the offset: the best first board takes ?3 (the level) as well, unused, so every query binds the
        // same values in the same order.
        const std::string order =
            " ORDER BY score DESC, submitted_unix_ms, game_id, round LIMIT ?2 OFFSET ?4";
        board_best_first = {
            "board_best_first",
            columns + hint("rounds_by_score") +
                " WHERE ranked = TRUE AND submitted_unix_ms >= ?1 AND CAST(?3 AS INTEGER) IS NULL" + order};
        board_of_level = {"board_of_level",
                          columns + hint("rounds_by_level") +
                              " WHERE ranked = TRUE AND level = ?3 AND submitted_unix_ms >= ?1" + order};
        board_by_time = {"board_by_time", columns + hint("rounds_by_time") +
                                              " WHERE ranked = TRUE AND submitted_unix_ms >= ?1 AND "
                                              "(CAST(?3 AS INTEGER) IS NULL OR level = ?3)" +
                                              order};
        // Entries from the counts of the scores (score_counts): each a walk of the distinct scores of its
        // span, never of the rows. `where` picks the span, its days and the scores.
        const auto counted = [](const std::string& where) {
            return "(SELECT CAST(coalesce(sum(n), 0) AS BIGINT) FROM score_counts WHERE " + where + ")";
        };
        // The week is the 7 x 24 h before now, so its first UTC day is on it only from the week's start: the
        // rounds of that day sent before it are counted from the rows (at most that part of one day).
        const auto before_week = [&](const std::string& where) {
            return "(SELECT count(*) FROM rounds" + hint("rounds_by_time") +
                   " WHERE ranked = TRUE AND submitted_unix_ms >= ?2 AND submitted_unix_ms < ?3" + where +
                   ")";
        };
        const std::string of_level = " AND (CAST(?4 AS INTEGER) IS NULL OR level = ?4)";
        // One board's size: ?1 the span (0 all time, 1 days), ?2 its first day (0 for all time), ?3 the
        // period's start when it falls inside that day (else ?2), ?4 the level or null.
        board_size = {"board_size", "SELECT " + counted("span = ?1 AND start_ms >= ?2" + of_level) + " - " +
                                        before_week(of_level)};
        // The three boards' sizes (every level): ?1 the day's start, ?2 the week's first day, ?3 the week's
        // start.
        board_sizes = {"board_sizes", "SELECT " + counted("span = 1 AND start_ms >= ?1") + ", " +
                                          counted("span = 1 AND start_ms >= ?2") + " - " + before_week("") +
                                          ", " + counted("span = 0")};
        // A round's places (best score first, ties by earlier submission, then game, then round): on each
        // board the entries of its score or better (?4), less those of its score behind it, which are on
        // every board it is on (sent at its moment or later): three ranges of the index by score, as few as
        // the entries sent after it with its score. Each day's counts are a range of their own by score (the
        // days named one by one: ?1 today, ?2 and ?8..?13 the week's earlier days, then the days after today,
        // normally none), so a place walks the distinct scores ahead of it, not the day's. ?5 ?6 ?7 the
        // round's submission, game and round. Columns: today and after, the week's earlier days, all time,
        // the entries behind it, and the rows of the week's first day from ?3 to before ?14 (the part of it
        // before the week began when that is the smaller, to take off; else the part after, to add, its
        // day's counts left out: ?2 then names no day).
        const std::string tied_behind = "(SELECT count(*) FROM rounds" + hint("rounds_by_score") +
                                        " WHERE ranked = TRUE AND score = ?4 AND ";
        places = {"places",
                  "SELECT " + counted("span = 1 AND start_ms = ?1 AND score >= ?4") + " + " +
                      counted("span = 1 AND start_ms > ?1 AND score >= ?4") + ", " +
                      counted("span = 1 AND start_ms IN (?2, ?8, ?9, ?10, ?11, ?12, ?13) AND score >= ?4") +
                      ", " + counted("span = 0 AND score >= ?4") + ", " + tied_behind +
                      "submitted_unix_ms > ?5) + " + tied_behind +
                      "submitted_unix_ms = ?5 AND game_id > ?6) + " + tied_behind +
                      "submitted_unix_ms = ?5 AND game_id = ?6 AND round > ?7), (SELECT count(*) "
                      "FROM rounds" +
                      hint("rounds_by_time") +
                      " WHERE ranked = TRUE AND submitted_unix_ms >= ?3 AND submitted_unix_ms < ?14 AND "
                      "score >= ?4)"};
        identity_lock = {"identity_lock", dialect.identity_lock};
        schema_table = std::string(
                           "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, "
                           "applied_at ") +
                       dialect.integer_type + " NOT NULL)";
    }

    SqlText insert_game;
    SqlText game_by_digest{"game_by_digest", "SELECT id FROM games WHERE digest = ?1"};
    SqlText insert_round;
    SqlText game_by_id;
    SqlText rounds_of_game;
    SqlText board_best_first;
    SqlText board_of_level;
    SqlText board_by_time;
    SqlText board_size;
    SqlText ranked_round{"ranked_round",
                         "SELECT score, submitted_unix_ms FROM rounds WHERE game_id = ?1 AND round = ?2 AND "
                         "ranked = TRUE"};
    SqlText places;
    SqlText board_sizes;
    // A count of a score changed by a write, in the write's transaction: an upsert, which PostgreSQL applies
    // to the row as the last commit left it (the row locked to the transaction's end), so writers at once
    // never lose one another's counts.
    SqlText add_count{
        "add_count",
        "INSERT INTO score_counts (span, start_ms, score, level, n) VALUES (?1, ?2, ?3, ?4, ?5) "
        "ON CONFLICT (span, start_ms, score, level) DO UPDATE SET n = score_counts.n + "
        "excluded.n"};
    SqlText drop_empty_count{"drop_empty_count",
                             "DELETE FROM score_counts WHERE span = ?1 AND start_ms = ?2 AND score = ?3 AND "
                             "level = ?4 AND n <= 0"};
    SqlText ranked_of_game{"ranked_of_game",
                           "SELECT score, level, submitted_unix_ms FROM rounds WHERE game_id = ?1 AND "
                           "ranked = TRUE"};
    SqlText delete_game{"delete_game", "DELETE FROM games WHERE id = ?1"};
    // Two servers removing one game at once: the second finds it refused already and deletes nothing.
    SqlText refuse_game{
        "refuse_game",
        "INSERT INTO refused_games (game_id, identity, removed_unix_ms) SELECT id, identity, ?2 "
        "FROM games WHERE id = ?1 AND identity IS NOT NULL ON CONFLICT (game_id) DO NOTHING"};
    SqlText allow_game{"allow_game", "DELETE FROM refused_games WHERE game_id = ?1"};
    SqlText blank_game{"blank_game", "UPDATE games SET name = '' WHERE id = ?1"};
    SqlText blank_rounds{"blank_rounds",
                         "UPDATE rounds SET initials = CASE WHEN initials IS NULL THEN NULL ELSE '' END, "
                         "shown = '' WHERE game_id = ?1"};
    SqlText player_games{
        "player_games",
        "SELECT id, submitted_unix_ms, name, score, skill, level FROM (SELECT games.id, "
        "games.submitted_unix_ms, games.name, rounds.score, rounds.skill, rounds.level FROM games "
        "LEFT JOIN rounds ON rounds.game_id = games.id AND rounds.ranked = TRUE WHERE "
        "games.name_key = ?1 ORDER BY games.submitted_unix_ms DESC, games.id DESC LIMIT ?2) AS "
        "newest ORDER BY submitted_unix_ms, id"};
    SqlText claim_name{"claim_name",
                       "INSERT INTO names (name_key, token_sha256, claimed_unix_ms) VALUES (?1, ?2, ?3) "
                       "ON CONFLICT (name_key) DO NOTHING"};
    SqlText name_holder{"name_holder", "SELECT token_sha256 FROM names WHERE name_key = ?1"};
    SqlText release_name{"release_name", "DELETE FROM names WHERE name_key = ?1"};
    SqlText release_claim{"release_claim", "DELETE FROM names WHERE name_key = ?1 AND token_sha256 = ?2"};
    SqlText identity_lock;
    // A play refused (the removed game's id) and a play stored (its game's id), in one round trip.
    SqlText play_by_identity{"play_by_identity",
                             "SELECT (SELECT min(game_id) FROM refused_games WHERE identity = ?1), "
                             "(SELECT min(id) FROM games WHERE identity = ?1)"};
    SqlText games_without_identity{"games_without_identity", "SELECT id FROM games WHERE identity IS NULL"};
    SqlText identity_of_game{"identity_of_game",
                             "SELECT " + sql::names(kIdentityGameColumns) + " FROM games WHERE id = ?1"};
    SqlText identity_of_rounds{"identity_of_rounds", "SELECT " + sql::names(kIdentityRoundColumns) +
                                                         " FROM rounds WHERE game_id = ?1 ORDER BY round"};
    SqlText set_identity{"set_identity", "UPDATE games SET identity = ?2 WHERE id = ?1"};
    SqlText recording_bytes{"recording_bytes",
                            "SELECT CAST(coalesce(sum(canonical_bytes), 0) AS BIGINT) FROM games"};
    SqlText schema_version{"schema_version", "SELECT coalesce(max(version), 0) FROM schema_migrations"};
    SqlText record_migration{"record_migration",
                             "INSERT INTO schema_migrations (version, applied_at) VALUES (?1, ?2)"};
    std::string schema_table;
};

// ---- Statements and transactions on a borrowed connection.

// The current statement of a connection, with its values bound in order; finished when it goes.
class Statement final {
  public:
    Statement(SqlConnection& connection, const SqlText& sql) : connection_(connection) {
        connection_.prepare(sql);
    }
    ~Statement() { connection_.finish(); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    template <typename Value>
    Statement& bind(const Value& value) {
        sql::bind_value(connection_, next_++, value);
        return *this;
    }
    template <typename Columns, typename Row>
    Statement& bind_columns(const Columns& columns, const Row& row) {
        next_ = sql::bind_columns(connection_, columns, row, next_);
        return *this;
    }
    bool step() { return connection_.step(); }
    // Runs it to its end.
    void run() {
        while (step()) {
        }
    }
    // The first column of its first row, or none.
    std::optional<std::int64_t> integer() {
        if (!step()) return std::nullopt;
        return connection_.integer(0);
    }

  private:
    SqlConnection& connection_;
    int next_ = 1;
};

// BEGIN to COMMIT; rolled back when left without commit.
class Transaction final {
  public:
    explicit Transaction(SqlConnection& connection) : connection_(connection) { connection_.begin(); }
    ~Transaction() {
        if (!committed_) connection_.rollback();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit() {
        connection_.commit();
        committed_ = true;
    }

  private:
    SqlConnection& connection_;
    bool committed_ = false;
};

using schema::period_start_ms;

constexpr std::int64_t kDayMs = 24 * 60 * 60 * 1000;

// The week's first UTC day and the week's start within it: the counts give whole days, the rows the rest.
struct WeekStart final {
    std::int64_t first_day = 0;
    std::int64_t start = 0;
};
WeekStart week_start(std::int64_t now_unix_ms) {
    const std::int64_t start = period_start_ms(Period::Week, now_unix_ms);
    return WeekStart{period_start_ms(Period::Day, start), start};
}

// The changes a transaction makes to the counts of the scores, by (span, start_ms, score, level): applied
// together in this order before it commits, so two transactions at once never take their rows' locks in
// opposite orders (PostgreSQL).
using CountKey = std::tuple<int, std::int64_t, float, int>;
using CountChanges = std::map<CountKey, std::int64_t>;

// A ranked entry stored (+1) or taken off (-1): on all time and on its UTC day.
void count_entry(CountChanges& changes, float score, int level, std::int64_t submitted_unix_ms, int change) {
    changes[CountKey{0, 0, score, level}] += change;
    changes[CountKey{1, period_start_ms(Period::Day, submitted_unix_ms), score, level}] += change;
}

class SqlStore final : public ScoreStore {
  public:
    SqlStore(std::unique_ptr<SqlDriver> driver, SqlStoreOptions options)
        : driver_(std::move(driver)),
          dialect_(driver_->dialect()),
          sql_(dialect_),
          options_(std::move(options)) {
        try {
            std::unique_ptr<SqlConnection> first = driver_->connect();
            migrate(*first);
            idle_.push_back(std::move(first));
        } catch (const StoreUnavailable& e) {
            throw StoreUnusable("cannot prepare " + driver_->noun() + ": " + e.what());
        }
        if (driver_->one_writer()) writer_ = std::thread([this] { write_in_order(); });
    }

    // The writer finishes every write handed to it before it goes.
    ~SqlStore() override {
        if (!writer_.joinable()) return;
        {
            std::lock_guard lock(writes_mutex_);
            stopping_ = true;
        }
        writes_waiting_.notify_one();
        writer_.join();
    }
    SqlStore(const SqlStore&) = delete;
    SqlStore& operator=(const SqlStore&) = delete;

    StoredGame add_game(const NewGame& game) override { return add_games({game}).front(); }

    // All in one transaction, on the caller's thread, or handed to the writer (one_writer) and answered once
    // the transaction holding them has committed.
    std::vector<StoredGame> add_games(const std::vector<NewGame>& games) override {
        if (!writer_.joinable()) return store_now(games);
        Write write{&games, {}};
        std::future<std::vector<StoredGame>> stored = write.done.get_future();
        {
            std::lock_guard lock(writes_mutex_);
            writes_.push_back(&write);
            if (options_.on_write_waiting) options_.on_write_waiting(writes_.size());
        }
        writes_waiting_.notify_one();
        return stored.get();
    }

    std::optional<GameRecord> game(std::int64_t id) override {
        return with_connection(Retry::Yes,
                               [&](SqlConnection& connection) { return read_game(connection, id); });
    }

    std::vector<BoardEntry> board(const BoardQuery& query) override {
        return with_connection(Retry::Yes, [&](SqlConnection& connection) {
            const SqlText& text = query.period == Period::Day ? sql_.board_by_time
                                  : query.level               ? sql_.board_of_level
                                                              : sql_.board_best_first;
            Statement rows(connection, text);
            // Kept to the contract's 1..100 here too: SQLite reads a negative limit as none.
            rows.bind(period_start_ms(query.period, query.now_unix_ms))
                .bind(std::clamp(query.limit, 1, 100))
                .bind(query.level)  // null: every level
                .bind(std::clamp<std::int64_t>(query.offset, 0, kMaxBoardOffset));
            std::vector<BoardEntry> entries;
            while (rows.step()) {
                BoardEntry& entry = entries.emplace_back();
                sql::read_columns(connection, kBoardColumns, entry);
                if (!connection.is_null(kBoardNameColumn)) entry.name = connection.text(kBoardNameColumn);
            }
            return entries;
        });
    }

    std::vector<PlayerGame> player_games(const std::string& name_key, int limit) override {
        return with_connection(Retry::Yes, [&](SqlConnection& connection) {
            Statement rows(connection, sql_.player_games);
            rows.bind(name_key).bind(std::clamp(limit, 1, kMaxPlayerGames));
            std::vector<PlayerGame> games;
            while (rows.step()) {
                PlayerGame& game = games.emplace_back();
                game.game_id = connection.integer(0);
                game.submitted_unix_ms = connection.integer(1);
                game.name = connection.text(2);
                if (!connection.is_null(3)) {
                    game.score = connection.number(3);
                    game.skill = connection.number(4);
                    game.level = static_cast<int>(connection.integer(5));
                }
            }
            return games;
        });
    }

    std::int64_t board_size(const BoardQuery& query) override {
        return with_connection(Retry::Yes, [&](SqlConnection& connection) {
            // The span, its first day, and the period's start inside that day.
            std::int64_t first_day = 0;
            std::int64_t start = 0;
            if (query.period == Period::Day) {
                first_day = start = period_start_ms(Period::Day, query.now_unix_ms);
            } else if (query.period == Period::Week) {
                const WeekStart week = week_start(query.now_unix_ms);
                first_day = week.first_day;
                start = week.start;
            }
            return Statement(connection, sql_.board_size)
                .bind(query.period == Period::All ? 0 : 1)
                .bind(first_day)
                .bind(start)
                .bind(query.level)
                .integer()
                .value_or(0);
        });
    }

    std::optional<Places> places(std::int64_t game_id, int round, std::int64_t now_unix_ms) override {
        return with_connection(Retry::Yes, [&](SqlConnection& connection) -> std::optional<Places> {
            float score = 0.0f;
            std::int64_t submitted_unix_ms = 0;
            {
                Statement row(connection, sql_.ranked_round);
                row.bind(game_id).bind(round);
                if (!row.step()) return std::nullopt;
                score = connection.number(0);
                submitted_unix_ms = connection.integer(1);
            }
            const std::int64_t day = period_start_ms(Period::Day, now_unix_ms);
            const WeekStart week = week_start(now_unix_ms);
            // The week's first day counted from the rows of its smaller part: before the week's start (taken
            // off its day's counts) or from it on (its day's counts left out; -1 is no day's start).
            const bool early_part = week.start - week.first_day <= kDayMs / 2;
            Statement counts(connection, sql_.places);
            counts.bind(day)
                .bind(early_part ? week.first_day : std::int64_t{-1})
                .bind(early_part ? week.first_day : week.start)
                .bind(score)
                .bind(submitted_unix_ms)
                .bind(game_id)
                .bind(round);
            for (std::int64_t days_ago = 1; days_ago < 7; ++days_ago) counts.bind(day - days_ago * kDayMs);
            counts.bind(early_part ? week.start : week.first_day + kDayMs);
            if (!counts.step()) return std::nullopt;
            const std::int64_t from_today = connection.integer(0);
            const std::int64_t behind = connection.integer(3);
            const std::int64_t first_day_rows = connection.integer(4);
            // A board the round is not on (an older day, week) gives 0.
            const auto place = [&](std::int64_t since, std::int64_t ahead_and_it) {
                return submitted_unix_ms < since ? 0 : static_cast<int>(ahead_and_it - behind);
            };
            return Places{place(day, from_today),
                          place(week.start, from_today + connection.integer(1) +
                                                (early_part ? -first_day_rows : first_day_rows)),
                          place(std::numeric_limits<std::int64_t>::min(), connection.integer(2))};
        });
    }

    std::uint64_t recording_bytes() override {
        return with_connection(Retry::Yes, [&](SqlConnection& connection) {
            return static_cast<std::uint64_t>(
                Statement(connection, sql_.recording_bytes).integer().value_or(0));
        });
    }

    // Not tried again: a removal that committed as its connection broke would then say "no such game".
    bool remove_game(std::int64_t id) override {
        return with_connection(Retry::No, [&](SqlConnection& connection) {
            Transaction transaction(connection);
            const std::int64_t now_unix_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::system_clock::now().time_since_epoch())
                                                 .count();
            Statement(connection, sql_.refuse_game).bind(id).bind(now_unix_ms).run();
            CountChanges changes;
            {
                Statement ranked(connection, sql_.ranked_of_game);
                ranked.bind(id);
                while (ranked.step())
                    count_entry(changes, connection.number(0), static_cast<int>(connection.integer(1)),
                                connection.integer(2), -1);
            }
            Statement(connection, sql_.delete_game).bind(id).run();
            const bool removed = connection.changes() > 0;
            // Only the call that deleted it takes its entry off: another server's removal of the same game
            // at once read the round too, and then deleted nothing.
            if (removed) apply_counts(connection, changes);
            transaction.commit();
            return removed;
        });
    }

    // Not tried again, as a removal.
    bool allow_game(std::int64_t id) override {
        return with_connection(Retry::No, [&](SqlConnection& connection) {
            Statement(connection, sql_.allow_game).bind(id).run();
            return connection.changes() > 0;
        });
    }

    bool blank_names(std::int64_t id) override {
        return with_connection(Retry::Yes, [&](SqlConnection& connection) {
            Transaction transaction(connection);
            Statement(connection, sql_.blank_game).bind(id).run();
            if (connection.changes() == 0) return false;
            Statement(connection, sql_.blank_rounds).bind(id).run();
            transaction.commit();
            return true;
        });
    }

    // Tried again: a claim that committed as its connection broke is found held by the same token.
    NameClaim claim_name(const std::string& name_key, const std::string& token_sha256,
                         std::int64_t now_unix_ms) override {
        return with_connection(Retry::Yes, [&](SqlConnection& connection) {
            Statement(connection, sql_.claim_name).bind(name_key).bind(token_sha256).bind(now_unix_ms).run();
            if (connection.changes() > 0) return NameClaim::Claimed;
            Statement holder(connection, sql_.name_holder);
            holder.bind(name_key);
            // Released between the two statements: taken for now, and the next try may claim it.
            if (!holder.step()) return NameClaim::Taken;
            return connection.text(0) == token_sha256 ? NameClaim::Held : NameClaim::Taken;
        });
    }

    bool release_name(const std::string& name_key, const std::string& token_sha256) override {
        return with_connection(Retry::No, [&](SqlConnection& connection) {
            if (token_sha256.empty())
                Statement(connection, sql_.release_name).bind(name_key).run();
            else
                Statement(connection, sql_.release_claim).bind(name_key).bind(token_sha256).run();
            return connection.changes() > 0;
        });
    }

    bool healthy() override {
        try {
            return with_connection(Retry::Yes, [&](SqlConnection& connection) {
                return Statement(connection, sql_.schema_version).integer() == kSchemaVersion;
            });
        } catch (const std::exception&) {
            return false;
        }
    }

  private:
    enum class Retry { Yes, No };

    // Games a caller waits to see stored, and its answer.
    struct Write final {
        const std::vector<NewGame>* games = nullptr;
        std::promise<std::vector<StoredGame>> done;
    };

    // All in one transaction. Tried again by the rule below: at worst the first try had committed, and the
    // second finds the games stored (existed), never stores them twice.
    std::vector<StoredGame> store_now(const std::vector<NewGame>& games) {
        return with_connection(Retry::Yes, [&](SqlConnection& connection) {
            Transaction transaction(connection);
            std::vector<StoredGame> stored;
            stored.reserve(games.size());
            CountChanges changes;
            for (const NewGame& game : games) stored.push_back(insert(connection, game, changes));
            apply_counts(connection, changes);
            transaction.commit();
            return stored;
        });
    }

    // The writer's thread: takes the writes that wait, in the order they came, and stores them together.
    void write_in_order() {
        std::unique_lock lock(writes_mutex_);
        for (;;) {
            writes_waiting_.wait(lock, [&] { return stopping_ || !writes_.empty(); });
            if (writes_.empty()) return;  // stopping, and nothing left
            std::vector<Write*> group;
            while (!writes_.empty() && group.size() < std::max<std::size_t>(options_.max_group, 1)) {
                group.push_back(writes_.front());
                writes_.pop_front();
            }
            lock.unlock();
            store_group(group);
            lock.lock();
        }
    }

    // One transaction for the whole group, each answered after its commit. When the store cannot be written
    // (StoreUnavailable) each write fails with that; when one write faults otherwise, each is tried again
    // alone, so the faulty one fails only itself.
    // The boards' sizes, counted inside the group's transaction once for each UTC day its games were sent
    // on (at the latest of them), so that a submission's answer need not count the whole board itself.
    void count_sizes(SqlConnection& connection, const std::vector<Write*>& group,
                     std::vector<std::vector<StoredGame>>& each) {
        std::map<std::int64_t, std::int64_t> latest_of_day;
        for (const Write* write : group)
            for (const NewGame& game : *write->games) {
                std::int64_t& latest = latest_of_day[period_start_ms(Period::Day, game.submitted_unix_ms)];
                latest = std::max(latest, game.submitted_unix_ms);
            }
        std::map<std::int64_t, BoardSizes> sizes_of_day;
        for (const auto& [day, now_unix_ms] : latest_of_day) {
            const WeekStart week = week_start(now_unix_ms);
            Statement sizes(connection, sql_.board_sizes);
            sizes.bind(period_start_ms(Period::Day, now_unix_ms)).bind(week.first_day).bind(week.start);
            if (sizes.step())
                sizes_of_day[day] =
                    BoardSizes{connection.integer(0), connection.integer(1), connection.integer(2)};
        }
        for (std::size_t i = 0; i < group.size(); ++i)
            for (std::size_t j = 0; j < each[i].size(); ++j)
                each[i][j].sizes =
                    sizes_of_day[period_start_ms(Period::Day, (*group[i]->games)[j].submitted_unix_ms)];
    }

    void store_group(const std::vector<Write*>& group) {
        {
            try {
                std::vector<std::vector<StoredGame>> stored =
                    with_connection(Retry::Yes, [&](SqlConnection& connection) {
                        Transaction transaction(connection);
                        std::vector<std::vector<StoredGame>> each;
                        each.reserve(group.size());
                        CountChanges changes;
                        for (const Write* write : group) {
                            std::vector<StoredGame>& games = each.emplace_back();
                            for (const NewGame& game : *write->games)
                                games.push_back(insert(connection, game, changes));
                        }
                        apply_counts(connection, changes);
                        count_sizes(connection, group, each);
                        transaction.commit();
                        return each;
                    });
                for (std::size_t i = 0; i < group.size(); ++i) group[i]->done.set_value(std::move(stored[i]));
                return;
            } catch (const StoreUnavailable& error) {
                // The store cannot be written now (locked by another process for its busy timeout, full, out
                // of reach): so for each, and trying each alone would wait that long once more for each.
                // One made anew for each (not a copy, which shares its text): the callers' threads never
                // share an exception.
                for (Write* write : group)
                    write->done.set_exception(
                        std::make_exception_ptr(StoreUnavailable(std::string(error.what()), error.reason())));
                return;
            } catch (const std::exception&) {
                // A fault of one write: tried alone below, so it fails only itself.
                if (group.size() == 1) {
                    group.front()->done.set_exception(std::current_exception());
                    return;
                }
            }
        }
        // Alone, each is written as add_games writes it: its answer counts the boards itself.
        for (Write* write : group) {
            try {
                write->done.set_value(store_now(*write->games));
            } catch (...) {
                write->done.set_exception(std::current_exception());
            }
        }
    }

    // The one rule for every database: a call runs on a borrowed connection; when that connection was kept
    // from before and has broken under the call (the database restarted or ended it since it was last used:
    // a lost connection, not a refused statement), the call runs once more on a new one. A connection that
    // breaks then, or a fresh one, means the database is away: the call throws StoreUnavailable.
    template <typename Call>
    std::invoke_result_t<Call&, SqlConnection&> with_connection(Retry retry, Call&& call) {
        for (int attempt = 0;; ++attempt) {
            Lease lease(*this);
            try {
                return call(lease.connection());
            } catch (const StoreUnavailable& error) {
                if (retry == Retry::No || attempt > 0 || !lease.reused() || lease.connection().open()) throw;
            }
        }
    }

    // A connection borrowed for one call, given back when it is idle again. A kept one found closed is
    // dropped with every idle one (they were on the same database server); so is one that breaks during
    // the call. One left inside a transaction (its rollback failed) is closed, never lent again.
    class Lease final {
      public:
        explicit Lease(SqlStore& store) : store_(store) {
            {
                std::lock_guard lock(store_.mutex_);
                while (!store_.idle_.empty() && !connection_) {
                    connection_ = std::move(store_.idle_.back());
                    store_.idle_.pop_back();
                    reused_ = true;
                    if (!connection_->still_open()) {
                        connection_.reset();
                        store_.idle_.clear();
                    }
                }
                if (!connection_ && Clock::now() < store_.retry_at_)
                    throw StoreUnavailable(
                        store_.driver_->noun() + ": not reached a moment ago; trying again shortly",
                        "the database cannot be reached");
            }
            if (!connection_) {
                reused_ = false;
                try {
                    connection_ = store_.driver_->connect();
                } catch (const StoreUnusable& e) {
                    throw StoreUnavailable(e.what());  // it opened before: now it is out of reach
                } catch (const StoreUnavailable& error) {
                    if (store_.driver_->reconnect_pause_ms() > 0) {
                        std::lock_guard lock(store_.mutex_);
                        store_.retry_at_ =
                            Clock::now() + std::chrono::milliseconds(store_.driver_->reconnect_pause_ms());
                    }
                    throw;
                }
            }
        }
        ~Lease() {
            std::lock_guard lock(store_.mutex_);
            if (!connection_->idle()) {
                if (!connection_->open()) store_.idle_.clear();
                return;
            }
            if (store_.idle_.size() < store_.driver_->idle_connections())
                store_.idle_.push_back(std::move(connection_));
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        SqlConnection& connection() { return *connection_; }
        bool reused() const { return reused_; }

      private:
        SqlStore& store_;
        std::unique_ptr<SqlConnection> connection_;
        bool reused_ = false;
    };

    // Brings the schema to kSchemaVersion in one transaction under the dialect's lock, so several servers
    // opening a new board at once migrate it once; a step's DDL rolls back whole if anything fails.
    void migrate(SqlConnection& connection) {
        Transaction transaction(connection);
        if (*dialect_.migration_lock) connection.execute(dialect_.migration_lock);
        connection.execute(sql_.schema_table.c_str());
        const std::int64_t version = Statement(connection, sql_.schema_version).integer().value_or(0);
        if (version > kSchemaVersion)
            throw StoreUnusable(schema::newer_schema_message(version, driver_->where()));
        for (std::int64_t step = version + 1; step <= kSchemaVersion; ++step) {
            const schema::Step& next = schema::kSteps[step - 1];
            connection.execute(dialect_.family == SqlFamily::Sqlite ? next.sqlite : next.postgres);
            if (next.fills_identity) fill_identities(connection);
            Statement(connection, sql_.record_migration)
                .bind(step)
                .bind(static_cast<std::int64_t>(std::time(nullptr)))
                .run();
        }
        transaction.commit();
    }

    // The identity of every game stored before the column was there, from what its replay proved.
    void fill_identities(SqlConnection& connection) {
        std::vector<std::int64_t> ids;
        {
            Statement rows(connection, sql_.games_without_identity);
            while (rows.step()) ids.push_back(connection.integer(0));
        }
        for (const std::int64_t id : ids) {
            VerifiedGame game;
            {
                Statement row(connection, sql_.identity_of_game);
                row.bind(id);
                if (row.step()) sql::read_columns(connection, kIdentityGameColumns, game);
            }
            {
                Statement rows(connection, sql_.identity_of_rounds);
                rows.bind(id);
                while (rows.step())
                    sql::read_columns(connection, kIdentityRoundColumns, game.rounds.emplace_back());
            }
            Statement(connection, sql_.set_identity).bind(id).bind(identity_of(game)).run();
        }
    }

    std::optional<GameRecord> read_game(SqlConnection& connection, std::int64_t id) {
        GameRecord record;
        record.id = id;
        {
            Statement row(connection, sql_.game_by_id);
            row.bind(id);
            if (!row.step()) return std::nullopt;
            sql::read_columns(connection, kGameColumns, record);
        }
        Statement rows(connection, sql_.rounds_of_game);
        rows.bind(id);
        while (rows.step()) sql::read_columns(connection, kRoundFields, record.game.rounds.emplace_back());
        return record;
    }

    // One play is one game: a game whose replay proved what a stored one's did is that one, however its
    // recording was written (existed).
    // Its ranked entry is added to `changes`, for apply_counts before the transaction commits.
    StoredGame insert(SqlConnection& connection, const NewGame& game, CountChanges& changes) {
        const std::string identity = identity_of(game.game);
        if (!sql_.identity_lock.text.empty()) Statement(connection, sql_.identity_lock).bind(identity).run();
        {
            Statement play(connection, sql_.play_by_identity);
            play.bind(identity);
            if (play.step()) {
                // A play the operator removed stays off the board until allowed.
                if (!connection.is_null(0))
                    return StoredGame{.id = connection.integer(0),
                                      .existed = false,
                                      .refused = true,
                                      .sizes = std::nullopt};
                if (!connection.is_null(1))
                    return StoredGame{.id = connection.integer(1),
                                      .existed = true,
                                      .refused = false,
                                      .sizes = std::nullopt};
            }
        }
        std::optional<std::int64_t> inserted;
        {
            Statement row(connection, sql_.insert_game);
            row.bind_columns(kGameKeys, game).bind_columns(kGameColumns, game);
            if (row.step()) {
                inserted = connection.integer(0);
                row.run();
            }
        }
        if (!inserted) {
            // The digest is there already: another call or another server stored it (this insert waited for
            // that transaction to commit).
            const std::optional<std::int64_t> existing =
                Statement(connection, sql_.game_by_digest).bind(game.digest).integer();
            if (!existing)
                throw StoreUnavailable(driver_->noun() + ": a stored game could not be found again",
                                       "it is busy");
            return StoredGame{*existing, true, false, std::nullopt};
        }
        const std::int64_t id = *inserted;
        const std::optional<std::size_t> ranked = ranked_round(game.game);
        for (std::size_t index = 0; index < game.game.rounds.size(); ++index) {
            const RoundRow round{game, game.game.rounds[index], id, static_cast<int>(index), index == ranked};
            Statement(connection, sql_.insert_round)
                .bind_columns(kRoundKeys, round)
                .bind_columns(kRoundFieldsOfRow, round)
                .run();
        }
        if (ranked) {
            const VerifiedRound& entry = game.game.rounds[*ranked];
            count_entry(changes, entry.score, skill_level(entry.skill), game.submitted_unix_ms, +1);
        }
        return StoredGame{id, false, false, std::nullopt};
    }

    // The counts of the scores as the transaction's writes changed them; a count that falls to none goes.
    void apply_counts(SqlConnection& connection, const CountChanges& changes) {
        for (const auto& [key, change] : changes) {
            if (change == 0) continue;
            const auto& [span, start_ms, score, level] = key;
            Statement(connection, sql_.add_count)
                .bind(span)
                .bind(start_ms)
                .bind(score)
                .bind(level)
                .bind(change)
                .run();
            if (change < 0)
                Statement(connection, sql_.drop_empty_count)
                    .bind(span)
                    .bind(start_ms)
                    .bind(score)
                    .bind(level)
                    .run();
        }
    }

    std::unique_ptr<SqlDriver> driver_;
    const SqlDialect& dialect_;
    const Statements sql_;
    const SqlStoreOptions options_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<SqlConnection>> idle_;
    Clock::time_point retry_at_{};
    // The writes handed to the writer, and the writer (one_writer only); declared last, so the thread starts
    // after everything it uses and is joined before any of it goes.
    std::mutex writes_mutex_;
    std::condition_variable writes_waiting_;
    std::deque<Write*> writes_;
    bool stopping_ = false;
    std::thread writer_;
};

}  // namespace

std::unique_ptr<ScoreStore> open_sql_store(std::unique_ptr<SqlDriver> driver, SqlStoreOptions options) {
    return std::make_unique<SqlStore>(std::move(driver), std::move(options));
}

}  // namespace warptrail::server
