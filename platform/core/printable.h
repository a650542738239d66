// SPDX-License-Identifier: MIT
// Text from outside the program (command lines, file names, script files) made safe for a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace warptrail {

// Enough to recognise any file name or key name a person typed, far short of flooding a terminal.
inline constexpr std::size_t kPrintableLimitBytes = 160;

// The text with every byte outside printable ASCII written as \xNN, so no control byte reaches a terminal.
// Text longer than max_bytes is cut there and "..." added.
std::string printable(std::string_view text, std::size_t max_bytes = kPrintableLimitBytes);

}  // namespace warptrail
