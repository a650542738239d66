// SPDX-License-Identifier: MIT
// Readable parameterised tests. gtest shows a case's parameter as its PrintTo prints it, and a byte dump
// when there is none; CTest's listing takes that text into the test's name. So every case type has a PrintTo.
// Where what it prints is a few words or numbers, ParamName also makes it gtest's name for the case; tables
// of free text (typed lines, scripts, options) keep gtest's index, and CTest lists them with the exact text.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

namespace warptrail {

// Letters and digits stay; a minus sign before a digit reads "minus" and a point between digits "p"; any
// other run of characters becomes one underscore.
inline std::string identifier_of(std::string_view text) {
    const auto is_digit = [&](std::size_t i) {
        return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    };
    std::string name;
    bool gap = false;
    const auto add = [&](std::string_view part) {
        if (gap && !name.empty()) name += '_';
        gap = false;
        name += part;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            add(std::string_view(&text[i], 1));
        } else if (c == '-' && is_digit(i + 1)) {
            add(name.empty() || gap ? "minus" : "_minus");
        } else if (c == '.' && i > 0 && is_digit(i - 1) && is_digit(i + 1)) {
            add("p");
        } else {
            gap = true;
        }
    }
    return name.empty() ? "empty" : name;
}

// The name generator of INSTANTIATE_TEST_SUITE_P for cases whose PrintTo prints words and numbers. Two cases
// that print alike get the same name, which gtest refuses as the test program starts.
struct ParamName final {
    template <typename Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
        return identifier_of(::testing::PrintToString(info.param));
    }
};

// A text for a PrintTo: in double quotes, quotes and backslashes escaped, and control bytes, bytes beyond
// ASCII and ';' (CMake's list separator) written as \xNN, so a listing never carries raw bytes.
inline std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 32 || byte > 126 || c == ';') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace warptrail
