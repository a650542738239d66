// SPDX-License-Identifier: MIT
// PostgreSQL for tests: the cluster the CTest fixture started (its state folder in WARPTRAIL_TEST_PG_STATE),
// a schema of a test's own in it, and a private cluster a fault test may stop and start
// (tests/support/pg-cluster does the work either way).
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "support/program.h"
#include "support/scratch_dir.h"

namespace warptrail::testing {

inline std::string read_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The URL of the fixture's cluster; the test fails (not skips) without it.
inline std::string shared_cluster_url() {
    const char* state = std::getenv("WARPTRAIL_TEST_PG_STATE");
    const std::string url = state ? read_line(std::string(state) + "/url") : "";
    if (url.empty())
        throw std::runtime_error("no test cluster: run through ctest (fixture postgres_cluster)");
    return url;
}

// Runs SQL on the database at `url` as its superuser; throws with the database's message on an error.
inline void run_sql(const std::string& url, const std::string& sql) {
    PGconn* db = PQconnectdb(url.c_str());
    PGresult* result = PQstatus(db) == CONNECTION_OK ? PQexec(db, sql.c_str()) : nullptr;
    const bool ok =
        result && (PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK);
    const std::string message = PQerrorMessage(db);
    PQclear(result);
    PQfinish(db);
    if (!ok) throw std::runtime_error("SQL failed: " + sql + ": " + message);
}

// A schema of its own in the shared cluster, named after `key` (the same key: the same schema), and a URL
// whose connections work in it alone: every test starts on an empty board.
inline std::string schema_url(const std::string& base_url, const std::string& key) {
    char hash[24];
    std::snprintf(hash, sizeof hash, "%016zx", std::hash<std::string>()(key));
    const std::string name = "t_" + std::to_string(::getpid()) + "_" + hash;
    run_sql(base_url, "CREATE SCHEMA IF NOT EXISTS " + name);
    return base_url + "?options=-csearch_path%3D" + name;
}

// A cluster of the test's own, stopped and removed at the end; pause() and resume() stop and start it on the
// same port and data.
class PrivateCluster final {
  public:
    PrivateCluster() {
        if (!script("start")) throw std::runtime_error("cannot start a PostgreSQL cluster");
        url_ = read_line(state_.file("state/url"));
    }
    ~PrivateCluster() { script("stop"); }
    PrivateCluster(const PrivateCluster&) = delete;
    PrivateCluster& operator=(const PrivateCluster&) = delete;

    const std::string& url() const { return url_; }
    bool pause() { return script("pause"); }
    bool resume() { return script("resume"); }

  private:
    bool script(const std::string& command) {
        const std::string line = "'" + source_file("tests/support/pg-cluster") + "' " + command + " '" +
                                 state_.file("state") + "' >/dev/null";
        return std::system(line.c_str()) == 0;
    }
    ScratchDir state_{"pg"};
    std::string url_;
};

}  // namespace warptrail::testing
