// SPDX-License-Identifier: MIT
// The board's store over a SQL driver (server/core/sql_connection.h): one store whose logic, SQL, connection
// pool and retry rule serve every database, and the drivers this build has. docs/server-store.md says how to
// add a column or a database.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "server/core/sql_connection.h"
#include "server/core/store.h"

namespace warptrail::server {

struct SqlStoreOptions final {
    // Where the driver has one writer (SqlDriver::one_writer): at most this many waiting writes (add_game,
    // add_games) go into one transaction, 1 or more.
    std::size_t max_group = 64;
    // Called, on the caller's thread, when a write is handed to the writer, with how many wait now (tests).
    std::function<void(std::size_t waiting)> on_write_waiting;
};

// Opens the board over `driver`: connects once and migrates the schema (kSchemaVersion) in one transaction
// under the dialect's lock. StoreUnusable with the reason when it cannot be used. Where the driver has one
// writer, the store's games are written by a thread of its own, in the order they came, those waiting
// together in one transaction; each add_game returns once its transaction has committed. When a group's
// transaction fails because the store cannot be written now, each of its writes throws that StoreUnavailable;
// when it fails otherwise (a fault of one write), each write is tried again alone.
std::unique_ptr<ScoreStore> open_sql_store(std::unique_ptr<SqlDriver> driver, SqlStoreOptions options = {});

// The drivers. SQLite: the file at `path`, created when missing (StoreUnusable from connect() when it is not
// a database). PostgreSQL: the database libpq's URL names; only in builds with libpq (postgres_supported()).
std::unique_ptr<SqlDriver> sqlite_driver(const std::string& path, const SqliteStoreOptions& options);
std::unique_ptr<SqlDriver> postgres_driver(const std::string& url, const PostgresStoreOptions& options);

}  // namespace warptrail::server
