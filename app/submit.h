// SPDX-License-Identifier: MIT
// --submit URL: which recording is sent to the board, and sending it (client/board_client.h does the post).
#pragma once

#include <string>

#include "app/kept_run.h"
#include "app/options.h"
#include "app/result.h"
#include "game/round_watcher.h"

namespace warptrail {

// Before a game played to be sent: where it is recorded. --record's file when given; else the kept game's
// file when the game is kept (`kept`); else a new file in
// ${XDG_DATA_HOME:-$HOME/.local/share}/warptrail/unsent/ (folder 0700), which the options now name as the
// recording, so a game is never only in memory (a program that dies leaves it there). Nothing to do without
// --submit or when a file is sent; an error when no such file can be made.
Result<Done> prepare_submit(Options& options, bool kept);

// The recording to send once the game has ended, after prepare_submit: --record's (or the unsent) file, else
// the kept game's when it was kept whole (`kept`: where the game was kept, or null); empty when no file holds
// the whole game. The one place that says which.
std::string recording_to_post(const Options& options, const KeptSink* kept);

// Sends the recording (its bytes, or the file at `path` when `bytes` is null) and tells what came of it:
// the places on standard output, a failure on standard error with where the game is kept.
// `remove_when_taken`: the file was made only to be sent, and goes once the board took it. The exit status:
// kExitNormal when the board took the game, kExitSubmit when not, kExitOutput when the places cannot be
// printed.
int send_to_board(const Options& options, const std::string& path, const std::string* bytes,
                  bool remove_when_taken);

// Counts the rounds that ended in a crash, passing every call on to `inner` (the results' watcher, or none):
// a game with none is not sent, since a board ranks only finished rounds and would refuse it.
class CrashesSeen final : public RoundWatcher {
  public:
    explicit CrashesSeen(RoundWatcher* inner) : inner_(inner) {}
    int crashes() const { return crashes_; }

    void skill_chosen(float skill) override {
        if (inner_ != nullptr) inner_->skill_chosen(skill);
    }
    void round_started(float background, float palette) override {
        if (inner_ != nullptr) inner_->round_started(background, palette);
    }
    void stepped(float score) override {
        if (inner_ != nullptr) inner_->stepped(score);
    }
    void target_collected() override {
        if (inner_ != nullptr) inner_->target_collected();
    }
    void crashed(float score) override {
        ++crashes_;
        if (inner_ != nullptr) inner_->crashed(score);
    }
    void new_best() override {
        if (inner_ != nullptr) inner_->new_best();
    }
    void initials_typed(std::string_view pc_chars) override {
        if (inner_ != nullptr) inner_->initials_typed(pc_chars);
    }

  private:
    RoundWatcher* inner_ = nullptr;
    int crashes_ = 0;
};

// Whether the recording to post was made by prepare_submit (and so is removed once taken).
bool recording_made_to_send(const Options& options);

}  // namespace warptrail
