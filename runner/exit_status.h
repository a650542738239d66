// SPDX-License-Identifier: MIT
// The program's exit statuses. A stop asked for by SIGINT or SIGTERM ends it as killed by that signal (a
// shell shows 130 or 143).
#pragma once

namespace warptrail {

inline constexpr int kExitNormal = 0;  // a normal end, a used-up script, the stop time
inline constexpr int kExitFailed = 1;  // a fatal error or a break
inline constexpr int kExitUsage = 2;   // a bad command line or script
inline constexpr int kExitOutput = 3;  // an output file could not be written
inline constexpr int kExitSubmit = 4;  // a game could not be sent to a board (--submit): it is kept

}  // namespace warptrail
