// SPDX-License-Identifier: MIT
#include "kept/kept_games.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <utility>
#include <variant>

#include "formats/script/script.h"
#include "pc/output_file.h"
#include "text/printable.h"

namespace warptrail {

namespace {

// Keeps a recording for each game in one folder, with a results document beside it under the same
// base name, and reads both back for listing. KeptGames::keep opens the folder, creates the
// recording and hands both descriptors to a KeptRecording, which then takes the lines and, through
// a temporary file, the results. A name starts with the moment the game began, in UTC and at fixed
// width, so sorting the names sorts the games by age; listing, numbering and pruning all rest on
// that. Damage found while reading is noted in the KeptGame and the listing goes on.
constexpr std::string_view kRecordingExtension = ".rec";
constexpr std::string_view kResultsExtension = ".json";
constexpr int kFolderMode = 0700;
constexpr int kFileMode = 0600;
// Names tried for one moment before giving up: as many programs would have to start in one microsecond.
constexpr int kNameTries = 100;

// A descriptor closed when it goes.
class Fd final {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    // Swapping leaves the old descriptor in `other`, which closes it when it goes. In open_folder,
    // `at = Fd(fd)` therefore closes the parent folder at the end of the statement.
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }
    // Gives up ownership: the destructor then closes nothing, and the caller has to.
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_ = -1;
};

// The opens here use O_NOFOLLOW and O_DIRECTORY, and these two errors are how a link or a plain
// file in the way shows itself.
std::string errno_reason(int error) {
    if (error == ELOOP || error == ENOTDIR) return "a symbolic link or a file is where a folder should be";
    return reason_of_errno(error);
}

// The folder opened from the root down; with `make`, each missing part made 0700 on the way. The last two
// parts (the program's own folders) are opened without following a symbolic link: one put there by another
// user would send the games elsewhere. An empty Fd, with why, when it cannot be.
Fd open_folder(const std::filesystem::path& folder, bool make, std::string& why, bool* missing = nullptr) {
    if (folder.empty() || !folder.is_absolute()) {
        why = "no folder for them (neither XDG_DATA_HOME nor HOME is set)";
        return Fd();
    }
    std::vector<std::string> parts;
    for (const std::filesystem::path& part : folder.relative_path()) {
        // A trailing slash yields an empty part. Dropping it matters for the count below: with it,
        // "the last two parts" would be one folder too late.
        if (!part.empty() && part != ".") parts.push_back(part.string());
    }
    Fd at(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t n = 0; n < parts.size() && at.get() >= 0; ++n) {
        // For /home/u/.local/share/warptrail/games there are 6 parts, so n = 4 and 5 (warptrail
        // and games) are the program's own. Links further up, such as a linked home folder, are
        // followed.
        const bool own = n + 2 >= parts.size();
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (own ? O_NOFOLLOW : 0);
        int fd = ::openat(at.get(), parts[n].c_str(), flags);
        if (fd < 0 && errno == ENOENT && make) {
            // EEXIST is accepted because another program may have made the folder since the openat
            // above. The second openat, with the same flags, decides whether what is there now
            // will do.
            if (::mkdirat(at.get(), parts[n].c_str(), kFolderMode) != 0 && errno != EEXIST) {
                why = errno_reason(errno);
                return Fd();
            }
            fd = ::openat(at.get(), parts[n].c_str(), flags);
        }
        if (fd < 0) {
            // Only ENOENT counts as missing, so that a caller can tell a folder that was never
            // made from one that cannot be opened.
            if (missing != nullptr) *missing = errno == ENOENT;
            why = errno_reason(errno);
            return Fd();
        }
        at = Fd(fd);
    }
    return at;
}

// "20270104T203117.123456Z-4242" for the moment and the process.
std::string name_of(std::chrono::system_clock::time_point moment, int pid) {
    const std::int64_t us =
        std::chrono::duration_cast<std::chrono::microseconds>(moment.time_since_epoch()).count();
    // 1'500'000 us splits into 1 second and a remainder of 500000, which gives
    // "19700101T000001.500000Z-PID".
    const std::time_t seconds = static_cast<std::time_t>(us / 1'000'000);
    // UTC, as started_of reads it back with timegm. Local time would repeat an hour when the
    // clocks go back and put names out of order.
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[128];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d.%06dZ-%d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(us % 1'000'000), pid);
    return text;
}

// Empty text is not digits; started_of relies on this to refuse a name that ends in a dash.
bool digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The moment of a kept game's NAME (microseconds since 1970), or nothing when the name is not one of ours:
// "YYYYMMDDTHHMMSS.uuuuuuZ-PID" with an optional "-N".
std::optional<std::int64_t> started_of(std::string_view name) {
    // The fixed part is 24 characters (8 + "T" + 6 + "." + 6 + "Z-") and the process number needs
    // at least one more. The size is tested first, since the indexing after it depends on it.
    if (name.size() < 25 || name[8] != 'T' || name[15] != '.' || name.substr(22, 2) != "Z-")
        return std::nullopt;
    if (!digits(name.substr(0, 8)) || !digits(name.substr(9, 6)) || !digits(name.substr(16, 6)))
        return std::nullopt;
    // What is left is "PID" or "PID-N". "4242-2" splits into "4242" and "2"; "4242-" fails on the
    // empty second half and "4242-2-3" on the dash in "2-3".
    std::string_view rest = name.substr(24);
    const std::size_t dash = rest.find('-');
    if (!digits(rest.substr(0, dash)) || (dash != rest.npos && !digits(rest.substr(dash + 1))))
        return std::nullopt;
    // The result of from_chars needs no check: the fields are known to be digits, and six of them
    // at most fit an int.
    const auto number = [&](std::size_t at, std::size_t size) {
        int value = 0;
        std::from_chars(name.data() + at, name.data() + at + size, value);
        return value;
    };
    std::tm utc{};
    utc.tm_year = number(0, 4) - 1900;
    utc.tm_mon = number(4, 2) - 1;
    utc.tm_mday = number(6, 2);
    utc.tm_hour = number(9, 2);
    utc.tm_min = number(11, 2);
    utc.tm_sec = number(13, 2);
    // The inverse of gmtime_r in name_of. timegm normalises rather than refuses, so a month of 13
    // counts as January of the next year.
    return static_cast<std::int64_t>(::timegm(&utc)) * 1'000'000 + number(16, 6);
}

// The names of the kept games in the folder, oldest first.
std::vector<std::string> game_names(int folder_fd) {
    std::vector<std::string> names;
    // closedir closes the descriptor it was given, so it gets a duplicate and the caller's stays
    // open. The two share one read position, hence the rewind: without it, a second scan of the
    // same folder_fd, as in resolve, would start at the end and find nothing.
    const int fd = ::dup(folder_fd);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        if (fd >= 0) ::close(fd);
        return names;
    }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view file = entry->d_name;
        // Only a recording makes a game: results on their own, or a leftover temporary file, are
        // passed over.
        if (!file.ends_with(kRecordingExtension)) continue;
        const std::string_view name = file.substr(0, file.size() - kRecordingExtension.size());
        if (started_of(name)) names.emplace_back(name);
    }
    ::closedir(dir);
    // Order by text is order by time, since the date and time fields have a fixed width. Names
    // from the same microsecond fall in text order too, so "-10" comes before "-2".
    std::sort(names.begin(), names.end());
    return names;
}

// A file of the folder read whole, without following a symbolic link; nothing, with why, when it cannot be.
std::optional<std::string> read_file(int folder_fd, const std::string& file, std::string& why,
                                     bool* missing = nullptr) {
    // O_NONBLOCK is for a FIFO under this name: a plain open would wait for a writer, while this
    // one returns and the test for a regular file turns it away.
    Fd fd(::openat(folder_fd, file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    // The size and type come from the open descriptor, not from the name, so they belong to the
    // very file that is read below even if the name is given to another.
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) {
        if (missing != nullptr) *missing = errno == ENOENT;
        why = errno_reason(errno);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        why = "not a regular file";
        return std::nullopt;
    }
    // Tested before the string is allocated, so the size on disk cannot ask for unbounded memory.
    // The same limit holds for recordings and results.
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxScriptBytes) {
        why = "too large";
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t got = 0;
    // read may return less than asked, so it is repeated until the size from fstat is reached. A
    // return of 0 before that means the file has shrunk; bytes added since fstat, as to a game
    // still being played, are left out.
    while (got < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            why = n < 0 ? errno_reason(errno) : "shorter than it was";
            return std::nullopt;
        }
        got += static_cast<std::size_t>(n);
    }
    return text;
}

// The results document's rounds and best score (docs/results.md); damage when it is not one.
void read_results(int folder_fd, KeptGame& game) {
    std::string why;
    bool missing = false;
    const std::optional<std::string> text =
        read_file(folder_fd, game.name + std::string(kResultsExtension), why, &missing);
    // Results that do not exist are no damage: the game may still be running or have ended early.
    // rounds stays unset, and games_table words that case itself.
    if (!text) {
        if (!missing) game.damage = "results unreadable: " + why;
        return;
    }
    // With exceptions turned off, bad JSON comes back as a discarded value, tested next.
    const nlohmann::json json = nlohmann::json::parse(*text, nullptr, false);
    // contains has to come before the [] on a const object, where looking up an absent key is
    // undefined behaviour.
    if (json.is_discarded() || !json.is_object() || !json.contains("rounds") || !json["rounds"].is_array()) {
        game.damage = "results damaged";
        return;
    }
    // Counted in locals and stored only after the last round, so that a damaged entry leaves the
    // game with no rounds and no best score instead of partial ones. Scores of 3, 7 and 5 give 3
    // rounds and a best of 7; an empty list gives 0 rounds and no best.
    int rounds = 0;
    std::optional<float> best;
    for (const nlohmann::json& round : json["rounds"]) {
        if (!round.is_object() || !round.contains("score") || !round["score"].is_number()) {
            game.damage = "results damaged";
            return;
        }
        const float score = round["score"].get<float>();
        if (!best || score > *best) best = score;
        ++rounds;
    }
    game.rounds = rounds;
    game.best_score = best;
}

// Parses the whole recording but keeps only its length. Each failure sets damage and leaves
// length_ns as it was.
void read_recording(int folder_fd, KeptGame& game) {
    std::string why;
    const std::optional<std::string> text =
        read_file(folder_fd, game.name + std::string(kRecordingExtension), why);
    if (!text) {
        game.damage = "recording unreadable: " + why;
        return;
    }
    std::variant<ScriptFile, ScriptError> read = read_script(*text);
    if (const ScriptError* error = std::get_if<ScriptError>(&read)) {
        game.damage = "recording damaged at line " + std::to_string(error->line) + ": " + error->message;
        return;
    }
    const ScriptFile& script = std::get<ScriptFile>(read);
    if (script.format == 0) {
        game.damage = "recording damaged: no first line";
        return;
    }
    // Without an end in the script, the time of the last event stands in for it, so an interrupted
    // game still gets a length; with no events it is 0.
    if (script.end) {
        game.length_ns = script.end->at_ns;
    } else {
        game.length_ns = script.events.empty() ? 0 : script.events.back().at_ns;
    }
}

std::string two(int value) { return (value < 10 ? "0" : "") + std::to_string(value); }

// Fractions of a second are dropped. 3725.9 s gives 1 hour, 62 % 60 = 2 minutes and 5 seconds,
// "1:02:05"; 125 s gives "2:05".
std::string length_text(std::int64_t ns) {
    const std::int64_t seconds = ns / 1'000'000'000;
    const std::int64_t hours = seconds / 3600;
    const int minutes = static_cast<int>(seconds / 60 % 60);
    const int rest = static_cast<int>(seconds % 60);
    if (hours > 0) return std::to_string(hours) + ":" + two(minutes) + ":" + two(rest);
    return std::to_string(minutes) + ":" + two(rest);
}

// Text wider than the column is returned whole: the row shifts, but no digit is lost.
std::string right(std::string text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

}  // namespace

// ---- KeptRecording ----

KeptRecording::KeptRecording(int folder_fd, std::string name, int fd)
    : folder_fd_(folder_fd), name_(std::move(name)), fd_(fd) {}

// Closes both descriptors, which this object owns from keep on. The files stay; only discard
// removes them.
KeptRecording::~KeptRecording() {
    if (fd_ >= 0) ::close(fd_);
    if (folder_fd_ >= 0) ::close(folder_fd_);
}

// Once reason_ is set, later lines are refused, so a recording never continues after a gap.
// write_results sets the same reason_, so a failure there stops the lines as well.
bool KeptRecording::write_line(std::string_view line) {
    if (!reason_.empty() || fd_ < 0) return false;
    std::size_t written = 0;
    if (const int error = write_whole(fd_, line, &written); error != 0) {
        // Cut back to the last whole line: the file stays a recording that replays.
        if (::ftruncate(fd_, written_bytes_) == 0) ::lseek(fd_, written_bytes_, SEEK_SET);
        reason_ = reason_of_errno(error);
        return false;
    }
    // Moved on only after a whole line, so it marks where a failed one is cut. After lines of 20
    // and 30 bytes it is 50; if the third stops after 7 bytes, the file goes back from 57 to 50.
    written_bytes_ += static_cast<std::int64_t>(line.size());
    return true;
}

// The document is written under a temporary name and renamed into place, so a reader finds the
// earlier results or the new ones, never half a file. On failure the temporary is removed and
// earlier results stay.
bool KeptRecording::write_results(std::string_view results_json) {
    const std::string file = name_ + std::string(kResultsExtension);
    const std::string temporary = file + ".new";
    ::unlinkat(folder_fd_, temporary.c_str(), 0);
    // O_EXCL fails if anything has this name, which is why a leftover from an interrupted write is
    // unlinked just before.
    Fd fd(::openat(folder_fd_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   kFileMode));
    int error = fd.get() < 0 ? errno : write_whole(fd.get(), results_json);
    // Closed by hand because some file systems report a failed write only at close. release comes
    // first, or the destructor would close the same number again.
    if (error == 0 && ::close(fd.release()) != 0) error = errno;
    if (error == 0 && ::renameat(folder_fd_, temporary.c_str(), folder_fd_, file.c_str()) != 0) error = errno;
    if (error == 0) return true;
    ::unlinkat(folder_fd_, temporary.c_str(), 0);
    reason_ = reason_of_errno(error);
    return false;
}

// Results may never have been written, so failures to unlink are ignored. The descriptors stay
// open until the destructor runs.
void KeptRecording::discard() {
    ::unlinkat(folder_fd_, (name_ + std::string(kRecordingExtension)).c_str(), 0);
    ::unlinkat(folder_fd_, (name_ + std::string(kResultsExtension)).c_str(), 0);
}

// ---- KeptGames ----

KeptGames::KeptGames(std::filesystem::path folder, std::size_t cap) : folder_(std::move(folder)), cap_(cap) {}

std::unique_ptr<KeptRecording> KeptGames::keep(std::string& why,
                                               std::chrono::system_clock::time_point started) const {
    Fd folder = open_folder(folder_, true, why);
    if (folder.get() < 0) return nullptr;
    const std::string base = name_of(started, static_cast<int>(::getpid()));
    // The first try has no suffix, then come "-2", "-3" and so on, the optional "-N" that
    // started_of accepts.
    for (int n = 1; n <= kNameTries; ++n) {
        const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
        const std::string file = name + std::string(kRecordingExtension);
        // O_EXCL makes the test for a taken name and the creation one step, so two programs cannot
        // end up with the same file.
        const int fd = ::openat(folder.get(), file.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
        if (fd >= 0) {
            ::fchmod(fd, kFileMode);  // whatever the umask
            return std::make_unique<KeptRecording>(folder.release(), name, fd);
        }
        if (errno != EEXIST) break;
    }
    // EEXIST is left here only when all the names tried were taken; any other error ended the loop
    // at once.
    why = errno == EEXIST ? "too many games started at once" : errno_reason(errno);
    return nullptr;
}

std::vector<KeptGame> KeptGames::list(std::string* why) const {
    std::vector<KeptGame> games;
    std::string reason;
    bool missing = false;
    const Fd folder = open_folder(folder_, false, reason, &missing);
    if (folder.get() < 0) {
        // A folder that does not exist yet means that no game was kept: the list is empty and
        // `why` is left alone.
        if (why != nullptr && !missing) *why = reason;
        return games;
    }
    const std::vector<std::string> names = game_names(folder.get());
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        KeptGame& game = games.emplace_back();
        // Taken after emplace_back, so the newest game is 1. resolve counts the same way.
        game.number = static_cast<int>(games.size());
        game.name = *name;
        game.path = folder_ / (*name + std::string(kRecordingExtension));
        game.started_us = started_of(*name).value_or(0);
        read_recording(folder.get(), game);
        // Both readers report through game.damage. The recording's damage is set aside so that the
        // results are still read, then put back over theirs.
        const std::string recording_damage = std::exchange(game.damage, "");
        read_results(folder.get(), game);
        if (!recording_damage.empty()) game.damage = recording_damage;
        game.damage = printable(game.damage);
    }
    return games;
}

std::optional<std::filesystem::path> KeptGames::resolve(int number, std::string& why) const {
    std::string reason;
    const Fd folder = open_folder(folder_, false, reason);
    const std::size_t count = folder.get() < 0 ? 0 : game_names(folder.get()).size();
    if (number >= 1 && static_cast<std::size_t>(number) <= count) {
        const std::vector<std::string> names = game_names(folder.get());
        // Names run oldest first and numbers newest first: of 5 games, number 1 is names[4] and
        // number 5 is names[0]. A game started later moves each number up by one.
        return folder_ / (names[count - static_cast<std::size_t>(number)] + std::string(kRecordingExtension));
    }
    why = "there is no kept game " + std::to_string(number) + ": " +
          (count == 0 ? std::string("none is kept") : "they are 1 (the newest) to " + std::to_string(count));
    return std::nullopt;
}

// Reads the results alone, so a game with a damaged recording still counts. Damaged or absent
// results leave best_score unset and are passed over.
std::optional<float> KeptGames::best() const {
    std::string why;
    const Fd folder = open_folder(folder_, false, why);
    if (folder.get() < 0) return std::nullopt;
    std::optional<float> best;
    for (const std::string& name : game_names(folder.get())) {
        KeptGame game;
        game.name = name;
        read_results(folder.get(), game);
        if (game.best_score && (!best || *game.best_score > *best)) best = game.best_score;
    }
    return best;
}

std::size_t KeptGames::prune() const {
    std::string why;
    const Fd folder = open_folder(folder_, false, why);
    if (folder.get() < 0) return 0;
    const std::vector<std::string> names = game_names(folder.get());
    std::size_t removed = 0;
    // Written as a sum because names.size() - cap_ would wrap around when fewer games are kept
    // than the cap. With 12 names and a cap of 10, n = 0 and 1 go, the oldest; with 3 names none
    // does.
    for (std::size_t n = 0; n + cap_ < names.size(); ++n) {
        // Another program may be pruning too: a file gone already is no failure.
        ::unlinkat(folder.get(), (names[n] + std::string(kRecordingExtension)).c_str(), 0);
        ::unlinkat(folder.get(), (names[n] + std::string(kResultsExtension)).c_str(), 0);
        ++removed;
    }
    return removed;
}

// Tells only the form: "99999999999" passes here, while game_number returns nothing for it because
// it overflows an int.
bool is_game_number(std::string_view text) { return digits(text); }

std::optional<int> game_number(std::string_view text) {
    int number = 0;
    // Needed before from_chars, which would accept a minus sign.
    if (!digits(text)) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

std::string score_text(float score) {
    if (!std::isfinite(score)) return "?";
    // 1250.0 shows as "1250". The bound also keeps the cast within long long; from 1e9 on,
    // to_chars picks the shortest form, such as "1e+09".
    if (std::trunc(score) == score && std::fabs(score) < 1e9f)
        return std::to_string(static_cast<long long>(score));
    char digits_text[32];
    const auto done = std::to_chars(digits_text, digits_text + sizeof digits_text, score);
    // to_chars writes no terminating zero, so the end comes from done.ptr.
    return std::string(digits_text, done.ptr);
}

// `games` is a copy, so sorting leaves the caller's list alone. Each row keeps the number it came
// with, so a number read from the table ordered by best score still names the same game to
// resolve.
std::string games_table(std::vector<KeptGame> games, GamesOrder order) {
    if (order == GamesOrder::Best) {
        // Stable, so games with equal scores, and those with none, keep the order they came in.
        std::stable_sort(games.begin(), games.end(), [](const KeptGame& a, const KeptGame& b) {
            // Games with a score go before those without. Two without compare as equal, which the
            // sort needs for a consistent order.
            if (a.best_score.has_value() != b.best_score.has_value()) return a.best_score.has_value();
            return a.best_score && *a.best_score > *b.best_score;
        });
    }
    std::string text = "   #  date        time      length  rounds      best\n";
    for (const KeptGame& game : games) {
        // Shown in local time, though the file names carry UTC.
        const std::time_t seconds = static_cast<std::time_t>(game.started_us / 1'000'000);
        std::tm local{};
        ::localtime_r(&seconds, &local);
        char when[96];
        std::snprintf(when, sizeof when, "%04d-%02d-%02d  %02d:%02d:%02d", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        std::string line = right(std::to_string(game.number), 4) + "  " + when;
        line += "  " + right(game.length_ns ? length_text(*game.length_ns) : "-", 6);
        line += "  " + right(game.rounds ? std::to_string(*game.rounds) : "-", 6);
        line += "  " + right(game.best_score ? score_text(*game.best_score) : "-", 8);
        if (!game.damage.empty()) {
            line += "  damaged: " + game.damage;
        } else if (!game.rounds) {
            line += "  no results: the program ended before the game did";
        }
        text += printable(line, kAsciiText.at_most(400)) + "\n";
    }
    return text;
}

}  // namespace warptrail
