// SPDX-License-Identifier: MIT
// The board's one script, served as /board.js: it marks the rows of the games this browser played and
// submitted (kept by the page in IndexedDB), with the class "yours" and a visible "yours" beside the
// initials. The board works the same without it; it changes nothing but the marks.
#pragma once

#include <string>

namespace warptrail::server {

// The script's text.
const std::string& board_js();

// Where the board pages load it from (the Content-Security-Policy's script-src 'self' takes it).
inline constexpr const char* kBoardScriptTag = "<script src=\"/board.js\" defer></script>\n";

}  // namespace warptrail::server
