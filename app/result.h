// SPDX-License-Identifier: MIT
// The one shape of a failure before the game runs (the command line, the script, the outputs, making the
// host): a value, or why there is none and the status the program ends with, as std::expected would hold
// them. ProgramEnd (the run's end) and the stores' exceptions are another matter and stay exceptions.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "runner/exit_status.h"

namespace warptrail {

struct StartError {
    std::string message;  // safe to print; empty when it has been told already
    int status = kExitUsage;
};

template <typename T>
class [[nodiscard]] Result final {
  public:
    Result(T value) : value_(std::move(value)) {}           // NOLINT: a value converts, as into std::expected
    Result(StartError error) : value_(std::move(error)) {}  // NOLINT

    bool has_value() const { return value_.index() == 0; }
    explicit operator bool() const { return has_value(); }
    // The value; only when has_value().
    T& operator*() { return std::get<0>(value_); }
    const T& operator*() const { return std::get<0>(value_); }
    T* operator->() { return &std::get<0>(value_); }
    const T* operator->() const { return &std::get<0>(value_); }
    // Why there is none; only when !has_value().
    const StartError& error() const { return std::get<1>(value_); }

  private:
    std::variant<T, StartError> value_;
};

// A step that gives nothing but may fail.
struct Done final {};

// The usage error of `message` (status 2).
inline StartError usage_error(std::string message) { return StartError{std::move(message), kExitUsage}; }

}  // namespace warptrail
