// SPDX-License-Identifier: MIT
// Columns declared once (server/core/sql_columns.h) on each driver: a test-only table whose declaration is
// the only place a column is named, so a column added to it (`added`, below) is created, stored and read
// back on SQLite and on PostgreSQL with no other edit.
#include "server/core/sql_columns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "server/core/sql_store.h"
#include "support/scratch_dir.h"
#ifdef WARPTRAIL_TEST_POSTGRES
#include "support/postgres.h"
#endif

namespace warptrail::server {
namespace {

// The defaulted equality compares each member exactly, floats included, so a value that loses
// precision on its way through a driver fails the test.
struct Sample final {
    std::int64_t id = 0;
    int count = 0;
    float number = 0.0f;
    bool flag = false;
    std::string label;
    std::optional<std::int64_t> moment;
    std::optional<std::string> note;
    std::optional<float> added;  // the column added to the declaration alone
    friend bool operator==(const Sample&, const Sample&) = default;
};

constexpr std::tuple kSampleColumns{
    Field{"id", &Sample::id},     Field{"count", &Sample::count}, Field{"number", &Sample::number},
    Field{"flag", &Sample::flag}, Field{"label", &Sample::label}, Field{"moment", &Sample::moment},
    Field{"note", &Sample::note}, Field{"added", &Sample::added},
};

// The table's DDL, made from the declaration for the driver's dialect.
std::string create_table(const SqlDialect& dialect) {
    std::string columns;
    for_each_field(kSampleColumns, [&](const auto& column) {
        using Value = std::remove_cvref_t<decltype(std::declval<Sample&>().*column.member)>;
        // The separator is chosen while `columns` is still empty for the first field only, so the
        // list reads "id T, count T, ..." with no comma at either end.
        columns +=
            (columns.empty() ? "" : ", ") + std::string(column.name) + " " + sql::column_type<Value>(dialect);
    });
    return "CREATE TABLE samples (" + columns + ")";
}

struct DriverKind final {
    const char* name;
    std::function<std::unique_ptr<SqlDriver>(const ScratchDir&)> open;
};

// GoogleTest finds this by argument-dependent lookup and shows the driver's name when it prints
// the parameter.
void PrintTo(const DriverKind& kind, std::ostream* out) { *out << kind.name; }

class SqlColumnsTest : public ::testing::TestWithParam<DriverKind> {
  protected:
    // The order of these three members matters: each initializer uses the one before it, and
    // destruction runs in reverse, so the connection goes before its driver and the driver before
    // the folder.
    ScratchDir scratch_{"columns"};
    std::unique_ptr<SqlDriver> driver_ = GetParam().open(scratch_);
    std::unique_ptr<SqlConnection> connection_ = driver_->connect();
};

TEST_P(SqlColumnsTest, EveryDeclaredColumnIsStoredAndReadBack) {
    SqlConnection& c = *connection_;
    c.execute(create_table(driver_->dialect()).c_str());
    const SqlText insert{"insert_sample", sql::insert_text("samples", "", kSampleColumns)};
    const SqlText select{"select_samples",
                         "SELECT " + sql::names(kSampleColumns) + " FROM samples ORDER BY id"};

    // Ids ascend because the select orders by id and the result is compared as a whole vector. The
    // second row pairs an empty label with a null note, and the third has an empty note that must
    // not come back as null; the third also takes integers and a float to their limits.
    const std::vector<Sample> samples = {
        {1, 7, 0.1f, true, "Zo\u00eb \u263a <&\"'", 1'797'501'600'000, "note", 2.3f},
        {2, -3, -1.0e-7f, false, "", std::nullopt, std::nullopt, std::nullopt},
        {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<int>::min(),
         std::numeric_limits<float>::max(), true, "x", std::numeric_limits<std::int64_t>::min(), "", 0.0f},
    };
    c.begin();
    for (const Sample& sample : samples) {
        c.prepare(insert);
        sql::bind_columns(c, kSampleColumns, sample);
        // An insert without returned rows has nothing to read, so the loop only runs the statement
        // to its end.
        while (c.step()) {
        }
        c.finish();
        EXPECT_EQ(c.changes(), 1);
    }
    c.commit();

    // `emplace_back` appends a default Sample and hands back a reference to it, which
    // `read_columns` then fills; a column it missed would keep its default and show up in the
    // comparison.
    std::vector<Sample> read;
    c.prepare(select);
    while (c.step()) sql::read_columns(c, kSampleColumns, read.emplace_back());
    c.finish();
    EXPECT_EQ(read, samples);
}

TEST_P(SqlColumnsTest, ALeftTransactionRollsBackAndTheConnectionIsIdleAgain) {
    SqlConnection& c = *connection_;
    c.execute(create_table(driver_->dialect()).c_str());
    c.begin();
    EXPECT_FALSE(c.idle());
    // The three optional columns are left out, so this row relies on their being nullable.
    c.execute("INSERT INTO samples (id, count, number, flag, label) VALUES (5, 1, 1, TRUE, 'gone')");
    c.rollback();
    EXPECT_TRUE(c.idle());
    // The table was created before `begin`, so it outlives the rollback. An aggregate without
    // grouping gives one row even over an empty table, hence the asserted step and a count of 0.
    c.prepare({"count_samples", "SELECT count(*) FROM samples"});
    ASSERT_TRUE(c.step());
    EXPECT_EQ(c.integer(0), 0);
    c.finish();
}

const DriverKind kDrivers[] = {
    {"sqlite", [](const ScratchDir& dir) { return sqlite_driver(dir.file("columns.sqlite"), {}); }},
#ifdef WARPTRAIL_TEST_POSTGRES
    {"postgres",
     [](const ScratchDir& dir) {
         // The schema is derived from the test's scratch path, which keeps tests that share the
         // cluster out of each other's `samples` table.
         return postgres_driver(testing::schema_url(testing::shared_cluster_url(), dir.string()), {});
     }},
#endif
};
// The generator ends each test's name with its driver, as in
// `Drivers/SqlColumnsTest.EveryDeclaredColumnIsStoredAndReadBack/sqlite`; GoogleTest needs these
// suffixes to be unique, so a new driver needs its own name.
INSTANTIATE_TEST_SUITE_P(Drivers, SqlColumnsTest, ::testing::ValuesIn(kDrivers),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace warptrail::server
