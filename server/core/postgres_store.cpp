// SPDX-License-Identifier: MIT
// The board in a PostgreSQL database that several servers share. Each call borrows a connection of a small
// pool; every value goes in as a parameter of a prepared statement, never into the SQL text. A connection
// that breaks is dropped (with the idle ones, which went with the same server) and the call throws
// StoreUnavailable; the next call connects again, after a short pause so a database that is away costs a
// request nothing but a quick 503.
#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/core/printable.h"
#include "server/core/schema.h"
#include "server/core/store.h"

namespace warptrail::server {
namespace {

using Clock = std::chrono::steady_clock;

// The lock every server takes while it migrates the schema ("warptrail" in ASCII, shortened).
constexpr long long kMigrationLock = 0x7761727074726169LL;

struct Sql final {
    const char* name;  // the prepared statement's name on each connection
    const char* text;
};

constexpr Sql kInsertGame{
    "insert_game",
    "INSERT INTO games (digest, canonical, format, clock, count_us, end_ms, end_reason, message, name, "
    "submitted_unix_ms) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) ON CONFLICT (digest) DO NOTHING "
    "RETURNING id"};
constexpr Sql kGameByDigest{"game_by_digest", "SELECT id FROM games WHERE digest = $1"};
constexpr Sql kInsertRound{"insert_round",
                           "INSERT INTO rounds (game_id, round, start_ms, crash_ms, skill, background, "
                           "palette, score, targets, steps, "
                           "new_best, initials, ranked, level, shown, submitted_unix_ms) VALUES ($1, $2, $3, "
                           "$4, $5, $6, $7, $8, $9, "
                           "$10, $11, $12, $13, $14, $15, $16)"};
constexpr Sql kGameById{"game_by_id",
                        "SELECT format, clock, count_us, end_ms, end_reason, message, canonical, name, "
                        "submitted_unix_ms FROM games WHERE id = $1"};
constexpr Sql kRoundsOfGame{"rounds_of_game",
                            "SELECT start_ms, crash_ms, skill, background, palette, score, targets, steps, "
                            "new_best, initials FROM rounds WHERE game_id = $1 ORDER BY round"};
// The partial indexes hold the ranked rounds: every read of a board says `ranked` so the planner uses them.
constexpr Sql kBoard{
    "board",
    "SELECT game_id, round, score, shown, skill, level, submitted_unix_ms FROM rounds WHERE ranked "
    "AND submitted_unix_ms >= $1 AND ($3::integer IS NULL OR level = $3) ORDER BY score DESC, "
    "submitted_unix_ms, game_id, round LIMIT $2"};
constexpr Sql kRankedRound{
    "ranked_round",
    "SELECT score, submitted_unix_ms FROM rounds WHERE game_id = $1 AND round = $2 AND "
    "ranked"};
// The rounds ahead of one: a better score, or the same score submitted earlier (then by game, round). Two
// counts over ranges of the score index (one OR over both reads far more of it).
constexpr Sql kAhead{
    "ahead",
    "SELECT (SELECT count(*) FROM rounds WHERE ranked AND score > $2 AND submitted_unix_ms >= $1) + "
    "(SELECT count(*) FROM rounds WHERE ranked AND score = $2 AND submitted_unix_ms >= $1 AND "
    "(submitted_unix_ms < $3 OR (submitted_unix_ms = $3 AND (game_id < $4 OR (game_id = $4 AND "
    "round < $5)))))"};
constexpr Sql kDeleteGame{"delete_game", "DELETE FROM games WHERE id = $1"};
constexpr Sql kBlankGame{"blank_game", "UPDATE games SET name = '' WHERE id = $1"};
constexpr Sql kBlankRounds{"blank_rounds",
                           "UPDATE rounds SET initials = CASE WHEN initials IS NULL THEN NULL ELSE '' END, "
                           "shown = '' WHERE game_id = $1"};
constexpr Sql kCurrentVersion{"schema_version", "SELECT coalesce(max(version), 0) FROM schema_migrations"};
constexpr Sql kRecordMigration{"record_migration",
                               "INSERT INTO schema_migrations (version, applied_at) VALUES ($1, "
                               "extract(epoch FROM now())::bigint)"};

// What a client is told about an error (SQLSTATE classes: 08 connection, 53 resources, 57 operator action,
// 40 transaction rollback); the log has the database's own words.
std::string reason_of(std::string_view state) {
    if (state.empty() || state.starts_with("08") || state == "57P01" || state == "57P02" || state == "57P03")
        return "the database cannot be reached";
    if (state == "53100") return "the database's disk is full";
    if (state.starts_with("53")) return "the database is out of resources";
    if (state.starts_with("40") || state == "55P03") return "the database is busy";
    if (state == "57014") return "the database took too long";
    return "the database refused the request";
}

// The values of one statement, as text (libpq's text format; floats in their shortest exact form).
class Params final {
  public:
    Params& add(std::int64_t value) { return text(std::to_string(value)); }
    Params& add(int value) { return text(std::to_string(value)); }
    Params& add(bool value) { return text(value ? "t" : "f"); }
    Params& add(float value) {
        char buffer[32];
        const auto [end, failure] = std::to_chars(buffer, buffer + sizeof buffer, value);
        return text(std::string(buffer, failure == std::errc() ? end : buffer));
    }
    Params& add(std::string_view value) { return text(std::string(value)); }
    Params& add(const std::optional<std::string>& value) {
        return value ? add(std::string_view(*value)) : null();
    }
    Params& add(const std::optional<std::int64_t>& value) { return value ? add(*value) : null(); }
    Params& add(const std::optional<int>& value) { return value ? add(*value) : null(); }

    int size() const { return static_cast<int>(values_.size()); }
    // Pointers into the values, valid while this is unchanged.
    std::vector<const char*> pointers() const {
        std::vector<const char*> pointers;
        for (std::size_t i = 0; i < values_.size(); ++i)
            pointers.push_back(is_null_[i] ? nullptr : values_[i].c_str());
        return pointers;
    }

  private:
    Params& text(std::string value) {
        values_.push_back(std::move(value));
        is_null_.push_back(false);
        return *this;
    }
    Params& null() {
        values_.emplace_back();
        is_null_.push_back(true);
        return *this;
    }
    std::vector<std::string> values_;
    std::vector<bool> is_null_;
};

// A statement's rows, read by column.
class Rows final {
  public:
    explicit Rows(PGresult* result) : result_(result, PQclear) {}
    int count() const { return PQntuples(result_.get()); }
    bool is_null(int row, int column) const { return PQgetisnull(result_.get(), row, column) != 0; }
    std::string text(int row, int column) const {
        return std::string(PQgetvalue(result_.get(), row, column),
                           static_cast<std::size_t>(PQgetlength(result_.get(), row, column)));
    }
    std::int64_t integer(int row, int column) const {
        std::int64_t value = 0;
        const char* begin = PQgetvalue(result_.get(), row, column);
        std::from_chars(begin, begin + PQgetlength(result_.get(), row, column), value);
        return value;
    }
    float number(int row, int column) const {
        float value = 0.0f;
        const char* begin = PQgetvalue(result_.get(), row, column);
        std::from_chars(begin, begin + PQgetlength(result_.get(), row, column), value);
        return value;
    }
    bool boolean(int row, int column) const { return PQgetvalue(result_.get(), row, column)[0] == 't'; }
    // Rows a DELETE or UPDATE touched.
    int changed() const { return std::atoi(PQcmdTuples(result_.get())); }

  private:
    std::unique_ptr<PGresult, decltype(&PQclear)> result_;
};

// One connection and the statements it has prepared.
class Connection final {
  public:
    // StoreUnavailable when the database cannot be reached.
    Connection(const std::string& url, const PostgresStoreOptions& options) {
        // The URL's own settings come after these and win.
        const std::string timeout = std::to_string(options.connect_timeout_s);
        const char* keys[] = {"connect_timeout",
                              "application_name",
                              "keepalives_idle",
                              "keepalives_interval",
                              "keepalives_count",
                              "dbname",
                              nullptr};
        const char* values[] = {timeout.c_str(), "warptrail-server", "10", "5", "3", url.c_str(), nullptr};
        db_ = PQconnectdbParams(keys, values, 1);
        if (db_ == nullptr) throw StoreUnavailable("cannot connect to the database: out of memory");
        if (PQstatus(db_) != CONNECTION_OK) {
            const std::string why = printable(PQerrorMessage(db_), kOneLine);
            PQfinish(db_);
            throw StoreUnavailable("cannot connect to the database: " + why,
                                   "the database cannot be reached");
        }
        // Its notices (a connection ended while idle) would go to stderr; the errors that matter are thrown.
        PQsetNoticeProcessor(
            db_, [](void*, const char*) {}, nullptr);
        // A commit is durable before the server answers 201, whatever the database's default; floats come
        // back exact; a statement that hangs fails instead of holding its worker.
        execute("SET synchronous_commit = on");
        execute("SET extra_float_digits = 3");
        execute(("SET statement_timeout = " + std::to_string(options.statement_timeout_ms)).c_str());
    }
    ~Connection() { PQfinish(db_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool open() const { return PQstatus(db_) == CONNECTION_OK; }
    bool usable() const { return PQstatus(db_) == CONNECTION_OK && PQtransactionStatus(db_) == PQTRANS_IDLE; }

    // False when the server closed an idle connection (a restart, an administrator): it says so at once, so a
    // borrowed connection is checked without a round trip.
    bool still_open() {
        pollfd ready{PQsocket(db_), POLLIN, 0};
        if (ready.fd < 0) return false;
        if (::poll(&ready, 1, 0) == 0) return true;
        PQconsumeInput(db_);
        return PQstatus(db_) == CONNECTION_OK && PQnotifies(db_) == nullptr;
    }

    Rows run(const Sql& sql, const Params& params = {}) {
        if (prepared_.count(sql.name) == 0) {
            check(PQprepare(db_, sql.name, sql.text, 0, nullptr), sql.name);
            prepared_.insert(sql.name);
        }
        const std::vector<const char*> values = params.pointers();
        return check(PQexecPrepared(db_, sql.name, params.size(), values.data(), nullptr, nullptr, 0),
                     sql.name);
    }
    // SQL without values from outside (transactions, settings, the schema's steps).
    void execute(const char* sql) { check(PQexec(db_, sql), sql); }

  private:
    Rows check(PGresult* result, std::string_view what) {
        Rows rows(result);
        const ExecStatusType status = PQresultStatus(result);
        if (result != nullptr && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)) return rows;
        const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        const std::string message =
            printable(result ? PQresultErrorMessage(result) : PQerrorMessage(db_), kOneLine);
        throw StoreUnavailable(
            "the board's database: " + std::string(what.substr(0, 40)) + ": " +
                (message.empty() ? printable(PQerrorMessage(db_), kOneLine) : message),
            reason_of(PQstatus(db_) != CONNECTION_OK ? std::string_view()
                                                     : std::string_view(state ? state : "")));
    }

    PGconn* db_ = nullptr;
    std::unordered_set<std::string> prepared_;
};

// BEGIN to COMMIT; rolled back when left without commit (the pool drops a connection left in a transaction).
class Transaction final {
  public:
    explicit Transaction(Connection& connection) : connection_(connection) { connection_.execute("BEGIN"); }
    ~Transaction() {
        if (committed_) return;
        try {
            connection_.execute("ROLLBACK");
        } catch (const StoreUnavailable&) {
            // The connection is broken or stuck: the pool drops it.
        }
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

class PostgresStore final : public ScoreStore {
  public:
    PostgresStore(std::string url, std::string shown, PostgresStoreOptions options)
        : url_(std::move(url)), shown_(std::move(shown)), options_(options) {
        try {
            auto first = std::make_unique<Connection>(url_, options_);
            migrate(*first);
            idle_.push_back(std::move(first));
        } catch (const StoreUnavailable& e) {
            throw StoreUnusable(std::string("cannot prepare the board's database: ") + e.what());
        }
    }

    StoredGame add_game(const NewGame& game) override { return add_games({game}).front(); }

    // Tried again on a new connection when the one it had broke: at worst the first try had committed, and
    // the second finds the games stored (existed), never stores them twice.
    std::vector<StoredGame> add_games(const std::vector<NewGame>& games) override {
        return with_connection([&](Connection& connection) {
            Transaction transaction(connection);
            std::vector<StoredGame> stored;
            stored.reserve(games.size());
            for (const NewGame& game : games) stored.push_back(insert(connection, game));
            transaction.commit();
            return stored;
        });
    }

    std::optional<GameRecord> game(std::int64_t id) override {
        return with_connection([&](Connection& connection) { return read_game(connection, id); });
    }

    static std::optional<GameRecord> read_game(Connection& connection, std::int64_t id) {
        const Rows row = connection.run(kGameById, Params().add(id));
        if (row.count() == 0) return std::nullopt;
        GameRecord record;
        record.id = id;
        VerifiedGame& game = record.game;
        game.format = static_cast<int>(row.integer(0, 0));
        game.clock = row.text(0, 1);
        game.count_us = row.integer(0, 2);
        game.end_ms = row.integer(0, 3);
        game.end = row.text(0, 4);
        game.message = row.text(0, 5);
        game.canonical = row.text(0, 6);
        record.name = row.text(0, 7);
        record.submitted_unix_ms = row.integer(0, 8);
        const Rows rounds = connection.run(kRoundsOfGame, Params().add(id));
        for (int i = 0; i < rounds.count(); ++i) {
            VerifiedRound round;
            round.start_ms = rounds.integer(i, 0);
            if (!rounds.is_null(i, 1)) round.crash_ms = rounds.integer(i, 1);
            round.skill = rounds.number(i, 2);
            round.background = rounds.number(i, 3);
            round.palette = rounds.number(i, 4);
            round.score = rounds.number(i, 5);
            round.targets = static_cast<int>(rounds.integer(i, 6));
            round.steps = static_cast<int>(rounds.integer(i, 7));
            round.new_best = rounds.boolean(i, 8);
            if (!rounds.is_null(i, 9)) round.initials = rounds.text(i, 9);
            game.rounds.push_back(std::move(round));
        }
        return record;
    }

    std::vector<BoardEntry> board(const BoardQuery& query) override {
        return with_connection([&](Connection& connection) { return read_board(connection, query); });
    }

    static std::vector<BoardEntry> read_board(Connection& connection, const BoardQuery& query) {
        const Rows rows =
            connection.run(kBoard, Params()
                                       .add(schema::period_start_ms(query.period, query.now_unix_ms))
                                       .add(std::clamp(query.limit, 1, 100))
                                       .add(query.level));
        std::vector<BoardEntry> entries;
        for (int i = 0; i < rows.count(); ++i) {
            BoardEntry entry;
            entry.game_id = rows.integer(i, 0);
            entry.round = static_cast<int>(rows.integer(i, 1));
            entry.score = rows.number(i, 2);
            entry.initials = rows.text(i, 3);
            entry.skill = rows.number(i, 4);
            entry.level = static_cast<int>(rows.integer(i, 5));
            entry.submitted_unix_ms = rows.integer(i, 6);
            entries.push_back(std::move(entry));
        }
        return entries;
    }

    std::optional<Places> places(std::int64_t game_id, int round, std::int64_t now_unix_ms) override {
        return with_connection(
            [&](Connection& connection) { return read_places(connection, game_id, round, now_unix_ms); });
    }

    static std::optional<Places> read_places(Connection& connection, std::int64_t game_id, int round,
                                             std::int64_t now_unix_ms) {
        const Rows row = connection.run(kRankedRound, Params().add(game_id).add(round));
        if (row.count() == 0) return std::nullopt;
        const float score = row.number(0, 0);
        const std::int64_t submitted_unix_ms = row.integer(0, 1);
        // A board the round is not on (an older day, week) gives 0.
        const auto place = [&](Period period) {
            const std::int64_t since = schema::period_start_ms(period, now_unix_ms);
            if (submitted_unix_ms < since) return 0;
            const Rows ahead = connection.run(
                kAhead, Params().add(since).add(score).add(submitted_unix_ms).add(game_id).add(round));
            return static_cast<int>(ahead.integer(0, 0)) + 1;
        };
        return Places{place(Period::Day), place(Period::Week), place(Period::All)};
    }

    // Not tried again: a removal that committed as its connection broke would then say "no such game".
    bool remove_game(std::int64_t id) override {
        Lease lease(*this);
        return lease.connection().run(kDeleteGame, Params().add(id)).changed() > 0;
    }

    bool blank_names(std::int64_t id) override {
        return with_connection([&](Connection& connection) {
            Transaction transaction(connection);
            if (connection.run(kBlankGame, Params().add(id)).changed() == 0) return false;
            connection.run(kBlankRounds, Params().add(id));
            transaction.commit();
            return true;
        });
    }

    bool healthy() override {
        try {
            return with_connection([](Connection& connection) {
                return connection.run(kCurrentVersion).integer(0, 0) == kSchemaVersion;
            });
        } catch (const std::exception&) {
            return false;
        }
    }

  private:
    // Runs `call` on a borrowed connection; when a connection kept from before turns out broken (the database
    // restarted, or ended it, since it was last used), once more on a new one.
    template <typename Call>
    std::invoke_result_t<Call&, Connection&> with_connection(Call&& call) {
        for (int attempt = 0;; ++attempt) {
            Lease lease(*this);
            try {
                return call(lease.connection());
            } catch (const StoreUnavailable&) {
                if (attempt > 0 || !lease.reused() || lease.connection().open()) throw;
            }
        }
    }

    // A connection borrowed for one call, given back when it is idle again; one that broke is dropped, and
    // with it the idle ones, which were on the same database server.
    class Lease final {
      public:
        explicit Lease(PostgresStore& store) : store_(store) {
            {
                std::lock_guard lock(store_.mutex_);
                while (!store_.idle_.empty() && !connection_) {
                    connection_ = std::move(store_.idle_.back());
                    store_.idle_.pop_back();
                    reused_ = true;
                    if (!connection_->still_open()) {
                        // The database went away since: so did the other idle ones.
                        connection_.reset();
                        store_.idle_.clear();
                    }
                }
                if (!connection_ && Clock::now() < store_.retry_at_)
                    throw StoreUnavailable(
                        "the board's database: not reached a moment ago; trying again shortly",
                        "the database cannot be reached");
            }
            if (!connection_) {
                try {
                    reused_ = false;
                    connection_ = std::make_unique<Connection>(store_.url_, store_.options_);
                } catch (const StoreUnavailable&) {
                    std::lock_guard lock(store_.mutex_);
                    store_.retry_at_ =
                        Clock::now() + std::chrono::milliseconds(store_.options_.reconnect_pause_ms);
                    throw;
                }
            }
        }
        ~Lease() {
            std::lock_guard lock(store_.mutex_);
            if (!connection_->usable()) {
                if (!connection_->open()) store_.idle_.clear();
                return;
            }
            if (store_.idle_.size() < store_.options_.idle_connections)
                store_.idle_.push_back(std::move(connection_));
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Connection& connection() { return *connection_; }
        bool reused() const { return reused_; }

      private:
        PostgresStore& store_;
        std::unique_ptr<Connection> connection_;
        bool reused_ = false;
    };

    // Brings the schema to kSchemaVersion in one transaction under an advisory lock, so several servers
    // starting at once on a new database migrate it once; a step's DDL rolls back whole if anything fails.
    void migrate(Connection& connection) {
        Transaction transaction(connection);
        connection.execute("SET LOCAL statement_timeout = 0");
        connection.execute(("SELECT pg_advisory_xact_lock(" + std::to_string(kMigrationLock) + ")").c_str());
        connection.execute(
            "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at BIGINT "
            "NOT "
            "NULL)");
        const std::int64_t version = connection.run(kCurrentVersion).integer(0, 0);
        if (version > kSchemaVersion) throw StoreUnusable(schema::newer_schema_message(version, shown_));
        for (std::int64_t step = version + 1; step <= kSchemaVersion; ++step) {
            connection.execute(schema::kSteps[step - 1].postgres);
            connection.run(kRecordMigration, Params().add(step));
        }
        transaction.commit();
    }

    static StoredGame insert(Connection& connection, const NewGame& game) {
        const VerifiedGame& verified = game.game;
        const Rows inserted = connection.run(kInsertGame, Params()
                                                              .add(std::string_view(game.digest))
                                                              .add(std::string_view(verified.canonical))
                                                              .add(verified.format)
                                                              .add(std::string_view(verified.clock))
                                                              .add(verified.count_us)
                                                              .add(verified.end_ms)
                                                              .add(std::string_view(verified.end))
                                                              .add(std::string_view(verified.message))
                                                              .add(std::string_view(game.name))
                                                              .add(game.submitted_unix_ms));
        if (inserted.count() == 0) {
            // The digest is there already: another call or another server stored it (this insert waited for
            // that transaction to commit).
            const Rows existing = connection.run(kGameByDigest, Params().add(std::string_view(game.digest)));
            if (existing.count() == 0)
                throw StoreUnavailable("the board's database: a stored game could not be found again",
                                       "the database is busy");
            return StoredGame{existing.integer(0, 0), true};
        }
        const std::int64_t id = inserted.integer(0, 0);
        for (std::size_t index = 0; index < verified.rounds.size(); ++index) {
            const VerifiedRound& round = verified.rounds[index];
            connection.run(kInsertRound, Params()
                                             .add(id)
                                             .add(static_cast<int>(index))
                                             .add(round.start_ms)
                                             .add(round.crash_ms)
                                             .add(round.skill)
                                             .add(round.background)
                                             .add(round.palette)
                                             .add(round.score)
                                             .add(round.targets)
                                             .add(round.steps)
                                             .add(round.new_best)
                                             .add(round.initials)
                                             .add(is_ranked(verified, round))
                                             .add(skill_level(round.skill))
                                             .add(std::string_view(schema::shown_initials(round, game.name)))
                                             .add(game.submitted_unix_ms));
        }
        return StoredGame{id, false};
    }

    std::string url_;
    std::string shown_;
    PostgresStoreOptions options_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Connection>> idle_;
    Clock::time_point retry_at_{};
};

}  // namespace

std::unique_ptr<ScoreStore> open_postgres_store(const std::string& url, const PostgresStoreOptions& options) {
    std::string error;
    const std::optional<StoreLocation> location = parse_store_location(url, error);
    return std::make_unique<PostgresStore>(
        url, location && location->kind == StoreLocation::Kind::Postgres ? location->shown : "the database",
        options);
}

}  // namespace warptrail::server
