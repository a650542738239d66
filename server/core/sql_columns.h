// SPDX-License-Identifier: MIT
// A table's columns declared once, as data: each a name and where its value is (a member, or a function of
// the row), from which the store makes its INSERT and SELECT texts, binds each value and reads each back, in
// the one order of the declaration. The value's C++ type says its SQL type and how it is bound and read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>

#include "results/round_fields.h"
#include "server/core/sql_connection.h"

namespace warptrail::server::sql {

// A column whose value is `get(row)`: a reference (stored and read back) or a value (stored only).
template <typename Get>
struct Column final {
    const char* name;
    Get get;
};
template <typename Get>
Column(const char*, Get) -> Column<Get>;

// A column's value in a row: a field of results/round_fields.h, or a Column's function.
template <typename Record, typename Value, typename Row>
decltype(auto) value_in(const Field<Record, Value>& field, Row& row) {
    return (row.*field.member);
}
template <typename Get, typename Row>
decltype(auto) value_in(const Column<Get>& column, Row& row) {
    return column.get(row);
}

inline void bind_value(SqlConnection& c, int index, std::int64_t value) { c.bind_integer(index, value); }
inline void bind_value(SqlConnection& c, int index, int value) { c.bind_integer(index, value); }
inline void bind_value(SqlConnection& c, int index, float value) { c.bind_number(index, value); }
inline void bind_value(SqlConnection& c, int index, bool value) { c.bind_boolean(index, value); }
inline void bind_value(SqlConnection& c, int index, std::string_view value) { c.bind_text(index, value); }
inline void bind_value(SqlConnection& c, int index, const std::string& value) { c.bind_text(index, value); }
template <typename Value>
void bind_value(SqlConnection& c, int index, const std::optional<Value>& value) {
    if (value) {
        bind_value(c, index, *value);
    } else {
        c.bind_null(index);
    }
}

inline void read_value(const SqlConnection& c, int column, std::int64_t& out) { out = c.integer(column); }
inline void read_value(const SqlConnection& c, int column, int& out) {
    out = static_cast<int>(c.integer(column));
}
inline void read_value(const SqlConnection& c, int column, float& out) { out = c.number(column); }
inline void read_value(const SqlConnection& c, int column, bool& out) { out = c.boolean(column); }
inline void read_value(const SqlConnection& c, int column, std::string& out) { out = c.text(column); }
template <typename Value>
void read_value(const SqlConnection& c, int column, std::optional<Value>& out) {
    out.reset();
    if (!c.is_null(column)) read_value(c, column, out.emplace());
}

// The SQL type of a value ("name TYPE NOT NULL", or nullable for an optional one), for a table's DDL.
template <typename Value>
std::string column_type(const SqlDialect& dialect) {
    using Plain = std::remove_cvref_t<Value>;
    if constexpr (requires(Plain value) { value.has_value(); }) {
        std::string type = column_type<typename Plain::value_type>(dialect);
        return type.substr(0, type.size() - std::string(" NOT NULL").size());
    } else if constexpr (std::is_same_v<Plain, bool>) {
        return std::string(dialect.boolean_type) + " NOT NULL";
    } else if constexpr (std::is_integral_v<Plain>) {
        return std::string(dialect.integer_type) + " NOT NULL";
    } else if constexpr (std::is_floating_point_v<Plain>) {
        return std::string(dialect.real_type) + " NOT NULL";
    } else {
        return "TEXT NOT NULL";
    }
}

// "a, b, c" of every column of every table given, in order.
template <typename... Columns>
std::string names(const Columns&... columns) {
    std::string text;
    const auto add = [&](const auto& column) {
        text += (text.empty() ? "" : ", ") + std::string(column.name);
    };
    (for_each_field(columns, add), ...);
    return text;
}

// INSERT INTO table (columns...) VALUES (?1, ...) followed by `tail`.
template <typename... Columns>
std::string insert_text(const char* table, const std::string& tail, const Columns&... columns) {
    std::string values;
    int count = 0;
    const auto add = [&](const auto&) {
        ++count;
        values += (count > 1 ? ", ?" : "?") + std::to_string(count);
    };
    (for_each_field(columns, add), ...);
    return std::string("INSERT INTO ") + table + " (" + names(columns...) + ") VALUES (" + values + ")" +
           tail;
}

// Binds each column's value in `row` from placeholder `first` on; returns the next placeholder.
template <typename Columns, typename Row>
int bind_columns(SqlConnection& connection, const Columns& columns, const Row& row, int first = 1) {
    for_each_field(columns,
                   [&](const auto& column) { bind_value(connection, first++, value_in(column, row)); });
    return first;
}

// Reads each column of the current row into `row`, from result column `first` on; returns the next one.
template <typename Columns, typename Row>
int read_columns(const SqlConnection& connection, const Columns& columns, Row& row, int first = 0) {
    for_each_field(columns,
                   [&](const auto& column) { read_value(connection, first++, value_in(column, row)); });
    return first;
}

}  // namespace warptrail::server::sql
