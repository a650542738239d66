// SPDX-License-Identifier: MIT
// The player's kept games (kept/kept_games.h) wired to a run in the window or the terminal: whether this run
// keeps its game (--no-keep, the settings file), the recording's lines to the kept file as well, its results
// beside it as the run ends, and the best score shown beside the game. The kept games' one door for app/.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/backends.h"
#include "app/options.h"
#include "backends/realtime/realtime_host.h"
#include "backends/realtime/recorder.h"
#include "kept/kept_games.h"

namespace warptrail {

// This user's kept games: the folder of the XDG data home (kept_games_folder).
KeptGames user_kept_games();

// `warptrail --games`: the list in the order asked for, or a line saying there are none.
std::string kept_games_listing(GamesOrder order);

// The game of a run that keeps it: its recording's lines wait in memory until the first round starts (a run
// quit at the title keeps nothing), then go to a new kept file one whole line a write. A failure is told once
// through `tell` and the game plays on, unkept.
class KeptSink final : public RecordingSink {
  public:
    KeptSink(KeptGames games, std::function<void(const std::string& message)> tell);
    bool write_line(std::string_view line) override;
    // A round started: the file is made and what waited is written.
    void start();
    // The run ended: its results beside the recording, then the oldest beyond the cap removed.
    void finish(std::string_view results_json);
    // The kept recording, when it was made and every line of it written; nothing before the first round or
    // after a failure.
    std::optional<std::string> whole_recording() const;

  private:
    void fail(const std::string& reason);

    KeptGames games_;
    std::function<void(const std::string&)> tell_;
    std::chrono::system_clock::time_point started_;
    std::string waiting_;
    std::unique_ptr<KeptRecording> file_;
    bool failed_ = false;
};

// Where this run keeps its game, or nothing: only a game played in the window or the terminal (not a
// replay), without --no-keep and unless the settings file says "keep-games = no". The settings' warnings go
// to stderr here, before the terminal is taken.
std::optional<KeptGames> games_to_keep(const Options& options, BackendKind kind);

// The best of the kept games, shown beside the game from the start; it, or nothing when none has a score.
std::optional<float> show_kept_best(RealtimeHost& host);

// The made host wrapped so that the game's rounds reach `sink` (the first round starts the kept file, each
// crash with a score better than `best` shows it as the new best, the end writes the results) as well as the
// results asked for.
MadeHost keep_game(MadeHost made, std::shared_ptr<KeptSink> sink, RealtimeHost& realtime,
                   std::optional<float> best);

}  // namespace warptrail
