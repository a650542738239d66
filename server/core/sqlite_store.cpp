// SPDX-License-Identifier: MIT
// The board in one SQLite file. Each call borrows a connection of its own from a small pool, so reads run
// beside a write (WAL); every value goes in through a bound parameter.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/core/schema.h"
#include "server/core/store.h"

namespace warptrail::server {
namespace {

constexpr std::size_t kIdleConnections = 8;  // more are opened when needed and closed when returned

// The statements, by name: each connection prepares one once and keeps it.
constexpr const char* kInsertGame =
    "INSERT INTO games (digest, canonical, format, clock, count_us, end_ms, end_reason, message, name, "
    "submitted_unix_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) ON CONFLICT (digest) DO NOTHING "
    "RETURNING id";
constexpr const char* kGameByDigest = "SELECT id FROM games WHERE digest = ?1";
constexpr const char* kInsertRound =
    "INSERT INTO rounds (game_id, round, start_ms, crash_ms, skill, background, palette, score, targets, "
    "steps, "
    "new_best, initials, ranked, level, shown, submitted_unix_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
    "?9, "
    "?10, ?11, ?12, ?13, ?14, ?15, ?16)";
constexpr const char* kGameById =
    "SELECT format, clock, count_us, end_ms, end_reason, message, canonical, name, submitted_unix_ms FROM "
    "games "
    "WHERE id = ?1";
constexpr const char* kRoundsOfGame =
    "SELECT start_ms, crash_ms, skill, background, palette, score, targets, steps, new_best, initials FROM "
    "rounds WHERE game_id = ?1 ORDER BY round";
// The boards' reads name their index. The week and all time walk the rounds best first and stop at the limit;
// the day takes its rounds by time and sorts them (a day holds few rounds, and at the day's start none: a
// walk best first would pass every round there is).
#define WARPTRAIL_BOARD_COLUMNS \
    "SELECT game_id, round, score, shown, skill, level, submitted_unix_ms FROM rounds "
#define WARPTRAIL_BOARD_ORDER " ORDER BY score DESC, submitted_unix_ms, game_id, round LIMIT ?2"
constexpr const char* kBoardBestFirst = WARPTRAIL_BOARD_COLUMNS
    "INDEXED BY rounds_by_score WHERE ranked = 1 AND submitted_unix_ms >= ?1" WARPTRAIL_BOARD_ORDER;
constexpr const char* kBoardOfLevelBestFirst = WARPTRAIL_BOARD_COLUMNS
    "INDEXED BY rounds_by_level WHERE ranked = 1 AND level = ?3 AND "
    "submitted_unix_ms >= ?1" WARPTRAIL_BOARD_ORDER;
constexpr const char* kBoardByTime = WARPTRAIL_BOARD_COLUMNS
    "INDEXED BY rounds_by_time WHERE ranked = 1 AND submitted_unix_ms >= ?1 AND "
    "(?3 IS NULL OR level = ?3)" WARPTRAIL_BOARD_ORDER;
#undef WARPTRAIL_BOARD_COLUMNS
#undef WARPTRAIL_BOARD_ORDER
constexpr const char* kRankedRound =
    "SELECT score, submitted_unix_ms FROM rounds WHERE game_id = ?1 AND round = ?2 AND ranked = 1";
// The rounds ahead of one on a board: a better score, or the same score submitted earlier (then by game,
// round). Two counts over index ranges (one OR over both would walk the whole table): the better scores by
// score for the week and all time (as many as the place), by time for the day (as many as the day holds).
#define WARPTRAIL_TIES                                                                                     \
    " + (SELECT count(*) FROM rounds INDEXED BY rounds_by_score WHERE ranked = 1 AND score = ?2 AND "      \
    "submitted_unix_ms >= ?1 AND (submitted_unix_ms < ?3 OR (submitted_unix_ms = ?3 AND (game_id < ?4 OR " \
    "(game_id = ?4 AND round < ?5)))))"
constexpr const char* kAheadByScore =
    "SELECT (SELECT count(*) FROM rounds INDEXED BY rounds_by_score WHERE ranked = 1 AND score > ?2 AND "
    "submitted_unix_ms >= ?1)" WARPTRAIL_TIES;
constexpr const char* kAheadByTime =
    "SELECT (SELECT count(*) FROM rounds INDEXED BY rounds_by_time WHERE ranked = 1 AND "
    "submitted_unix_ms >= ?1 AND score > ?2)" WARPTRAIL_TIES;
#undef WARPTRAIL_TIES
constexpr const char* kDeleteGame = "DELETE FROM games WHERE id = ?1";
constexpr const char* kBlankGame = "UPDATE games SET name = '' WHERE id = ?1";
constexpr const char* kBlankRounds =
    "UPDATE rounds SET initials = CASE WHEN initials IS NULL THEN NULL ELSE '' END, shown = '' WHERE game_id "
    "= ?1";
constexpr const char* kCurrentVersion = "SELECT coalesce(max(version), 0) FROM schema_migrations";
constexpr const char* kRecordingBytes = "SELECT coalesce(sum(length(CAST(canonical AS BLOB))), 0) FROM games";
constexpr const char* kRecordMigration =
    "INSERT INTO schema_migrations (version, applied_at) VALUES (?1, ?2)";

// What a client is told about an error of the file (the log has SQLite's own words).
std::string reason_of(int code) {
    switch (code & 0xff) {
        case SQLITE_FULL:
            return "the disk is full";
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return "it is busy";
        case SQLITE_IOERR:
            return "it cannot be read or written (an I/O error)";
        default:
            return "it cannot be reached";
    }
}

[[noreturn]] void unavailable(sqlite3* db, std::string_view what) {
    throw StoreUnavailable("the board's store: " + std::string(what) + ": " + sqlite3_errmsg(db),
                           reason_of(sqlite3_extended_errcode(db)));
}

// One prepared statement in use: values bound, rows read, reset for the next use when done.
class Statement final {
  public:
    Statement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
    ~Statement() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value) {
        return check(sqlite3_bind_int64(statement_, index, value));
    }
    Statement& bind(int index, int value) { return check(sqlite3_bind_int(statement_, index, value)); }
    Statement& bind(int index, float value) { return check(sqlite3_bind_double(statement_, index, value)); }
    Statement& bind(int index, std::string_view value) {
        return check(sqlite3_bind_text64(statement_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                                         SQLITE_UTF8));
    }
    Statement& bind(int index, const std::optional<std::string>& value) {
        return value ? bind(index, std::string_view(*value)) : check(sqlite3_bind_null(statement_, index));
    }
    Statement& bind(int index, const std::optional<std::int64_t>& value) {
        return value ? bind(index, *value) : check(sqlite3_bind_null(statement_, index));
    }

    // True while there is a row to read.
    bool step() {
        int rc = sqlite3_step(statement_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        unavailable(db_, "a statement failed");
    }
    void run() {
        while (step()) {
        }
    }

    std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
    bool is_null(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
    float number(int column) const { return static_cast<float>(sqlite3_column_double(statement_, column)); }
    std::string text(int column) const {
        const unsigned char* bytes = sqlite3_column_text(statement_, column);
        return bytes ? std::string(reinterpret_cast<const char*>(bytes),
                                   sqlite3_column_bytes(statement_, column))
                     : std::string();
    }

  private:
    Statement& check(int rc) {
        if (rc != SQLITE_OK) unavailable(db_, "a value could not be bound");
        return *this;
    }
    sqlite3* db_;
    sqlite3_stmt* statement_;
};

// One connection and the statements it has prepared.
class Connection final {
  public:
    // Throws StoreUnusable when the file cannot be opened as a store.
    Connection(const std::string& path, const SqliteStoreOptions& options) {
        int rc = sqlite3_open_v2(path.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
            sqlite3_close(db_);
            throw StoreUnusable("cannot open the board's store " + path + ": " + why);
        }
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, options.busy_timeout_ms);
        try {
            // The journal first: a file that is not a database says so here.
            if (journal_to_wal(options.busy_timeout_ms) != "wal")
                throw StoreUnusable("the board's store " + path + " cannot use a write-ahead log");
            pragma("PRAGMA synchronous = FULL");
            pragma("PRAGMA foreign_keys = ON");
            if (options.max_bytes > 0) {
                std::int64_t page_bytes = std::stoll(pragma("PRAGMA page_size"));
                std::int64_t pages = std::max<std::int64_t>(1, options.max_bytes / page_bytes);
                pragma("PRAGMA max_page_count = " + std::to_string(pages));
            }
        } catch (const StoreUnavailable& e) {
            sqlite3_close(db_);
            throw StoreUnusable(std::string(e.what()) + " (" + path + ")");
        } catch (...) {
            sqlite3_close(db_);
            throw;
        }
    }
    ~Connection() {
        for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
        sqlite3_close(db_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* db() const { return db_; }

    // The statement ready for values; prepared on its first use on this connection.
    Statement statement(const char* sql) {
        auto it = statements_.find(sql);
        if (it == statements_.end()) {
            sqlite3_stmt* prepared = nullptr;
            if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &prepared, nullptr) != SQLITE_OK)
                unavailable(db_, "a statement could not be prepared");
            it = statements_.emplace(sql, prepared).first;
        }
        return Statement(db_, it->second);
    }

    // Statements without values (transactions, the schema's steps).
    void execute(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) unavailable(db_, sql);
    }

  private:
    // Switching a new file to WAL takes its lock from a read lock, which SQLite does not wait for (the busy
    // handler is skipped where waiting could deadlock): several processes opening a new file at once would
    // see "database is locked". So it is tried again, a few milliseconds apart, for the busy timeout.
    std::string journal_to_wal(int timeout_ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            try {
                return pragma("PRAGMA journal_mode = WAL");
            } catch (const StoreUnavailable&) {
                if ((sqlite3_errcode(db_) & 0xff) != SQLITE_BUSY ||
                    std::chrono::steady_clock::now() >= deadline)
                    throw;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // A pragma's answer (its first column), for settings that take no value from outside.
    std::string pragma(const std::string& sql) {
        sqlite3_stmt* prepared = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &prepared, nullptr) != SQLITE_OK) {
            sqlite3_finalize(prepared);
            unavailable(db_, sql);
        }
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owned(prepared, sqlite3_finalize);
        Statement statement(db_, prepared);
        std::string answer = statement.step() ? statement.text(0) : std::string();
        statement.run();
        return answer;
    }

    sqlite3* db_ = nullptr;
    std::unordered_map<const char*, sqlite3_stmt*> statements_;  // keyed by the constant's address
};

// BEGIN IMMEDIATE to COMMIT; rolled back when left without commit (SQLite may have rolled back already after
// a full disk, hence the check).
class Transaction final {
  public:
    explicit Transaction(Connection& connection) : connection_(connection) {
        connection_.execute("BEGIN IMMEDIATE");
    }
    ~Transaction() {
        if (!committed_ && !sqlite3_get_autocommit(connection_.db()))
            sqlite3_exec(connection_.db(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit() {
        connection_.execute("COMMIT");
        committed_ = true;
    }

  private:
    Connection& connection_;
    bool committed_ = false;
};

// Brings the schema to kSchemaVersion under the write lock, so two processes opening a new file at once
// migrate it once.
void migrate(Connection& connection, const std::string& path) {
    try {
        Transaction transaction(connection);
        connection.execute(
            "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at INTEGER "
            "NOT "
            "NULL)");
        std::int64_t version = 0;
        {
            Statement current = connection.statement(kCurrentVersion);
            if (current.step()) version = current.integer(0);
        }
        if (version > kSchemaVersion) throw StoreUnusable(schema::newer_schema_message(version, path));
        for (std::int64_t step = version + 1; step <= kSchemaVersion; ++step) {
            connection.execute(schema::kSteps[step - 1].sqlite);
            connection.statement(kRecordMigration)
                .bind(1, step)
                .bind(2, static_cast<std::int64_t>(std::time(nullptr)))
                .run();
        }
        transaction.commit();
    } catch (const StoreUnavailable& e) {
        throw StoreUnusable(std::string("cannot prepare the board's store: ") + e.what());
    }
}

using schema::period_start_ms;
using schema::shown_initials;

class SqliteStore final : public ScoreStore {
  public:
    SqliteStore(std::string path, SqliteStoreOptions options) : path_(std::move(path)), options_(options) {
        auto first = std::make_unique<Connection>(path_, options_);
        migrate(*first, path_);
        idle_.push_back(std::move(first));
    }

    StoredGame add_game(const NewGame& game) override { return add_games({game}).front(); }

    std::vector<StoredGame> add_games(const std::vector<NewGame>& games) override {
        Lease lease(*this);
        Connection& connection = lease.connection();
        Transaction transaction(connection);
        std::vector<StoredGame> stored;
        stored.reserve(games.size());
        for (const NewGame& game : games) stored.push_back(insert(connection, game));
        transaction.commit();
        return stored;
    }

    std::optional<GameRecord> game(std::int64_t id) override {
        Lease lease(*this);
        Connection& connection = lease.connection();
        GameRecord record;
        record.id = id;
        {
            Statement row = connection.statement(kGameById);
            row.bind(1, id);
            if (!row.step()) return std::nullopt;
            record.game.format = static_cast<int>(row.integer(0));
            record.game.clock = row.text(1);
            record.game.count_us = row.integer(2);
            record.game.end_ms = row.integer(3);
            record.game.end = row.text(4);
            record.game.message = row.text(5);
            record.game.canonical = row.text(6);
            record.name = row.text(7);
            record.submitted_unix_ms = row.integer(8);
        }
        Statement rows = connection.statement(kRoundsOfGame);
        rows.bind(1, id);
        while (rows.step()) {
            VerifiedRound round;
            round.start_ms = rows.integer(0);
            if (!rows.is_null(1)) round.crash_ms = rows.integer(1);
            round.skill = rows.number(2);
            round.background = rows.number(3);
            round.palette = rows.number(4);
            round.score = rows.number(5);
            round.targets = static_cast<int>(rows.integer(6));
            round.steps = static_cast<int>(rows.integer(7));
            round.new_best = rows.integer(8) != 0;
            if (!rows.is_null(9)) round.initials = rows.text(9);
            record.game.rounds.push_back(std::move(round));
        }
        return record;
    }

    std::vector<BoardEntry> board(const BoardQuery& query) override {
        Lease lease(*this);
        const char* sql = query.period == Period::Day ? kBoardByTime
                          : query.level               ? kBoardOfLevelBestFirst
                                                      : kBoardBestFirst;
        Statement rows = lease.connection().statement(sql);
        // Kept to the contract's 1..100 here too: SQLite reads a negative limit as none.
        rows.bind(1, period_start_ms(query.period, query.now_unix_ms))
            .bind(2, std::clamp(query.limit, 1, 100));
        if (query.level) rows.bind(3, *query.level);
        std::vector<BoardEntry> entries;
        while (rows.step()) {
            BoardEntry entry;
            entry.game_id = rows.integer(0);
            entry.round = static_cast<int>(rows.integer(1));
            entry.score = rows.number(2);
            entry.initials = rows.text(3);
            entry.skill = rows.number(4);
            entry.level = static_cast<int>(rows.integer(5));
            entry.submitted_unix_ms = rows.integer(6);
            entries.push_back(std::move(entry));
        }
        return entries;
    }

    std::optional<Places> places(std::int64_t game_id, int round, std::int64_t now_unix_ms) override {
        Lease lease(*this);
        Connection& connection = lease.connection();
        float score = 0.0f;
        std::int64_t submitted_unix_ms = 0;
        {
            Statement row = connection.statement(kRankedRound);
            row.bind(1, game_id).bind(2, round);
            if (!row.step()) return std::nullopt;
            score = row.number(0);
            submitted_unix_ms = row.integer(1);
        }
        // A board the round is not on (an older day, week) gives 0.
        auto place = [&](Period period) {
            std::int64_t since = period_start_ms(period, now_unix_ms);
            if (submitted_unix_ms < since) return 0;
            Statement ahead = connection.statement(period == Period::Day ? kAheadByTime : kAheadByScore);
            ahead.bind(1, since).bind(2, score).bind(3, submitted_unix_ms).bind(4, game_id).bind(5, round);
            return ahead.step() ? static_cast<int>(ahead.integer(0)) + 1 : 0;
        };
        return Places{place(Period::Day), place(Period::Week), place(Period::All)};
    }

    bool remove_game(std::int64_t id) override {
        Lease lease(*this);
        Connection& connection = lease.connection();
        Transaction transaction(connection);
        connection.statement(kDeleteGame).bind(1, id).run();
        bool removed = sqlite3_changes(connection.db()) > 0;
        transaction.commit();
        return removed;
    }

    bool blank_names(std::int64_t id) override {
        Lease lease(*this);
        Connection& connection = lease.connection();
        Transaction transaction(connection);
        connection.statement(kBlankGame).bind(1, id).run();
        if (sqlite3_changes(connection.db()) == 0) return false;
        connection.statement(kBlankRounds).bind(1, id).run();
        transaction.commit();
        return true;
    }

    bool healthy() override {
        try {
            Lease lease(*this);
            Statement version = lease.connection().statement(kCurrentVersion);
            return version.step() && version.integer(0) == kSchemaVersion;
        } catch (const std::exception&) {
            return false;
        }
    }

    std::uint64_t recording_bytes() override {
        Lease lease(*this);
        Statement total = lease.connection().statement(kRecordingBytes);
        return total.step() ? static_cast<std::uint64_t>(total.integer(0)) : 0;
    }

  private:
    // A connection borrowed for one call and given back after it.
    class Lease final {
      public:
        explicit Lease(SqliteStore& store) : store_(store) {
            {
                std::lock_guard lock(store_.mutex_);
                if (!store_.idle_.empty()) {
                    connection_ = std::move(store_.idle_.back());
                    store_.idle_.pop_back();
                }
            }
            if (!connection_) {
                try {
                    connection_ = std::make_unique<Connection>(store_.path_, store_.options_);
                } catch (const StoreUnusable& e) {
                    throw StoreUnavailable(e.what());  // it opened before: now it is out of reach
                }
            }
        }
        ~Lease() {
            // A connection still inside a transaction (its rollback failed) is closed, not lent again.
            if (!sqlite3_get_autocommit(connection_->db())) return;
            std::lock_guard lock(store_.mutex_);
            if (store_.idle_.size() < kIdleConnections) store_.idle_.push_back(std::move(connection_));
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Connection& connection() { return *connection_; }

      private:
        SqliteStore& store_;
        std::unique_ptr<Connection> connection_;
    };

    static StoredGame insert(Connection& connection, const NewGame& game) {
        const VerifiedGame& verified = game.game;
        {
            Statement row = connection.statement(kInsertGame);
            row.bind(1, std::string_view(game.digest))
                .bind(2, std::string_view(verified.canonical))
                .bind(3, verified.format)
                .bind(4, std::string_view(verified.clock))
                .bind(5, verified.count_us)
                .bind(6, verified.end_ms)
                .bind(7, std::string_view(verified.end))
                .bind(8, std::string_view(verified.message))
                .bind(9, std::string_view(game.name))
                .bind(10, game.submitted_unix_ms);
            if (!row.step()) {
                // The digest is there already (the UNIQUE constraint said so, whoever stored it).
                Statement existing = connection.statement(kGameByDigest);
                existing.bind(1, std::string_view(game.digest));
                if (!existing.step()) unavailable(connection.db(), "a stored game could not be found again");
                return StoredGame{existing.integer(0), true};
            }
            std::int64_t id = row.integer(0);
            row.run();
            StoredGame stored{id, false};
            for (std::size_t index = 0; index < verified.rounds.size(); ++index) {
                const VerifiedRound& round = verified.rounds[index];
                connection.statement(kInsertRound)
                    .bind(1, id)
                    .bind(2, static_cast<int>(index))
                    .bind(3, round.start_ms)
                    .bind(4, round.crash_ms)
                    .bind(5, round.skill)
                    .bind(6, round.background)
                    .bind(7, round.palette)
                    .bind(8, round.score)
                    .bind(9, round.targets)
                    .bind(10, round.steps)
                    .bind(11, round.new_best ? 1 : 0)
                    .bind(12, round.initials)
                    .bind(13, is_ranked(verified, round) ? 1 : 0)
                    .bind(14, skill_level(round.skill))
                    .bind(15, std::string_view(shown_initials(round, game.name)))
                    .bind(16, game.submitted_unix_ms)
                    .run();
            }
            return stored;
        }
    }

    std::string path_;
    SqliteStoreOptions options_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace

std::unique_ptr<ScoreStore> open_sqlite_store(const std::string& path, const SqliteStoreOptions& options) {
    return std::make_unique<SqliteStore>(path, options);
}

}  // namespace warptrail::server
