// SPDX-License-Identifier: MIT
#include "app/kept_run.h"

#include <iostream>
#include <utility>

#include "game/round_watcher.h"
#include "kept/settings.h"
#include "pc/host_relay.h"
#include "results/run_results.h"
#include "text/printable.h"

namespace warptrail {

namespace {

// Keeps a played game on disk while it runs. Recording lines enter KeptSink through write_line()
// and wait in memory until KeptRelay sees the first round and calls start(); later lines go
// straight to the file, and finish() adds the results. KeptRelay sits around the made host, logs
// the round events for those results, passes them to the other watcher and updates the best score
// on show. The recorder and the relay share one KeptSink, whose first failure ends the keeping but
// not the game.
std::string best_text(float score) { return "best " + score_text(score); }

// " in 'FOLDER'", or nothing where there is no folder (the reason then says why).
std::string in_folder(const KeptGames& games) {
    if (games.folder().empty()) return "";
    return " in '" + printable(games.folder().string(), kControlsEscaped) + "'";
}

// Watches the rounds for the kept game and hands each call on to the results' watcher, if any.
class KeptRelay final : public HostRelay, public RoundWatcher {
  public:
    // The base binds to `*made.host` before `inner_` takes the pointer; moving a unique_ptr leaves
    // the host where it is, so the reference stays good.
    KeptRelay(MadeHost made, std::shared_ptr<KeptSink> sink, RealtimeHost& realtime,
              std::optional<float> best)
        : HostRelay(*made.host),
          inner_(std::move(made.host)),
          other_(made.rounds),
          sink_(std::move(sink)),
          realtime_(realtime),
          log_([this] { return now_ns(); }),
          best_(best) {}

    std::int64_t quiet_until_ns() override { return inner_->quiet_until_ns(); }
    // The results beside the recording first, then the run's own end (the recording's end line).
    void finish(const ProgramEnd& end) override {
        // A run that ends before any round has no kept file, so no results are built for it.
        if (started_) sink_->finish(results_json(log_.results(end)));
        HostRelay::finish(end);
    }

    void skill_chosen(float skill) override {
        log_.skill_chosen(skill);
        if (other_ != nullptr) other_->skill_chosen(skill);
    }
    void round_started(float background, float palette) override {
        // Only the first round makes the file; later rounds of the same run go into the same
        // recording.
        if (!started_) sink_->start();
        started_ = true;
        log_.round_started(background, palette);
        if (other_ != nullptr) other_->round_started(background, palette);
    }
    void stepped(float score) override {
        log_.stepped(score);
        if (other_ != nullptr) other_->stepped(score);
    }
    void target_collected() override {
        log_.target_collected();
        if (other_ != nullptr) other_->target_collected();
    }
    void crashed(float score) override {
        log_.crashed(score);
        if (other_ != nullptr) other_->crashed(score);
        // Only a strictly better score counts: with a best of 12.5, a crash at 12.5 changes
        // nothing and one at 13 becomes the new best. With no best yet, the first crash sets it.
        if (!best_ || score > *best_) {
            best_ = score;
            realtime_.show_best(best_text(score));
        }
    }
    // Leaves `best_` alone: the best on show is decided in crashed().
    void new_best() override {
        log_.new_best();
        if (other_ != nullptr) other_->new_best();
    }
    void initials_typed(std::string_view pc_chars) override {
        log_.initials_typed(pc_chars);
        if (other_ != nullptr) other_->initials_typed(pc_chars);
    }

  private:
    std::unique_ptr<Host> inner_;
    RoundWatcher* other_ = nullptr;
    std::shared_ptr<KeptSink> sink_;
    // Not owned; it must live as long as this relay.
    RealtimeHost& realtime_;
    // Its clock captures `this`, so the relay must stay at one address.
    RoundLog log_;
    std::optional<float> best_;
    bool started_ = false;
};

}  // namespace

KeptGames user_kept_games() { return KeptGames(kept_games_folder(user_folders_from_environment())); }

std::string kept_games_listing(GamesOrder order) {
    const KeptGames games = user_kept_games();
    std::string why;
    const std::vector<KeptGame> list = games.list(&why);
    // Checked before the empty list, so that a folder that cannot be read is not reported as one
    // with no games.
    if (!why.empty()) return "cannot read the kept games" + in_folder(games) + ": " + why + "\n";
    if (list.empty()) return "no games kept" + in_folder(games) + "\n";
    return games_table(list, order);
}

// `started_` is the time the sink is made, not that of the first round, and it is what keep()
// gets.
KeptSink::KeptSink(KeptGames games, std::function<void(const std::string& message)> tell)
    : games_(std::move(games)), tell_(std::move(tell)), started_(std::chrono::system_clock::now()) {}

bool KeptSink::write_line(std::string_view line) {
    if (failed_) return false;
    if (file_ == nullptr) {
        // Accepted though not yet on disk; start() writes it out.
        waiting_ += line;
        return true;
    }
    if (!file_->write_line(line)) fail(file_->reason());
    return !failed_;
}

void KeptSink::start() {
    if (file_ != nullptr || failed_) return;
    std::string why;
    file_ = games_.keep(why, started_);
    if (file_ == nullptr) return fail(why);
    // What waited goes in as one write before any later line, which keeps the recording in order.
    if (!file_->write_line(waiting_)) fail(file_->reason());
    waiting_.clear();
}

void KeptSink::finish(std::string_view results_json) {
    if (file_ == nullptr || failed_) return;
    if (!file_->write_results(results_json)) return fail(file_->reason());
    // Reached only once the results are written, so a game that failed to be kept removes no older
    // ones.
    games_.prune();
}

std::optional<std::string> KeptSink::whole_recording() const {
    // `file_` stays set after a failed write, so `failed_` must be checked as well.
    if (file_ == nullptr || failed_) return std::nullopt;
    return (games_.folder() / (file_->name() + ".rec")).string();
}

void KeptSink::fail(const std::string& reason) {
    if (failed_) return;
    // Set before telling, so only the first reason reaches the player.
    failed_ = true;
    tell_("warptrail: cannot keep this game" + in_folder(games_) + ": " + printable(reason, kOneLine) +
          " (it plays on, not kept)");
}

std::optional<KeptGames> games_to_keep(const Options& options, BackendKind kind) {
    // Decided before the settings are read, so these runs print no settings warnings.
    if (kind == BackendKind::Headless || !options.run.replay_path.empty() || options.no_keep)
        return std::nullopt;
    const UserFolders folders = user_folders_from_environment();
    std::vector<std::string> warnings;
    const Settings settings = read_settings(settings_file(folders), warnings);
    for (const std::string& warning : warnings) std::cerr << "warptrail: " << warning << "\n";
    if (!settings.keep_games) return std::nullopt;
    return KeptGames(kept_games_folder(folders));
}

std::optional<float> show_kept_best(RealtimeHost& host) {
    const std::optional<float> best = user_kept_games().best();
    if (best) host.show_best(best_text(*best));
    // make_host() passes this on to the relay as the score to beat, even when it is empty.
    return best;
}

MadeHost keep_game(MadeHost made, std::shared_ptr<KeptSink> sink, RealtimeHost& realtime,
                   std::optional<float> best) {
    // Copied before `sink` is moved away; main asks it for the recording after the host is gone.
    std::shared_ptr<const KeptSink> kept = sink;
    auto relay = std::make_unique<KeptRelay>(std::move(made), std::move(sink), realtime, best);
    // Points into the relay that the returned host owns, so it must not be used once that host is
    // destroyed.
    RoundWatcher* rounds = relay.get();
    return MadeHost{std::move(relay), rounds, std::move(kept)};
}

}  // namespace warptrail
