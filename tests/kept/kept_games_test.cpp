// SPDX-License-Identifier: MIT
// The kept games in a scratch folder: keeping, the cap, the list's order and numbers, damaged files, a folder
// that cannot be written, the user's folders from the environment, and the settings file's lines.
#include "kept/kept_games.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "app/kept_run.h"
#include "kept/settings.h"
#include "support/scratch_dir.h"

namespace warptrail {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

// 2027-01-04 20:00:00 UTC, and `minutes` after it.
system_clock::time_point at_minute(int minutes) {
    // Seconds since the Unix epoch, so neither the time zone nor calendar code has a say in when a
    // test game started: at_minute(10) is 1'799'093'400, which games_table shows as 20:10:00 once
    // TZ is UTC.
    return system_clock::time_point(std::chrono::seconds(1'799'092'800 + 60 * minutes));
}

// lstat does not follow a symbolic link, so the mode is that of the entry itself. The mask drops
// the file type but keeps the setuid, setgid and sticky bits, so one of those set by mistake also
// breaks a comparison with 0700 or 0600. When lstat fails, info stays zeroed and the result is 0,
// which matches neither.
int mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return static_cast<int>(info.st_mode & 07777);
}

// Binary, so the comparison is byte for byte. A file that cannot be opened reads as an empty
// string.
std::string text_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces what the file held. The temporary stream is closed at the end of the statement, so the
// next one already sees the whole text. The parent folder must exist: a failed open is not
// reported here.
void write_text(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A recording of `keys` keys a second apart, ending a second after the last, and results with these scores.
std::string recording_of(int keys) {
    // The times are in milliseconds. recording_of(3) has keys at 1000, 2000 and 3000 and ends at
    // 4000, which list() must give as a length of 4'000'000'000 ns; recording_of(65) ends at
    // 66000, shown as 1:06.
    std::string text = "# warptrail recording: --format 2 --clock 20:00:00.00 --count-us 1000\n";
    for (int n = 1; n <= keys; ++n) text += std::to_string(n * 1000) + " Up\n";
    return text + "# warptrail end: " + std::to_string((keys + 1) * 1000) + " normal\n";
}

// An empty list of scores still gives valid JSON with "rounds":[], a game that ended before any
// round did.
std::string results_of(const std::vector<int>& scores) {
    std::string rounds;
    for (const int score : scores) {
        // A comma goes before each round but the first; JSON allows none after the last.
        if (!rounds.empty()) rounds += ",";
        rounds += "{\"start_ms\":0,\"crash_ms\":10,\"skill\":3,\"background\":0,\"palette\":1,\"score\":" +
                  std::to_string(score) + ",\"targets\":0,\"steps\":1,\"new_best\":false,\"initials\":null}";
    }
    return "{\"version\":1,\"rounds\":[" + rounds + "],\"end\":\"normal\",\"message\":null}\n";
}

// gtest makes a new fixture object for each test, so each one starts with a scratch folder of its
// own and no games folder in it.
class KeptGamesTest : public ::testing::Test {
  protected:
    // None of these three levels exists at the start. A test that keeps a game therefore also
    // tests that they are made, and one that must not keep a game can check that this path is
    // absent.
    fs::path folder() const { return dir_ / "data" / "warptrail" / "games"; }

    // A game kept as the program keeps it; its name.
    std::string keep(const KeptGames& games, int minute, int keys, const std::vector<int>& scores) {
        // EXPECT and an early return, since ASSERT works only in functions returning void. The
        // empty name then makes the caller's own checks fail instead of a null pointer being
        // followed.
        std::string why;
        std::unique_ptr<KeptRecording> kept = games.keep(why, at_minute(minute));
        EXPECT_NE(kept, nullptr) << why;
        if (kept == nullptr) return "";
        const std::string text = recording_of(keys);
        // Hands over one line at a time, each with its newline. The text must end in a newline:
        // without one, find gives npos, end wraps round to 0 and the loop starts again from the
        // beginning.
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at) + 1;
            EXPECT_TRUE(kept->write_line(std::string_view(text).substr(at, end - at))) << kept->reason();
            at = end;
        }
        EXPECT_TRUE(kept->write_results(results_of(scores))) << kept->reason();
        // The returned string is made before kept is destroyed, so the name outlives the recording
        // object.
        return kept->name();
    }

    ScratchDir dir_{"kept"};
};

// Three games five minutes apart, each with another length and number of rounds, so that a mix-up
// of order, length or score shows in the checks below.
TEST_F(KeptGamesTest, KeepsGamesPrivatelyAndListsThemNewestFirstWithTheirResults) {
    const KeptGames games(folder());
    EXPECT_TRUE(games.list().empty()) << "no folder yet: no games";
    EXPECT_FALSE(games.best());
    const std::string first = keep(games, 0, 3, {40, 120});
    const std::string second = keep(games, 5, 65, {7});
    const std::string third = keep(games, 10, 1, {});
    // The name is the start in UTC to the microsecond, then the id of the process that keeps the
    // game, here the test program itself.
    EXPECT_EQ(first, "20270104T200000.000000Z-" + std::to_string(::getpid()));

    // The folders made on the way and the files are the player's alone.
    EXPECT_EQ(mode_of(folder()), 0700);
    EXPECT_EQ(mode_of(folder().parent_path()), 0700);
    EXPECT_EQ(mode_of(folder() / (first + ".rec")), 0600);
    EXPECT_EQ(mode_of(folder() / (first + ".json")), 0600);
    EXPECT_EQ(text_of(folder() / (second + ".rec")), recording_of(65));

    const std::vector<KeptGame> list = games.list();
    ASSERT_EQ(list.size(), 3u);
    const std::vector<std::string> names{list[0].name, list[1].name, list[2].name};
    // Newest first is the reverse of the order in which they were kept, and the numbers count from
    // 1 in that same order.
    EXPECT_EQ(names, (std::vector<std::string>{third, second, first}));
    for (int n = 0; n < 3; ++n) EXPECT_EQ(list[n].number, n + 1);
    EXPECT_EQ(list[2].started_us, 1'799'092'800LL * 1'000'000);
    EXPECT_EQ(list[2].length_ns, 4'000'000'000);
    EXPECT_EQ(list[2].rounds, 2);
    EXPECT_EQ(list[2].best_score, 120.0f);
    // A results file with no rounds gives 0 rounds and no best score. That differs from a game
    // without a results file, where rounds itself has no value.
    EXPECT_EQ(list[0].rounds, 0);
    EXPECT_FALSE(list[0].best_score);
    EXPECT_EQ(games.best(), 120.0f);

    // The table: the numbers stay whatever the order; a game without a score comes last in the best order.
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The clock times come out as below only because TZ was set to UTC just before. The lengths
    // are those of the end lines: 1 key ends at 2 s, 65 keys at 66 s and 3 keys at 4 s.
    const std::string newest = games_table(list, GamesOrder::Newest);
    EXPECT_EQ(newest,
              "   #  date        time      length  rounds      best\n"
              "   1  2027-01-04  20:10:00    0:02       0         -\n"
              "   2  2027-01-04  20:05:00    1:06       1         7\n"
              "   3  2027-01-04  20:00:00    0:04       2       120\n");
    // Compares where the rows stand by searching for the padded number column; a bare digit would
    // also be found in dates and times. The expected order is 120, then 7, then no score.
    const std::string best = games_table(list, GamesOrder::Best);
    EXPECT_LT(best.find("   3  "), best.find("   2  "));
    EXPECT_LT(best.find("   2  "), best.find("   1  "));

    std::string why;
    // A number resolves to the path of the recording, by the same count as in the list: 1 is the
    // newest, 3 the oldest of three.
    EXPECT_EQ(games.resolve(1, why), folder() / (third + ".rec"));
    EXPECT_EQ(games.resolve(3, why), folder() / (first + ".rec"));
    EXPECT_FALSE(games.resolve(4, why));
    EXPECT_EQ(why, "there is no kept game 4: they are 1 (the newest) to 3");
    EXPECT_FALSE(games.resolve(0, why));
}

// Both recordings are still open when the names are compared. Start and process id are equal, so
// only the added "-2" keeps the second from landing on the first one's file.
TEST_F(KeptGamesTest, TwoGamesStartedAtOneMomentGetTwoNames) {
    const KeptGames games(folder());
    std::string why;
    const std::unique_ptr<KeptRecording> a = games.keep(why, at_minute(1));
    const std::unique_ptr<KeptRecording> b = games.keep(why, at_minute(1));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a->name(), b->name());
    EXPECT_EQ(b->name(), a->name() + "-2");
    // No line was written to either, yet both are listed: the file exists as soon as keep returns.
    EXPECT_EQ(games.list().size(), 2u);
}

// The cap is 3 and five games are kept at minutes 0 to 4, each with its minute as its score.
// Keeping alone does not enforce the cap: prune can return 2 only if all five are still there.
TEST_F(KeptGamesTest, TheCapRemovesTheOldestWithTheirResults) {
    const KeptGames games(folder(), 3);
    std::vector<std::string> names;
    for (int minute = 0; minute < 5; ++minute) names.push_back(keep(games, minute, 1, {minute}));
    const std::vector<KeptGame> before = games.list();
    EXPECT_EQ(games.prune(), 2u);
    const std::vector<KeptGame> after = games.list();
    ASSERT_EQ(after.size(), 3u);
    // The numbers of the games left are those they had: the newest is still 1.
    for (std::size_t n = 0; n < 3; ++n) {
        EXPECT_EQ(after[n].name, before[n].name);
        EXPECT_EQ(after[n].number, before[n].number);
    }
    // names is in the order of keeping, so its first two entries are the oldest. Both files of a
    // game must go, or a results file would stay behind without its recording.
    for (const std::string& gone : {names[0], names[1]}) {
        EXPECT_FALSE(fs::exists(folder() / (gone + ".rec")));
        EXPECT_FALSE(fs::exists(folder() / (gone + ".json")));
    }
    EXPECT_EQ(games.prune(), 0u);
    EXPECT_EQ(games.best(), 4.0f);
}

// Five games, all but the first then spoilt in a different way. The list is newest first, so
// list[0] is linked, list[1] bad_json, list[2] garbage, list[3] cut and list[4] good.
TEST_F(KeptGamesTest, DamagedAndStrangeFilesAreListedAsSuchOrLeftAlone) {
    const KeptGames games(folder());
    const std::string good = keep(games, 0, 2, {50});
    const std::string cut = keep(games, 1, 2, {60});       // the program died: no end line, no results
    const std::string garbage = keep(games, 2, 2, {70});   // the recording overwritten by something else
    const std::string bad_json = keep(games, 3, 2, {80});  // its results cut short
    const std::string linked = keep(games, 4, 2, {90});    // a symbolic link in place of the recording
    write_text(folder() / (cut + ".rec"), "# warptrail recording: --format 2 --clock 20:00:00.00\n1500 Up\n");
    fs::remove(folder() / (cut + ".json"));
    // The literal is split after \x7f because a hex escape takes every hex digit that follows, and
    // the E of ELF is one. The escape sequence behind it would clear a terminal if it were printed
    // raw.
    write_text(folder() / (garbage + ".rec"),
               "\x7f"
               "ELF\x1b[2J junk\n");
    write_text(folder() / (bad_json + ".json"), "{\"version\":1,\"rou");
    fs::remove(folder() / (linked + ".rec"));
    // The link leads to a sound recording, so what is refused is the link itself and not the
    // content behind it.
    fs::create_symlink(folder() / (good + ".rec"), folder() / (linked + ".rec"));
    // Not ours: left alone and not listed.
    write_text(folder() / "notes.rec", "hello\n");
    // Named like a game but with another extension, while notes.rec has the extension without such
    // a name: a file must have both to be listed.
    write_text(folder() / "20270104T200000.000000Z-1.txt", "hello\n");

    const std::vector<KeptGame> list = games.list();
    ASSERT_EQ(list.size(), 5u);
    EXPECT_NE(list[0].damage.find("recording unreadable"), std::string::npos) << list[0].damage;
    EXPECT_EQ(list[1].damage, "results damaged");
    // Damaged results do not cost the recording its length: two keys put the end line at 3000 ms.
    EXPECT_EQ(list[1].length_ns, 3'000'000'000);
    EXPECT_NE(list[2].damage.find("recording damaged at line 1"), std::string::npos) << list[2].damage;
    EXPECT_EQ(list[3].damage, "");
    // Without an end line the length runs to the last key, at 1500 ms.
    EXPECT_EQ(list[3].length_ns, 1'500'000'000);
    EXPECT_FALSE(list[3].rounds);
    EXPECT_EQ(list[4].damage, "");
    EXPECT_EQ(games.best(), 90.0f) << "the results of a game whose recording is damaged still count";

    const std::string table = games_table(list, GamesOrder::Best);
    EXPECT_NE(table.find("damaged: recording damaged at line 1"), std::string::npos) << table;
    EXPECT_NE(table.find("no results: the program ended before the game did"), std::string::npos) << table;
    // Only newlines and printable ASCII may reach the terminal, whatever bytes the damaged
    // recording held.
    for (const char c : table) EXPECT_TRUE(c == '\n' || (c >= 32 && c < 127)) << table;
}

TEST_F(KeptGamesTest, AFolderThatCannotBeWrittenIsARefusalWithItsReason) {
    // A file where a folder should be, a symbolic link in place of the games' folder (it could send the games
    // anywhere), and no folder at all: nothing is kept, and nothing breaks.
    fs::create_directories(dir_ / "data" / "warptrail");
    write_text(dir_ / "file", "");
    fs::create_directory(dir_ / "elsewhere");
    // Only the parents were created above, so the name "games" is still free for the link.
    fs::create_directory_symlink(dir_ / "elsewhere", folder());
    struct Case {
        fs::path folder;
        const char* reason;
    };
    for (const Case& c :
         {Case{dir_ / "file" / "games", "a symbolic link or a file is where a folder should be"},
          Case{folder(), "a symbolic link or a file is where a folder should be"},
          Case{fs::path(), "no folder for them (neither XDG_DATA_HOME nor HOME is set)"}}) {
        // The constructor takes any folder, even an empty path; the refusal comes from keep, and
        // list and best simply find nothing.
        const KeptGames games(c.folder);
        std::string why;
        EXPECT_EQ(games.keep(why), nullptr) << c.folder;
        EXPECT_EQ(why, c.reason) << c.folder;
        std::string list_why;
        EXPECT_TRUE(games.list(&list_why).empty());
        EXPECT_FALSE(games.best());
    }
    // Nothing was written through the link before the refusal.
    EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));

    // A disk that fills: the line is refused whole, with the reason, and so is every line after it.
    const int folder_fd = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY);
    // On Linux /dev/full opens normally and fails each write for lack of space, so a full disk can
    // be had without filling one.
    KeptRecording full(folder_fd, "full", ::open("/dev/full", O_WRONLY));
    EXPECT_FALSE(full.write_line("1000 Up\n"));
    EXPECT_EQ(full.reason(), "disk full");
    EXPECT_FALSE(full.write_line("2000 Up\n"));
}

// Digits alone decide whether an argument is a number; whether it fits an int is a separate
// question. 99999999999 is beyond 2147483647, so it is a number without a value and not taken for
// a file name, while "./3" is a path to a file called 3.
TEST(GameNumber, IsDigitsAloneAndAFileNamedSoHasAFolder) {
    struct Case {
        const char* text;
        bool number;
        std::optional<int> value;
    };
    for (const Case& c :
         {Case{"1", true, 1}, Case{"007", true, 7}, Case{"500", true, 500},
          Case{"99999999999", true, std::nullopt}, Case{"./3", false, std::nullopt},
          Case{"3.rec", false, std::nullopt}, Case{"", false, std::nullopt}, Case{"-1", false, std::nullopt},
          Case{"+1", false, std::nullopt}, Case{"/tmp/3", false, std::nullopt}}) {
        EXPECT_EQ(is_game_number(c.text), c.number) << c.text;
        EXPECT_EQ(game_number(c.text), c.value) << c.text;
    }
    // A whole score is written without a decimal point, and a fraction is kept.
    EXPECT_EQ(score_text(1234.0f), "1234");
    EXPECT_EQ(score_text(2.5f), "2.5");
}

// A null pointer stands for a variable that is not set and "" for one set to nothing; both must
// give the same folders. A relative HOME counts as none.
TEST(UserFolders, AreReadAsTheXdgBaseDirectoriesAreRead) {
    struct Case {
        const char* home;
        const char* data;
        const char* config;
        const char* data_folder;
        const char* config_folder;
    };
    for (const Case& c : {
             Case{"/home/anna", nullptr, nullptr, "/home/anna/.local/share", "/home/anna/.config"},
             Case{"/home/anna", "", "", "/home/anna/.local/share", "/home/anna/.config"},
             // A relative path is invalid there and ignored.
             Case{"/home/anna", "share", "./config", "/home/anna/.local/share", "/home/anna/.config"},
             Case{"/home/anna", "/srv/data", "/srv/config", "/srv/data", "/srv/config"},
             Case{nullptr, "/srv/data", nullptr, "/srv/data", ""},
             Case{nullptr, nullptr, nullptr, "", ""},
             Case{"", nullptr, nullptr, "", ""},
             Case{"relative", nullptr, nullptr, "", ""},
         }) {
        // The values are passed in, so the cases leave the real environment alone.
        const UserFolders folders = user_folders(c.home, c.data, c.config);
        EXPECT_EQ(folders.data, fs::path(c.data_folder)) << (c.home ? c.home : "(no HOME)");
        EXPECT_EQ(folders.config, fs::path(c.config_folder)) << (c.home ? c.home : "(no HOME)");
        const fs::path games = kept_games_folder(folders);
        // An expected folder of "" must give an empty path. Joining onto it would give the
        // relative "warptrail/games", which would put the games wherever the program was started.
        EXPECT_EQ(games, *c.data_folder ? fs::path(c.data_folder) / "warptrail" / "games" : fs::path());
        EXPECT_EQ(settings_file(folders),
                  *c.config_folder ? fs::path(c.config_folder) / "warptrail" / "settings" : fs::path());
    }
}

TEST(Settings, ReadsKeepGamesAndWarnsOfEveryOtherLineByFileAndLine) {
    struct Case {
        const char* text;
        bool keep_games;
        std::vector<std::string> warnings;
    };
    for (const Case& c : {
             Case{"", true, {}},
             Case{"keep-games = no\n", false, {}},
             Case{"  keep-games=no  \r\n", false, {}},
             Case{"# a comment\n\n   # another\nkeep-games = off\nkeep-games = yes", true, {}},
             Case{"keep-games = maybe\n", true, {"S:1: keep-games takes yes or no, not 'maybe' (ignored)"}},
             Case{"keep-games = no\ncolour = red\n", false, {"S:2: unknown setting 'colour' (ignored)"}},
             Case{"\nkeep-games\n", true, {"S:2: expected NAME = VALUE, not 'keep-games' (ignored)"}},
             Case{"\x1b[2J = 1\n", true, {"S:1: unknown setting '\\x1B[2J' (ignored)"}},
         }) {
        std::vector<std::string> warnings;
        const Settings settings = parse_settings(c.text, "S", warnings);
        EXPECT_EQ(settings.keep_games, c.keep_games) << c.text;
        EXPECT_EQ(warnings, c.warnings) << c.text;
    }

    ScratchDir dir("settings");
    std::vector<std::string> warnings;
    EXPECT_TRUE(read_settings(dir / "none", warnings).keep_games);
    EXPECT_TRUE(warnings.empty()) << "no file is no warning";
    write_text(dir / "settings", "keep-games = no\nfoo = 1\n");
    EXPECT_FALSE(read_settings(dir / "settings", warnings).keep_games);
    EXPECT_EQ(warnings,
              std::vector<std::string>{dir.file("settings") + ":2: unknown setting 'foo' (ignored)"});
    // Emptied so that the next comparison sees the warning about the folder alone.
    warnings.clear();
    // A folder in place of the file is there but unreadable, so it earns a warning, unlike a file
    // that is absent. The default still holds.
    EXPECT_TRUE(read_settings(dir.path(), warnings).keep_games);
    EXPECT_EQ(warnings,
              std::vector<std::string>{dir.string() + ": cannot be read as a settings file (ignored)"});
}

// The kept game's lines as the recorder hands them over: nothing is made before the first round starts (a run
// quit at the title keeps nothing); a failure is told once and the game goes on unkept.
TEST_F(KeptGamesTest, TheSinkMakesTheFileOnlyOnceARoundStartedAndTellsAFailureOnce) {
    // Declared before the sinks, whose callback refers to it, so it is destroyed after them.
    std::vector<std::string> told;
    const auto tell = [&told](const std::string& message) { told.push_back(message); };
    {
        // The block ends the sink's life before the folder is checked, so its destructor must not
        // make the file either.
        KeptSink quit_at_title(KeptGames(folder()), tell);
        EXPECT_TRUE(quit_at_title.write_line("# warptrail recording: --format 2 --clock 20:00:00.00\n"));
        EXPECT_TRUE(quit_at_title.write_line("# warptrail end: 900 quit\n"));
    }
    EXPECT_FALSE(fs::exists(folder()));

    KeptSink played(KeptGames(folder()), tell);
    EXPECT_TRUE(played.write_line("# warptrail recording: --format 2 --clock 20:00:00.00 --count-us 1000\n"));
    EXPECT_TRUE(played.write_line("400 \"x\"\n"));
    // The two lines before this were only held back. The file must have them first and in order,
    // followed by the lines written after the start.
    played.start();
    EXPECT_TRUE(played.write_line("# warptrail end: 1000 normal\n"));
    played.finish(results_of({33}));
    const std::vector<KeptGame> list = KeptGames(folder()).list();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(text_of(list[0].path),
              "# warptrail recording: --format 2 --clock 20:00:00.00 --count-us 1000\n400 \"x\"\n"
              "# warptrail end: 1000 normal\n");
    EXPECT_EQ(list[0].best_score, 33.0f);
    EXPECT_TRUE(told.empty());

    write_text(dir_ / "file", "");
    KeptSink failing(KeptGames(dir_ / "file" / "games"), tell);
    // Accepted although the folder is unusable: before start() nothing is tried on disk, so
    // nothing can fail yet.
    EXPECT_TRUE(failing.write_line("# warptrail recording: --format 2\n"));
    failing.start();
    EXPECT_FALSE(failing.write_line("400 \"x\"\n"));
    // Has nothing to write to any more and must not report the failure a second time; told keeps
    // its single message.
    failing.finish(results_of({1}));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0],
              "warptrail: cannot keep this game in '" + (dir_ / "file" / "games").string() +
                  "': a symbolic link or a file is where a folder should be (it plays on, not kept)");
}

}  // namespace
}  // namespace warptrail
