// SPDX-License-Identifier: MIT
// The SQLite driver of the board's store: one file, WAL (readers never wait for the writer),
// synchronous=FULL, foreign keys; every value a bound parameter of a statement prepared once per connection.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include "server/core/sql_store.h"

namespace warptrail::server {
namespace {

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

constexpr SqlDialect kDialect{.family = SqlFamily::Sqlite,
                              .integer_type = "INTEGER",
                              .boolean_type = "INTEGER",
                              .real_type = "REAL",
                              // SQLite 3.40 may walk the table for a count: the boards name their index.
                              .index_hint = "INDEXED BY ",
                              .migration_lock = ""};

class SqliteConnection final : public SqlConnection {
  public:
    // Throws StoreUnusable when the file cannot be opened as a store.
    SqliteConnection(const std::string& path, const SqliteStoreOptions& options) {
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
    ~SqliteConnection() override {
        for (auto& [name, statement] : statements_) sqlite3_finalize(statement);
        sqlite3_close(db_);
    }
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    void prepare(const SqlText& sql) override {
        auto it = statements_.find(sql.name);
        if (it == statements_.end()) {
            sqlite3_stmt* prepared = nullptr;
            if (sqlite3_prepare_v3(db_, sql.text.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &prepared,
                                   nullptr) != SQLITE_OK)
                unavailable(db_, "a statement could not be prepared");
            it = statements_.emplace(sql.name, prepared).first;
        }
        current_ = it->second;
    }
    void bind_null(int index) override { check(sqlite3_bind_null(current_, index)); }
    void bind_integer(int index, std::int64_t value) override {
        check(sqlite3_bind_int64(current_, index, value));
    }
    void bind_number(int index, float value) override { check(sqlite3_bind_double(current_, index, value)); }
    void bind_boolean(int index, bool value) override {
        check(sqlite3_bind_int(current_, index, value ? 1 : 0));
    }
    void bind_text(int index, std::string_view value) override {
        check(
            sqlite3_bind_text64(current_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    }
    bool step() override {
        const int rc = sqlite3_step(current_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        unavailable(db_, "a statement failed");
    }
    bool is_null(int column) const override { return sqlite3_column_type(current_, column) == SQLITE_NULL; }
    std::int64_t integer(int column) const override { return sqlite3_column_int64(current_, column); }
    float number(int column) const override {
        return static_cast<float>(sqlite3_column_double(current_, column));
    }
    bool boolean(int column) const override { return sqlite3_column_int64(current_, column) != 0; }
    std::string text(int column) const override {
        const unsigned char* bytes = sqlite3_column_text(current_, column);
        return bytes
                   ? std::string(reinterpret_cast<const char*>(bytes), sqlite3_column_bytes(current_, column))
                   : std::string();
    }
    std::int64_t changes() const override { return sqlite3_changes64(db_); }
    void finish() noexcept override {
        if (current_ == nullptr) return;
        sqlite3_reset(current_);
        sqlite3_clear_bindings(current_);
        current_ = nullptr;
    }

    void execute(const char* sql) override {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) unavailable(db_, sql);
    }
    // IMMEDIATE: the write lock from the start (waiting the busy timeout for another process's write).
    void begin() override { execute("BEGIN IMMEDIATE"); }
    void commit() override { execute("COMMIT"); }
    // SQLite may have rolled back already after a full disk, hence the check.
    void rollback() noexcept override {
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    // A file does not go away under an open connection: its errors are those of each statement.
    bool open() const override { return true; }
    bool idle() const override { return sqlite3_get_autocommit(db_) != 0; }
    bool still_open() override { return true; }

  private:
    void check(int rc) {
        if (rc != SQLITE_OK) unavailable(db_, "a value could not be bound");
    }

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
        current_ = prepared;
        std::string answer;
        try {
            if (step()) answer = text(0);
            while (step()) {
            }
        } catch (...) {
            current_ = nullptr;
            throw;
        }
        current_ = nullptr;
        return answer;
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* current_ = nullptr;
    std::unordered_map<const char*, sqlite3_stmt*> statements_;  // keyed by the name's address
};

class SqliteDriver final : public SqlDriver {
  public:
    SqliteDriver(std::string path, SqliteStoreOptions options) : path_(std::move(path)), options_(options) {
        // SQLite's memory statistics take one process-wide mutex on every allocation, which the workers'
        // connections then queue for (a tenth of the server's time under load). Only possible before SQLite
        // starts; later it stays as it was.
        static const int unused = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        (void)unused;
    }
    std::unique_ptr<SqlConnection> connect() override {
        return std::make_unique<SqliteConnection>(path_, options_);
    }
    const SqlDialect& dialect() const override { return kDialect; }
    std::string noun() const override { return "the board's store"; }
    std::string where() const override { return path_; }
    std::size_t idle_connections() const override { return 8; }
    int reconnect_pause_ms() const override { return 0; }
    bool one_writer() const override { return true; }

  private:
    std::string path_;
    SqliteStoreOptions options_;
};

}  // namespace

std::unique_ptr<SqlDriver> sqlite_driver(const std::string& path, const SqliteStoreOptions& options) {
    return std::make_unique<SqliteDriver>(path, options);
}

std::unique_ptr<ScoreStore> open_sqlite_store(const std::string& path, const SqliteStoreOptions& options) {
    return open_sql_store(sqlite_driver(path, options));
}

}  // namespace warptrail::server
