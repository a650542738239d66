// SPDX-License-Identifier: MIT
// The board's store over a SQL driver (server/core/sql_connection.h): one store whose logic, SQL, connection
// pool and retry rule serve every database, and the drivers this build has. docs/server-store.md says how to
// add a column or a database.
#pragma once

#include <memory>
#include <string>

#include "server/core/sql_connection.h"
#include "server/core/store.h"

namespace warptrail::server {

// Opens the board over `driver`: connects once and migrates the schema (kSchemaVersion) in one transaction
// under the dialect's lock. StoreUnusable with the reason when it cannot be used.
std::unique_ptr<ScoreStore> open_sql_store(std::unique_ptr<SqlDriver> driver);

// The drivers. SQLite: the file at `path`, created when missing (StoreUnusable from connect() when it is not
// a database). PostgreSQL: the database libpq's URL names; only in builds with libpq (postgres_supported()).
std::unique_ptr<SqlDriver> sqlite_driver(const std::string& path, const SqliteStoreOptions& options);
std::unique_ptr<SqlDriver> postgres_driver(const std::string& url, const PostgresStoreOptions& options);

}  // namespace warptrail::server
