// SPDX-License-Identifier: MIT
// The player's kept games: every game played in the window or the terminal kept as its recording (written as
// --record writes it, a whole line a write) with its results beside it (the --results document), in one
// folder; listed (warptrail --games), numbered (--replay N), capped, and the best score of them all. The one
// place that knows the folder, the files' names and the cap; the command line wires it to the backends.
//
// The folder holds, per game, NAME.rec (the recording) and NAME.json (its results, written as the run ends:
// none when the program died first). NAME is the moment the run started, UTC to the microsecond, and the
// process: "20270104T203117.123456Z-4242", so names sort by time and two programs never make the same one
// (the file is made exclusively, and a suffix "-2", "-3" ... is tried if one is there). The folder is made
// 0700 and the files 0600; the folder and its files are opened without following a symbolic link.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace warptrail {

// The games kept: a new one kept removes the oldest beyond this many.
inline constexpr std::size_t kKeptGamesCap = 500;

// One kept game as list() finds it.
struct KeptGame final {
    int number = 0;               // 1 = the newest, 2 the one before, ...
    std::string name;             // NAME, its files' name without the extension
    std::filesystem::path path;   // the recording
    std::int64_t started_us = 0;  // when its run started: microseconds since 1970 (UTC), by its name
    std::optional<std::int64_t> length_ns;  // the recording's end (its end line, else its last key)
    std::optional<int> rounds;              // from its results; none without them (the program died first)
    std::optional<float> best_score;        // its best round's score; none without results, or rounds
    std::string damage;                     // why it cannot be read; empty when it can. Printable.
};

enum class GamesOrder { Newest, Best };

// A game being kept: its recording written line by line, then its results.
class KeptRecording final {
  public:
    KeptRecording(int folder_fd, std::string name, int fd);
    ~KeptRecording();
    KeptRecording(const KeptRecording&) = delete;
    KeptRecording& operator=(const KeptRecording&) = delete;

    // Writes one line (its line end included) with one write; a line that does not fit (a full disk) is cut
    // back, so the file stays whole lines. False, with reason(), once anything failed.
    bool write_line(std::string_view line);
    // Writes the results document beside the recording (NAME.json: a temporary file renamed into place, so
    // it is whole or absent). False, with reason(), when it cannot be.
    bool write_results(std::string_view results_json);
    // Removes the recording and its results again.
    void discard();

    const std::string& name() const { return name_; }
    const std::string& reason() const { return reason_; }

  private:
    int folder_fd_ = -1;
    std::string name_;
    int fd_ = -1;
    std::int64_t written_bytes_ = 0;
    std::string reason_;
};

class KeptGames final {
  public:
    // The games in `folder` (kept_games_folder() of the user's folders), at most `cap` of them kept.
    explicit KeptGames(std::filesystem::path folder, std::size_t cap = kKeptGamesCap);

    const std::filesystem::path& folder() const { return folder_; }

    // Starts keeping the game of a run that started at `started`: makes the folder (0700, with its parents
    // where missing) and a new recording file (0600) named by that moment and this process. nullptr, with the
    // reason, when it cannot be (no folder given, a symbolic link where the folder or the file would be, a
    // full disk, permission denied).
    std::unique_ptr<KeptRecording> keep(std::string& why, std::chrono::system_clock::time_point started =
                                                              std::chrono::system_clock::now()) const;
    // Every kept game, newest first, numbered from 1. The numbers stay while no game is kept (a new one is 1,
    // and the one removed by the cap was the last). A file that cannot be read is listed with its damage; a
    // folder that is not there holds none; a folder that cannot be read is `why`.
    std::vector<KeptGame> list(std::string* why = nullptr) const;
    // The recording of game `number` (1 = the newest, as list() numbers them); nothing, with the reason,
    // when there is no such game.
    std::optional<std::filesystem::path> resolve(int number, std::string& why) const;
    // The best round's score of all kept games that have results; nothing when none has one. Reads only the
    // results.
    std::optional<float> best() const;
    // Removes the oldest games beyond the cap, each recording with its results; how many were removed.
    std::size_t prune() const;

  private:
    std::filesystem::path folder_;
    std::size_t cap_ = kKeptGamesCap;
};

// Whether a --replay argument is a kept game's number: one or more digits and nothing else ("3"). A file
// named so is given as a path ("./3").
bool is_game_number(std::string_view text);
// The number, for is_game_number(text); nothing when it is too large to be one.
std::optional<int> game_number(std::string_view text);

// A score as the list and the best shown beside the game write it: a whole number as digits, else its
// shortest decimals.
std::string score_text(float score);
// The list as `warptrail --games` prints it, a line a game under a heading, in `order` (the newest first, or
// the best score first: games without a score last, a tie the newest first); the numbers are list()'s
// whatever the order. The date and time are local. Printable.
std::string games_table(std::vector<KeptGame> games, GamesOrder order);

}  // namespace warptrail
