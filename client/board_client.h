// SPDX-License-Identifier: MIT
// A recorded game sent to a board (warptrail --submit URL): the board's address checked, the recording posted
// to URL/api/games over libcurl, the answer told in one line each way it can end, and a name's claim token
// kept and sent again. The command line's only way to the network.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace warptrail {

// The bounds of one post: a connection within 10 s, the whole answer within 90 s (the board replays the game
// before it answers: 20 s at most, beside the submissions waiting before it), at most 1 MiB of answer.
inline constexpr std::chrono::seconds kBoardConnectTimeout{10};
inline constexpr std::chrono::seconds kBoardRequestTimeout{90};
inline constexpr std::size_t kMaxBoardAnswerBytes = 1024 * 1024;

// A board, from the URL the player gave: http or https, a host, perhaps a port and a path under which the
// board is served; no user or password, query or fragment.
struct BoardAddress final {
    std::string base;    // the URL without a trailing slash: "https://board.example", "http://h:8080/board"
    std::string origin;  // scheme, host and port: "https://board.example:443" (the claim tokens' key)
    std::string games_url;  // where games are posted: base + "/api/games"
    // A claim token may be sent there: https, or plain http to this machine (a loopback address).
    bool keeps_secrets = false;
};

// The board at `url`, or nothing with the reason in `error` (printable).
std::optional<BoardAddress> board_address(std::string_view url, std::string& error);

struct Submission final {
    BoardAddress board;
    std::string recording;  // the recording's bytes, sent as they are
    std::string name;       // checked (names/player_name.h); "" for none
    std::string
        tokens_path;  // the claim tokens' file (the command line's: CONFIG/warptrail/names); "" for none
    // Where the recording stays when the post fails, named in the message so it can be sent again; "" when
    // it is nowhere but memory.
    std::string kept_at;
};

// What a post came to: accepted (201, 200) or not, and the lines to tell, each one line and printable: on
// standard output when accepted, else on standard error; the warnings (the tokens' file) on standard error.
struct SubmitOutcome final {
    bool accepted = false;
    std::vector<std::string> lines;
    std::vector<std::string> warnings;
};

// Posts the recording, with the name's claim token when one is kept for it on that board, and keeps the
// token of a name the answer says is now claimed. Never throws; never shows a token.
SubmitOutcome submit_game(const Submission& submission);

}  // namespace warptrail
