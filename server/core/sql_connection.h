// SPDX-License-Identifier: MIT
// The small driver interface the board's store (sql_store.cpp) runs on: one connection to a database, its
// statements, its transactions, and the few words of SQL each database spells its own way. A driver is thin:
// it carries values in and out and says what an error means; the board's logic and its SQL are the store's.
// Every call that fails throws StoreUnavailable (the store's reason for a client, the database's words for
// the log).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace warptrail::server {

// A statement the store runs: `name` identifies it on each connection (prepared once there, on its first
// use, and kept); `text` is its SQL with placeholders written ?1, ?2, ... (a driver whose database spells
// them otherwise rewrites them when it prepares). `name` is a string literal: drivers may key by its address.
struct SqlText final {
    const char* name = "";
    std::string text;
};

// The databases there are drivers for; the schema's steps are written once for each (server/core/schema.h).
enum class SqlFamily { Sqlite, Postgres };

// What differs between the databases' SQL, as the store needs it.
struct SqlDialect final {
    SqlFamily family = SqlFamily::Sqlite;
    const char* integer_type = "INTEGER";  // a whole number column (64 bits)
    const char* boolean_type = "INTEGER";  // a true/false column
    const char* real_type = "REAL";        // the game's float
    // Put before an index's name after a table's name to make a read walk that index ("" where the planner
    // chooses well alone).
    const char* index_hint = "";
    // How the schema's migration is made exclusive among servers opening one board at once, run first inside
    // the migration's transaction ("": the transaction's own write lock does it).
    const char* migration_lock = "";
    // Taken inside a writing transaction before a game's identity is looked up, so two servers storing one
    // play at once store it once; ?1 is the identity ("": the transaction's own write lock does it).
    const char* identity_lock = "";
};

// One open connection. Not shared between threads: the store lends each to one call at a time.
//
// Statements: prepare() makes a statement current; bind_*() give its values (index from 1; every value a
// parameter, never SQL text); step() runs it (first call) and moves to its next row, false when there is
// none; the column readers read the current row (index from 0); finish() ends it, ready for the next.
class SqlConnection {
  public:
    virtual ~SqlConnection() = default;

    virtual void prepare(const SqlText& sql) = 0;
    virtual void bind_null(int index) = 0;
    virtual void bind_integer(int index, std::int64_t value) = 0;
    virtual void bind_number(int index, float value) = 0;  // the game's float, exactly
    virtual void bind_boolean(int index, bool value) = 0;
    virtual void bind_text(int index, std::string_view value) = 0;
    virtual bool step() = 0;
    virtual bool is_null(int column) const = 0;
    virtual std::int64_t integer(int column) const = 0;
    virtual float number(int column) const = 0;
    virtual bool boolean(int column) const = 0;
    virtual std::string text(int column) const = 0;
    // Rows the last statement inserted, changed or deleted.
    virtual std::int64_t changes() const = 0;
    virtual void finish() noexcept = 0;

    // SQL with no values at all (the schema's steps, settings).
    virtual void execute(const char* sql) = 0;

    // A transaction that writes: it holds the write lock from its start, so two writers never both read
    // and then wait on each other. rollback() is called when a call leaves without commit; it never throws.
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() noexcept = 0;

    // False once the connection to the database is lost; it is then never lent again.
    virtual bool open() const = 0;
    // True when it may be lent again: open and outside a transaction.
    virtual bool idle() const = 0;
    // Checked before a kept connection is lent: false when the database ended it meanwhile (a restart). It
    // costs no round trip.
    virtual bool still_open() = 0;
};

// Opens connections to one database, and says how to speak to it.
class SqlDriver {
  public:
    virtual ~SqlDriver() = default;

    // A new connection, set up (its settings made). StoreUnavailable when the database cannot be reached;
    // StoreUnusable when what is there can never be a board (not a database).
    virtual std::unique_ptr<SqlConnection> connect() = 0;
    virtual const SqlDialect& dialect() const = 0;

    // For messages: "the board's store" or "the board's database", and where it is (never a password).
    virtual std::string noun() const = 0;
    virtual std::string where() const = 0;
    // How many connections are kept open between calls (more are opened while needed).
    virtual std::size_t idle_connections() const = 0;
    // After a failed connection, calls fail at once for this long (0: never) before one tries again.
    virtual int reconnect_pause_ms() const = 0;
    // True when the database takes one writing transaction at a time (SQLite's write lock): the store then
    // writes its games through one thread of its own, several waiting games in one transaction, instead of
    // letting the callers' threads queue for the lock. False where writers run side by side (PostgreSQL).
    virtual bool one_writer() const = 0;
};

}  // namespace warptrail::server
