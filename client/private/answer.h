// SPDX-License-Identifier: MIT
// A board's answer to a posted game, told as a player reads it: one line for each way a post can end (the
// places of a verified game, the board's reason for a refusal, when to try again, why there was no answer),
// and what to do next. Pure: the tests hand it answers as a table.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "client/board_client.h"
#include "client/private/http_post.h"

namespace warptrail {

// What the post was, for the words of its answer.
struct PostContext final {
    std::string base;             // the board, BoardAddress::base
    std::string name;             // the name sent, "" for none
    std::string tokens_path;      // where the claim tokens are kept
    bool token_sent = false;      // a kept token went with the post
    bool token_withheld = false;  // a token is kept, but the board is neither https nor this machine
    std::string kept_at;          // where the recording stays when the post failed; "" when nowhere
};

struct ToldAnswer final {
    bool accepted = false;
    std::vector<std::string> lines;          // each one printable line
    std::optional<std::string> claim_token;  // the answer claimed the name for this player: keep it
};

ToldAnswer tell_answer(const HttpAnswer& answer, const PostContext& context);

}  // namespace warptrail
