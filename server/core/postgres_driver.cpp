// SPDX-License-Identifier: MIT
// The PostgreSQL driver of the board's store (libpq): a database several servers share. Every value goes in
// as a parameter of a statement prepared once per connection, never into the SQL text; floats go in as their
// shortest exact text and come back exact (extra_float_digits = 3).
#include <libpq-fe.h>
#include <poll.h>

#include <charconv>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/core/sql_store.h"
#include "text/printable.h"

namespace warptrail::server {
namespace {

// The lock every server takes while it migrates the schema ("warptrail" in ASCII, shortened); a migration
// may wait for another's, however long the statement timeout is.
constexpr SqlDialect kDialect{
    .family = SqlFamily::Postgres,
    .integer_type = "BIGINT",
    .boolean_type = "BOOLEAN",
    .real_type = "REAL",
    .index_hint = "",  // the planner picks the partial indexes of the ranked rounds alone
    .migration_lock = "SET LOCAL statement_timeout = 0; SELECT pg_advisory_xact_lock(8602282590569914729)",
    // A lock of the identity's own (its 64-bit hash), held to the transaction's end.
    .identity_lock = "SELECT pg_advisory_xact_lock(hashtextextended(?1, 0))"};
static_assert(0x7761727074726169LL == 8602282590569914729LL);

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

// The store's ?N placeholders as PostgreSQL's $N, and how many there are.
std::string dollar_placeholders(const std::string& text, int& count) {
    std::string out = text;
    count = 0;
    for (std::size_t at = 0; at < out.size(); ++at) {
        if (out[at] != '?') continue;
        out[at] = '$';
        int number = 0;
        std::from_chars(out.data() + at + 1, out.data() + out.size(), number);
        count = std::max(count, number);
    }
    return out;
}

class PostgresConnection final : public SqlConnection {
  public:
    // StoreUnavailable when the database cannot be reached.
    PostgresConnection(const std::string& url, const PostgresStoreOptions& options) {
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
    ~PostgresConnection() override { PQfinish(db_); }
    PostgresConnection(const PostgresConnection&) = delete;
    PostgresConnection& operator=(const PostgresConnection&) = delete;

    void prepare(const SqlText& sql) override {
        auto it = prepared_.find(sql.name);
        if (it == prepared_.end()) {
            int count = 0;
            const std::string text = dollar_placeholders(sql.text, count);
            check(PQprepare(db_, sql.name, text.c_str(), 0, nullptr), sql.name);
            it = prepared_.emplace(sql.name, count).first;
        }
        current_ = sql.name;
        values_.assign(static_cast<std::size_t>(it->second), std::nullopt);
        result_.reset();
        row_ = -1;
    }
    void bind_null(int index) override { values_.at(static_cast<std::size_t>(index - 1)).reset(); }
    void bind_integer(int index, std::int64_t value) override { set(index, std::to_string(value)); }
    void bind_number(int index, float value) override {
        char buffer[32];
        const auto [end, failure] = std::to_chars(buffer, buffer + sizeof buffer, value);
        set(index, std::string(buffer, failure == std::errc() ? end : buffer));
    }
    void bind_boolean(int index, bool value) override { set(index, value ? "t" : "f"); }
    void bind_text(int index, std::string_view value) override { set(index, std::string(value)); }
    bool step() override {
        if (!result_) {
            std::vector<const char*> pointers;
            pointers.reserve(values_.size());
            for (const auto& value : values_) pointers.push_back(value ? value->c_str() : nullptr);
            result_ = check(PQexecPrepared(db_, current_, static_cast<int>(pointers.size()), pointers.data(),
                                           nullptr, nullptr, 0),
                            current_);
        }
        return ++row_ < PQntuples(result_.get());
    }
    bool is_null(int column) const override { return PQgetisnull(result_.get(), row_, column) != 0; }
    std::int64_t integer(int column) const override {
        std::int64_t value = 0;
        std::from_chars(begin(column), end(column), value);
        return value;
    }
    float number(int column) const override {
        float value = 0.0f;
        std::from_chars(begin(column), end(column), value);
        return value;
    }
    bool boolean(int column) const override { return *begin(column) == 't'; }
    std::string text(int column) const override { return std::string(begin(column), end(column)); }
    std::int64_t changes() const override { return result_ ? std::atoll(PQcmdTuples(result_.get())) : 0; }
    void finish() noexcept override { current_ = ""; }

    void execute(const char* sql) override { check(PQexec(db_, sql), sql); }
    void begin() override { execute("BEGIN"); }
    void commit() override { execute("COMMIT"); }
    void rollback() noexcept override {
        try {
            execute("ROLLBACK");
        } catch (const StoreUnavailable&) {
            // The connection is broken or stuck: the store drops it.
        }
    }

    bool open() const override { return PQstatus(db_) == CONNECTION_OK; }
    bool idle() const override { return open() && PQtransactionStatus(db_) == PQTRANS_IDLE; }
    // The server says at once when it closes an idle connection (a restart, an administrator).
    bool still_open() override {
        pollfd ready{PQsocket(db_), POLLIN, 0};
        if (ready.fd < 0) return false;
        if (::poll(&ready, 1, 0) == 0) return true;
        PQconsumeInput(db_);
        return PQstatus(db_) == CONNECTION_OK && PQnotifies(db_) == nullptr;
    }

  private:
    using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

    void set(int index, std::string value) {
        values_.at(static_cast<std::size_t>(index - 1)) = std::move(value);
    }
    const char* begin(int column) const { return PQgetvalue(result_.get(), row_, column); }
    const char* end(int column) const { return begin(column) + PQgetlength(result_.get(), row_, column); }

    Result check(PGresult* result, std::string_view what) {
        Result owned(result, PQclear);
        const ExecStatusType status = PQresultStatus(result);
        if (result != nullptr && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)) return owned;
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
    std::unordered_map<std::string, int> prepared_;  // name: how many values it takes
    const char* current_ = "";
    std::vector<std::optional<std::string>> values_;
    Result result_{nullptr, PQclear};
    int row_ = -1;
};

class PostgresDriver final : public SqlDriver {
  public:
    PostgresDriver(std::string url, std::string shown, PostgresStoreOptions options)
        : url_(std::move(url)), shown_(std::move(shown)), options_(options) {}
    std::unique_ptr<SqlConnection> connect() override {
        return std::make_unique<PostgresConnection>(url_, options_);
    }
    const SqlDialect& dialect() const override { return kDialect; }
    std::string noun() const override { return "the board's database"; }
    std::string where() const override { return shown_; }
    std::size_t idle_connections() const override { return options_.idle_connections; }
    int reconnect_pause_ms() const override { return options_.reconnect_pause_ms; }
    bool one_writer() const override { return false; }

  private:
    std::string url_;
    std::string shown_;
    PostgresStoreOptions options_;
};

}  // namespace

std::unique_ptr<SqlDriver> postgres_driver(const std::string& url, const PostgresStoreOptions& options) {
    std::string error;
    const std::optional<StoreLocation> location = parse_store_location(url, error);
    return std::make_unique<PostgresDriver>(
        url, location && location->kind == StoreLocation::Kind::Postgres ? location->shown : "the database",
        options);
}

std::unique_ptr<ScoreStore> open_postgres_store(const std::string& url, const PostgresStoreOptions& options) {
    return open_sql_store(postgres_driver(url, options));
}

}  // namespace warptrail::server
