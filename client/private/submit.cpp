// SPDX-License-Identifier: MIT
#include "client/board_client.h"
#include "client/private/answer.h"
#include "client/private/claim_tokens.h"
#include "client/private/http_post.h"
#include "names/player_name.h"
#include "text/printable.h"

namespace warptrail {

// Posts a game to the board and turns the answer into lines and warnings for the player. For a
// named game the stored claim token is looked up first; without one, the token file must prove
// writable or nothing is sent. The answer is worded by tell_answer(), and a claim token it carries
// is checked and stored last. Trouble with storing is a warning and leaves `accepted` alone, since
// the post has already happened.
SubmitOutcome submit_game(const Submission& submission) {
    SubmitOutcome outcome;
    PostContext context;
    context.base = printable(submission.board.base, kFirstLine);
    context.name = submission.name;
    context.tokens_path = submission.tokens_path;
    context.kept_at = submission.kept_at;

    const std::string key = submission.name.empty() ? std::string() : name_key(submission.name);
    ClaimTokens tokens = ClaimTokens::read(submission.tokens_path, outcome.warnings);
    std::string token;
    if (!key.empty()) {
        const std::optional<std::string> kept = tokens.find(submission.board.origin, key);
        // A kept token stays out of the request when the board's address is neither https nor
        // loopback; token_withheld then passes that on to tell_answer().
        if (kept && submission.board.keeps_secrets) token = *kept;
        context.token_sent = !token.empty();
        context.token_withheld = kept && !submission.board.keeps_secrets;
        // A name not claimed yet is claimed by this post, and its token given once: it must have a place to
        // be kept before the post, or the name is lost on the spot.
        if (!kept) {
            if (const std::string why = tokens.check_writable(); !why.empty()) {
                outcome.lines.push_back("the game is not sent: the claim token of the name " +
                                        printable(submission.name, kFirstLine) + " could not be kept (" +
                                        why +
                                        "); choose a place with XDG_CONFIG_HOME, or send it without --name");
                if (!submission.kept_at.empty())
                    outcome.lines.push_back("the recording is kept in '" +
                                            printable(submission.kept_at, kControlsEscaped) + "'");
                return outcome;
            }
        }
    }

    const HttpAnswer answer =
        post_recording(submission.board.games_url, submission.name, submission.recording, token);
    ToldAnswer told = tell_answer(answer, context);
    outcome.accepted = told.accepted;
    // This replaces the lines, and loses none: the branch above that adds some returns before the
    // post.
    outcome.lines = std::move(told.lines);
    if (told.claim_token && !key.empty()) {
        const std::string shown = printable(submission.name, kFirstLine);
        // Tested before it is stored: a space or line break in the token would spoil the claim
        // line, and a later read would refuse it or cut it in the wrong place.
        if (!looks_like_claim_token(*told.claim_token)) {
            outcome.warnings.push_back("warning: the board's claim token for " + shown +
                                       " is not of a token's form: not kept");
        } else if (const std::string why = tokens.keep(submission.board.origin, key, *told.claim_token);
                   !why.empty()) {
            outcome.warnings.push_back("warning: the name " + shown +
                                       " is claimed, but its token could not be kept (" + why +
                                       "): the board's operator can release the name");
        } else {
            outcome.lines.push_back("the name " + shown +
                                    " is yours on this board: its claim token is kept in '" +
                                    printable(submission.tokens_path, kControlsEscaped) + "'");
        }
    }
    return outcome;
}

}  // namespace warptrail
