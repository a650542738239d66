// SPDX-License-Identifier: MIT
#include "app/options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/backends.h"
#include "backends/headless/headless_host.h"
#include "tests/param_name.h"
#include "tests/support/scratch_dir.h"

namespace warptrail {
namespace {

// The options, or the error's message.
struct ParseResult {
    // After a refused command line this holds default-constructed Options, so a test reading it
    // there sees plain defaults and nothing of the arguments.
    Options options;
    // Empty stands for success, so a test checks it against "" before it relies on options.
    std::string error;
};

// Unpacks the Result into both fields at once, so a test can compare the message or the options
// without asking first which one is there. The arguments come by value so that a braced list can
// be written at the call.
ParseResult parse(std::vector<std::string> args) {
    Result<Options> parsed = parse_options(args);
    if (!parsed) return {Options{}, parsed.error().message};
    return {std::move(*parsed), ""};
}

// The result is a reference, so the Options passed in has to outlive its use; the tests pass a
// named one, not a temporary.
const std::string& output(const Options& o, Output which) { return o.run.output(which); }

// What load_script_options() says: empty when it read the file.
std::string load_error(Options& o) {
    // The options are changed in place: after a successful load a recording's clock and count, and
    // the parsed keys, are found in o.run.
    const Result<Done> loaded = load_script_options(o);
    return loaded ? "" : loaded.error().message;
}

// The headless host the options make, with the script read as main reads it.
std::unique_ptr<Host> headless_host(Options& o) {
    // Loading comes before the host is made, because make_headless_backend() is handed o.run and
    // has to find the script's keys, clock and count there already.
    const Result<Done> loaded = load_script_options(o);
    // EXPECT and not ASSERT: a fatal gtest check returns without a value, which does not compile
    // in a function that returns a pointer.
    EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().message);
    Result<std::unique_ptr<Host>> made = make_headless_backend(o.run, o.headless);
    EXPECT_TRUE(made) << (made ? "" : made.error().message);
    // A failure gives null, so callers check the pointer with ASSERT_NE before they use the host.
    return made ? std::move(*made) : nullptr;
}

// The clock stays unset after parsing, so each backend can choose its own start; the last check
// shows the headless one filling it in as 12 o'clock. The helper makes the headless host directly,
// so it does not matter that the backend is still Auto.
TEST(Options, DefaultsWithoutArguments) {
    ParseResult result = parse({});
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.options.backend, BackendKind::Auto);
    EXPECT_EQ(result.options.run.realtime.count_ns, 1'000'000);
    EXPECT_FALSE(result.options.run.realtime.clock);  // headless: 12:00:00.00, live: the computer's
    EXPECT_FALSE(result.options.headless.stop_at_ns);
    const std::unique_ptr<Host> host = headless_host(result.options);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->wall_clock().hours, 12);
}

// The same options are given once as separate arguments and once joined with '=', then held to one
// set of expected values, so the two spellings cannot drift apart. The joined list also uses -h
// for --help.
TEST(Options, ReadsEveryOptionInBothSpellings) {
    const ParseResult spaced =
        parse({"--headless", "--script", "s.txt",        "--clock",     "23:59:59.70", "--count-us", "250",
               "--stop-at",  "1500.25",  "--screenshot", "a.png",       "--pixels",    "a.pgm",      "--text",
               "a.txt",      "--trace",  "t.txt",        "--animation", "a.gif",       "--help"});
    const ParseResult joined = parse({"--headless", "--script=s.txt", "--clock=23:59:59.70", "--count-us=250",
                                      "--stop-at=1500.25", "--screenshot=a.png", "--pixels=a.pgm",
                                      "--text=a.txt", "--trace=t.txt", "--animation=a.gif", "-h"});
    for (const ParseResult* result : {&spaced, &joined}) {
        ASSERT_EQ(result->error, "");
        const Options& o = result->options;
        EXPECT_EQ(o.backend, BackendKind::Headless);
        EXPECT_EQ(o.run.script_path, "s.txt");
        ASSERT_TRUE(o.run.realtime.clock);
        const WallClock& clock = *o.run.realtime.clock;
        // All four parts are compared as one vector, so a failure prints the whole time and not
        // just the first part that differs.
        EXPECT_EQ((std::vector<int>{clock.hours, clock.minutes, clock.seconds, clock.hundredths}),
                  (std::vector<int>{23, 59, 59, 70}));
        // Microseconds become nanoseconds: 250 * 1000 = 250'000.
        EXPECT_EQ(o.run.realtime.count_ns, 250'000);
        // The option is in milliseconds and keeps its decimals: 1500.25 * 1'000'000 =
        // 1'500'250'000 ns.
        EXPECT_EQ(o.headless.stop_at_ns, 1'500'250'000);
        EXPECT_EQ(output(o, Output::Screenshot), "a.png");
        EXPECT_EQ(output(o, Output::Pixels), "a.pgm");
        EXPECT_EQ(output(o, Output::Text), "a.txt");
        EXPECT_EQ(output(o, Output::Trace), "t.txt");
        EXPECT_EQ(output(o, Output::Animation), "a.gif");
        EXPECT_TRUE(o.help);
    }
    // These options get command lines of their own because --headless refuses them. --scale is the
    // one that takes a value, so it is the one spelled in two ways.
    for (const ParseResult& result :
         {parse({"--scale", "3", "--fullscreen", "--no-aspect", "--mute", "--verbose"}),
          parse({"--scale=3", "--fullscreen", "--no-aspect", "--mute", "--verbose"})}) {
        ASSERT_EQ(result.error, "");
        const Options& o = result.options;
        EXPECT_EQ(o.window.scale, 3);
        // --no-aspect is the option behind square_pixels: giving it turns the flag on.
        EXPECT_TRUE(o.window.fullscreen && o.window.square_pixels && o.run.realtime.mute &&
                    o.run.realtime.verbose);
    }
}

// One refused command line with the text its message has to contain.
struct BadCase {
    std::vector<std::string> args;
    // Looked for anywhere in the message, so a case may give just the part that tells its error
    // from the others.
    const char* message_part;
};

// gtest finds this by argument-dependent lookup, so it has to stay in BadCase's namespace. Without
// it a failing case would be shown as the raw bytes of the struct instead of its arguments.
void PrintTo(const BadCase& c, std::ostream* os) {
    for (std::size_t i = 0; i < c.args.size(); ++i) *os << (i == 0 ? "" : " ") << quoted(c.args[i]);
}

// Has no state of its own; it ties the cases below to the test body.
class BadOptions : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadOptions, AreRefusedWithAPrintableMessage) {
    const ParseResult result = parse(GetParam().args);
    EXPECT_NE(result.error.find(GetParam().message_part), std::string::npos) << result.error;
    // Bytes under 32, such as a line feed (10) or escape (27), would break or alter the terminal's
    // output. The cast matters where char is signed: a UTF-8 byte like 0xC3 would otherwise
    // compare as a negative number and fail, though it is allowed.
    for (const char c : result.error) EXPECT_GE(static_cast<unsigned char>(c), 32) << result.error;
}

// Some neighbours mark a boundary together. "--script --trace t" finds no value, since what
// follows is an option, while "--count-us -1" takes "-1" as the value and refuses it as a number.
// Speeds 0.2 and 16.001 lie just outside 0.25 to 16, and the refused name has 13 letters where 12
// are allowed. Conflicts are found in either order: --headless stands before --replay in one case
// and after --record in another. A new refusal needs just a new row here.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadOptions,
    ::testing::Values(
        BadCase{{"--frobnicate"}, "unknown option '--frobnicate'"},
        BadCase{{"--frob=1"}, "unknown option '--frob'"},
        BadCase{{"game.bas"}, "unexpected argument 'game.bas'"}, BadCase{{"-x"}, "unexpected argument '-x'"},
        BadCase{{"--headless", "--script"}, "--script needs a value"},
        BadCase{{"--headless", "--script", "--trace", "t"}, "--script needs a value"},
        BadCase{{"--headless", "--script="}, "--script needs a value"},
        BadCase{{"--mute=yes"}, "--mute takes no value"},
        BadCase{{"--count-us", "12ms"}, "bad number '12ms' for --count-us"},
        BadCase{{"--count-us", "-1"}, "bad number '-1'"},
        BadCase{{"--count-us", "99999999999"}, "bad number"},
        BadCase{{"--scale", "0"}, "bad number '0' for --scale"},
        BadCase{{"--headless", "--stop-at", "1e3"}, "bad time '1e3' for --stop-at"},
        BadCase{{"--headless", "--clock", "24:00:00.00"}, "bad time of day '24:00:00.00'"},
        BadCase{{"--headless", "--clock", "12:60:00"}, "bad time of day"},
        BadCase{{"--headless", "--clock", "1:00:00.00"}, "bad time of day"},
        BadCase{{"--headless", "--clock", "12:00:00.5"}, "bad time of day"},
        BadCase{{"--headless", "--clock=\x1b]0;x\x07"}, "'\\x1B]0;x\\x07'"},
        BadCase{{"--script", "s.txt"}, "--script works only with --headless"},
        BadCase{{"--pixels=p.pgm"}, "--pixels works only with --headless"},
        BadCase{{"--headless", "--replay", "r.txt"},
                "--replay works only in the window or the terminal, not with --headless (a headless run "
                "replays with --script)"},
        BadCase{{"--record", "r.txt", "--headless"}, "--record works only in the window or the terminal"},
        BadCase{{"--speed", "2"}, "option --speed works only with --replay"},
        BadCase{{"--replay", "r.txt", "--speed", "0.2"}, "bad speed '0.2' for --speed: expected 0.25 to 16"},
        BadCase{{"--replay", "r.txt", "--speed", "16.001"}, "bad speed '16.001'"},
        BadCase{{"--replay", "r.txt", "--speed", "1.5x"}, "bad speed '1.5x'"},
        BadCase{{"--replay", "r.txt", "--speed", ".5"}, "bad speed '.5'"},
        // One number syntax for every option: no sign, exponent, hex or a point without digits.
        BadCase{{"--replay", "r.txt", "--speed", "1."}, "bad speed '1.'"},
        BadCase{{"--replay", "r.txt", "--speed", "+2"}, "bad speed '+2'"},
        BadCase{{"--count-us", "-0"}, "bad number '-0'"}, BadCase{{"--count-us", "+5"}, "bad number '+5'"},
        BadCase{{"--count-us", "1e3"}, "bad number '1e3'"},
        BadCase{{"--count-us", "0x10"}, "bad number '0x10'"},
        BadCase{{"--count-us", "1000.5"}, "bad number '1000.5'"},
        BadCase{{"--scale", "+2"}, "bad number '+2'"},
        BadCase{{"--replay", "r.txt", "--record", "./r.txt"},
                "--record would overwrite the recording 'r.txt'"},
        BadCase{{"--replay", "r.txt", "--animation", "./r.txt"},
                "--animation would overwrite the recording 'r.txt'"},
        // Standard output is the terminal's picture, or nobody's in a window; a recording must be a file.
        BadCase{{"--trace", "-"}, "--trace - (standard output) works only with --headless"},
        BadCase{{"--terminal", "--screenshot", "-"},
                "--screenshot - (standard output) works only with --headless"},
        BadCase{{"--window", "--animation=-"}, "--animation - (standard output) works only with --headless"},
        BadCase{{"--record", "-"}, "--record - : the recording must be a file, not standard output"},
        BadCase{{"--headless", "--scale", "2"}, "--scale works only in the window, not with --headless"},
        BadCase{{"--fullscreen", "--headless"}, "--fullscreen works only in the window"},
        BadCase{{"--headless", "--no-aspect"}, "--no-aspect works only in the window"},
        BadCase{{"--headless", "--mute"}, "--mute works only in the window"},
        BadCase{{"--headless", "--verbose"}, "--verbose works only in the window"},
        BadCase{{"--headless", "--trace", "a", "--trace", "b"}, "option --trace is given twice"},
        BadCase{{"--headless", "--script=x", "--script", "y"}, "option --script is given twice"},
        BadCase{{"--mute", "--mute"}, "option --mute is given twice"},
        BadCase{{"--count-us", "5", "--count-us=5"}, "option --count-us is given twice"},
        BadCase{{"--terminal", "--scale", "2"}, "--scale works only in the window, not with --terminal"},
        BadCase{{"--terminal", "--headless"}, "--terminal and --headless ask for different backends"},
        BadCase{{"--window", "--mute", "--terminal"}, "--window and --terminal ask for different backends"},
        // A game sent to a board: its address, its name, and what goes with sending a file.
        BadCase{{"--submit", "ftp://board.example"}, "must start with http:// or https://"},
        BadCase{{"--submit", "https://ann:pw@board.example"}, "holds a user or password"},
        BadCase{{"--name", "Ann"}, "option --name works only with --submit"},
        BadCase{{"--submit", "http://b", "--name", "abcdefghijklm"}, "the name is longer than 12 characters"},
        BadCase{{"--submit", "http://b", "--name", "   "}, "--name needs a name that is not blank"},
        BadCase{{"--submit", "http://b", "--name", "a\x1b[2J"}, "bad name 'a\\x1B[2J' for --name"},
        BadCase{{"--submit", "http://b", "--headless"}, "option --submit sends a game played in the window"},
        BadCase{{"--submit", "http://b", "--replay", "r.rec", "--trace", "t.txt"},
                "option --trace does not go with --submit and a recording"},
        BadCase{{"--submit", "http://b", "--replay", "r.rec", "--window"},
                "option --window does not go with"},
        BadCase{{"--submit", "http://b", "--replay", "r.rec", "--script", "s.rec"},
                "options --script and --replay both name a recording to send"},
        // The kept games: --games stands alone, --sort goes with it, --no-keep is for a game played.
        BadCase{{"--games", "--mute"}, "option --games lists the kept games: only --sort goes with it"},
        BadCase{{"--games", "--replay", "1"},
                "option --games lists the kept games: only --sort goes with it"},
        BadCase{{"--sort", "best"}, "option --sort works only with --games"},
        BadCase{{"--games", "--sort", "worst"}, "bad order 'worst' for --sort: expected newest or best"},
        BadCase{{"--headless", "--no-keep"}, "--no-keep works only in the window or the terminal"}));

// --replay N is the kept game's recording (1 = the newest); anything else is a file's path, so a file named
// like a number is given with its folder.
TEST(Options, ReplayTakesAKeptGamesNumber) {
    ScratchDir dir("options-kept");
    const char* before = std::getenv("XDG_DATA_HOME");
    // Copied before the variable is changed, because setenv() may invalidate the pointer getenv()
    // returned. Pointing the variable at the scratch folder keeps the games of whoever runs the
    // tests out of the result.
    const std::string saved = before != nullptr ? before : "";
    ::setenv("XDG_DATA_HOME", dir.string().c_str(), 1);
    // Has to be the folder the parser works out from XDG_DATA_HOME, warptrail/games below it; with
    // any other, the game kept here would not be found as number 1.
    const KeptGames games(dir / "warptrail" / "games");
    std::string why;
    // One game is kept, so 1 is the one valid number in the checks that follow. The reason for a
    // failure comes back in why.
    std::unique_ptr<KeptRecording> kept = games.keep(why);
    ASSERT_NE(kept, nullptr) << why;
    const std::filesystem::path recording = games.folder() / (kept->name() + ".rec");

    // The number is replaced by the recording's full path during parsing, so later code sees a
    // path whichever way the game was named. "01" is the same number as "1", while "./1" is not
    // all digits and passes through unchanged as a path.
    EXPECT_EQ(parse({"--replay", "1"}).options.run.replay_path, recording.string());
    EXPECT_EQ(parse({"--replay=01"}).options.run.replay_path, recording.string());
    EXPECT_EQ(parse({"--replay", "./1"}).options.run.replay_path, "./1");
    // With one game kept the valid range reads "1 to 1", and the hint repeats the number given, as
    // ./2.
    EXPECT_EQ(parse({"--replay", "2"}).error,
              "--replay 2: there is no kept game 2: they are 1 (the newest) to 1 (warptrail --games lists "
              "them; a file "
              "named so is given as ./2)");
    // The number does not fit in 32 bits, yet it has to be reported as a game that is not there,
    // with its digits as typed, and not wrap round to a small number that might exist.
    EXPECT_NE(parse({"--replay", "99999999999"}).error.find("there is no kept game 99999999999"),
              std::string::npos);
    const ParseResult games_best = parse({"--games", "--sort", "best"});
    EXPECT_EQ(games_best.error, "");
    EXPECT_TRUE(games_best.options.games);
    EXPECT_EQ(games_best.options.games_order, GamesOrder::Best);
    EXPECT_TRUE(parse({"--terminal", "--no-keep"}).options.no_keep);
    // A variable that was not set is removed again, not left as an empty string, so later tests in
    // this process see the environment as it was. The old pointer is compared with null here but
    // not read.
    before != nullptr ? ::setenv("XDG_DATA_HOME", saved.c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
}

TEST(Options, SubmitTakesTheBoardAndTheNameAndSendsAFileWithoutABackend) {
    // The name has spaces at both ends and an "e" followed by a combining diaeresis, two code
    // points that compose into the single U+00EB checked below.
    const ParseResult played = parse({"--submit", "https://Board.Example/", "--name", "  Zoe\u0308 "});
    ASSERT_EQ(played.error, "");
    ASSERT_TRUE(played.options.submit.board);
    // The host is put in lower case, the slash at the end does not double, and the path of the
    // games is appended.
    EXPECT_EQ(played.options.submit.board->games_url, "https://board.example/api/games");
    EXPECT_EQ(played.options.submit.name, "Zo\u00eb");  // trimmed and composed, as the board takes it
    // Neither a script nor a recording is named, so there is a game to play before anything can be
    // sent.
    EXPECT_FALSE(played.options.submit.sends_file_only(played.options.run));
    // A script sent needs no --headless: nothing is played.
    const ParseResult sent = parse({"--submit", "http://127.0.0.1:8080", "--script", "game.rec"});
    ASSERT_EQ(sent.error, "");
    EXPECT_TRUE(sent.options.submit.sends_file_only(sent.options.run));
}

// Sound, messages and pace are set in the shared run config, so the terminal takes --mute,
// --verbose and --count-us, whereas --scale belongs to the window.
TEST(Options, TerminalAndWindowChooseTheBackendAndShareSoundAndPace) {
    const ParseResult terminal = parse({"--terminal", "--mute", "--verbose", "--count-us", "500"});
    ASSERT_EQ(terminal.error, "");
    EXPECT_EQ(terminal.options.backend, BackendKind::Terminal);
    EXPECT_TRUE(terminal.options.run.realtime.mute && terminal.options.run.realtime.verbose);
    EXPECT_EQ(terminal.options.run.realtime.count_ns, 500'000);
    const ParseResult window = parse({"--window", "--scale", "2"});
    ASSERT_EQ(window.error, "");
    EXPECT_EQ(window.options.backend, BackendKind::Window);
}

TEST(Options, RecordingOptionsReachBothRealTimeBackends) {
    const ParseResult result =
        parse({"--replay", "in.txt", "--record", "out.txt", "--speed", "0.25", "--clock", "23:59:59.99"});
    ASSERT_EQ(result.error, "");
    // One run config, handed to whichever real-time backend plays.
    const RunConfig& run = result.options.run;
    EXPECT_EQ(run.replay_path, "in.txt");
    EXPECT_EQ(run.output(Output::Recording), "out.txt");
    // The speed is kept as whole thousandths, so no rounding enters the pace: 0.25 becomes 250, 16
    // becomes 16000 and 1.125 becomes 1125, which uses the last decimal place there is.
    EXPECT_EQ(run.realtime.speed_permille, 250);
    ASSERT_TRUE(run.realtime.clock.has_value());
    EXPECT_EQ(run.realtime.clock->hundredths, 99);
    EXPECT_EQ(parse({"--replay", "in.txt", "--speed", "16"}).options.run.realtime.speed_permille, 16000);
    EXPECT_EQ(parse({"--replay", "in.txt", "--speed", "1.125"}).options.run.realtime.speed_permille, 1125);
    // A trace and a screenshot of real-time play, as a headless run writes them.
    EXPECT_EQ(parse({"--terminal", "--trace", "t.txt", "--screenshot", "s.png"}).error, "");
}

TEST(Options, TheOutputsClockAndCountReachTheHeadlessRunAsTheyReachTheOthers) {
    const ParseResult result = parse({"--headless", "--script", "s.txt", "--clock", "01:02:03.04",
                                      "--count-us", "250", "--screenshot", "a.png", "--pixels", "b.pgm",
                                      "--text", "c.txt", "--trace", "d.txt", "--animation", "e.gif"});
    ASSERT_EQ(result.error, "");
    const Options& o = result.options;
    EXPECT_EQ(o.run.realtime.count_ns, 250'000);
    ASSERT_TRUE(o.run.realtime.clock);
    // Two parts are checked in one number: 1 hour * 100 + 4 hundredths = 104. Swapped parts would
    // give 401.
    EXPECT_EQ(o.run.realtime.clock->hours * 100 + o.run.realtime.clock->hundredths, 104);
    // Comparing the five paths as one list in a fixed order also catches two outputs that received
    // each other's path.
    EXPECT_EQ(std::vector<std::string>({output(o, Output::Screenshot), output(o, Output::Pixels),
                                        output(o, Output::Text), output(o, Output::Trace),
                                        output(o, Output::Animation)}),
              std::vector<std::string>({"a.png", "b.pgm", "c.txt", "d.txt", "e.gif"}));
}

// automatic_backend() takes the two display variables and the two terminal checks as arguments, so
// each combination can be tried without touching the environment or the streams of the test run.
TEST(AutomaticBackend, IsTheTerminalOnlyWithoutADisplayAndWithATerminalOnBothEnds) {
    // The two strings are as getenv() would return them: null for a variable that is not set, ""
    // for one that is set but empty.
    struct Case {
        const char* display;
        const char* wayland;
        bool stdin_tty, stdout_tty;
        BackendKind expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, true, true, BackendKind::Terminal},  // SSH, a console
        {"", "", true, true, BackendKind::Terminal},            // set but empty is none
        {":0", nullptr, true, true, BackendKind::Window},       // a terminal on a desktop
        {nullptr, "wayland-0", true, true, BackendKind::Window},
        {nullptr, nullptr, false, true, BackendKind::Window},  // keys from a pipe: no one to play
        {nullptr, nullptr, true, false, BackendKind::Window},  // output to a file
    };
    for (const Case& c : cases) {
        // A null pointer must not be streamed as a string, so "-" is printed for a variable that
        // is not set.
        EXPECT_EQ(automatic_backend(c.display, c.wayland, c.stdin_tty, c.stdout_tty), c.expected)
            << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-") << " " << c.stdin_tty
            << c.stdout_tty;
    }
}

// Two outputs naming one file would leave only the last one written; an output naming the script would
// destroy it. Both are found before anything is written, however the names are spelled.
TEST(Options, OutputsThatWouldOverwriteEachOtherOrTheScriptAreRefused) {
    namespace fs = std::filesystem;
    const ScratchDir dir("same_files");
    // A real folder, so that paths through "sub/.." lead back to the scratch folder when they are
    // resolved.
    fs::create_directories(dir / "sub");
    std::ofstream(dir / "mine.txt") << "500 Space\n";
    // A relative link target is resolved from the link's own folder, so this is the script under a
    // second name.
    fs::create_symlink("mine.txt", dir / "link.txt");
    fs::create_symlink("t.txt", dir / "later.txt");  // to a file not made yet
    // Neither this target nor the one above exists yet. Here the target also has a ".." inside it,
    // so following the link is not enough: the path it gives has to be simplified as well before
    // it equals u.txt.
    fs::create_symlink("sub/../u.txt", dir / "up.txt");
    const std::string d = dir.string();
    struct Case {
        std::vector<std::string> args;
        // The whole message, or empty where the command line has to be accepted.
        std::string error;
    };
    // The messages follow fixed rules. With four outputs on one file just the first pair is named.
    // The pair is not in command-line order: "--trace" given before "--text" is still reported as
    // "--text and --trace". The path quoted for a pair is the one given to the second option
    // named, so t.txt and not later.txt. For a script it is the script's path as typed, so
    // link.txt although the output was spelled through mine.txt.
    const Case cases[] = {
        {{"--screenshot", d + "/o", "--pixels", d + "/o", "--text", d + "/o", "--trace", d + "/o"},
         "--screenshot and --pixels name the same file '" + d + "/o'"},
        {{"--script", d + "/mine.txt", "--screenshot", d + "/mine.txt"},
         "--screenshot would overwrite the script '" + d + "/mine.txt'"},
        {{"--script", d + "/link.txt", "--trace", d + "/sub/../mine.txt"},
         "--trace would overwrite the script '" + d + "/link.txt'"},
        {{"--text", d + "/sub/./t.txt", "--trace", d + "/sub/t.txt"},
         "--text and --trace name the same file '" + d + "/sub/t.txt'"},
        {{"--script", d + "/mine.txt", "--animation", d + "/sub/../mine.txt"},
         "--animation would overwrite the script '" + d + "/mine.txt'"},
        // A link to a file not there yet is that file, once the first output makes it.
        {{"--trace", d + "/t.txt", "--text", d + "/later.txt"},
         "--text and --trace name the same file '" + d + "/t.txt'"},
        {{"--animation", d + "/up.txt", "--results", d + "/u.txt"},
         "--animation and --results name the same file '" + d + "/u.txt'"},
        // Standard output takes one output at most.
        {{"--trace", "-", "--text", "-"},
         "--text and --trace both ask for standard output: one output at most may go there"},
        {{"--trace", "-", "--results", d + "/r.json"}, ""},
        // Devices are written through and may be shared; different files are fine. (Not /dev/stdout: where
        // the tests' output goes to a file, that is the file.)
        {{"--text", "/dev/null", "--trace", "/dev/null", "--pixels", "/dev/zero", "--screenshot",
          "/dev/zero"},
         ""},
        {{"--script", d + "/mine.txt", "--text", d + "/mine.txt.out", "--trace", d + "/sub/mine.txt"}, ""},
    };
    for (const Case& c : cases) {
        // Added to each case because --script, --pixels and standard output as a target are
        // refused without it, and that error would hide the one being tested.
        std::vector<std::string> args{"--headless"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The complete message is compared, not a part of it as in BadOptions, since the order of
        // the options and the path quoted are what is being checked. The first path given labels a
        // failure.
        EXPECT_EQ(parse(args).error, c.error) << c.args[1];
    }
}

// The outputs table is what every part reads: each row is found by its own Output, names its option once,
// takes a path on the command line into that output, and has a maker.
TEST(Outputs, EachRowIsItsOutputsAndItsOptionFillsIt) {
    std::set<std::string_view> options;
    // Going by index checks the table's order as well as its contents: a row inserted in the wrong
    // place no longer matches its enum value, and code that indexes by that value would write to
    // the wrong path.
    for (std::size_t i = 0; i < kOutputCount; ++i) {
        const OutputEntry& entry = kOutputs[i];
        EXPECT_EQ(static_cast<std::size_t>(entry.output), i) << entry.option;
        // Addresses are compared, so the lookup has to return this very row and not another one
        // with equal contents.
        EXPECT_EQ(&output_entry(entry.output), &entry);
        EXPECT_TRUE(options.insert(entry.option).second) << entry.option;
        EXPECT_NE(entry.make, nullptr) << entry.option;
        std::vector<std::string> args{"--" + std::string(entry.option), "out.file"};
        // Added just for the rows that need it, because --headless is not harmless for the rest:
        // the recording, for one, is refused with it.
        if (entry.scope == Scope::Headless) args.push_back("--headless");
        const ParseResult parsed = parse(args);
        ASSERT_EQ(parsed.error, "") << entry.option;
        EXPECT_EQ(output(parsed.options, entry.output), "out.file");
    }
}

// Leading zeros and decimals that are zeros are plain decimal numbers too, for every option.
TEST(Options, NumbersMayHaveLeadingZerosAndZeroDecimals) {
    // "0500.000" is accepted where "1000.5" is refused: the decimals may be written as long as
    // they leave a whole number of microseconds.
    const ParseResult speeds = parse({"--replay", "r.txt", "--speed", "0.2500", "--count-us", "0500.000"});
    ASSERT_EQ(speeds.error, "");
    EXPECT_EQ(speeds.options.run.realtime.speed_permille, 250);
    EXPECT_EQ(speeds.options.run.realtime.count_ns, 500'000);
    for (const char* speed : {"1.0000", "016", "1"}) {
        const ParseResult result = parse({"--replay", "r.txt", "--speed", speed});
        ASSERT_EQ(result.error, "") << speed;
        // The second character tells the cases apart: '1' in "016", '.' in "1.0000", and the
        // terminating zero in "1", which is still inside the string.
        EXPECT_EQ(result.options.run.realtime.speed_permille, speed[1] == '1' ? 16000 : 1000) << speed;
    }
    const ParseResult scaled = parse({"--scale", "016", "--window"});
    ASSERT_EQ(scaled.error, "");
    // A leading zero does not mean octal, where 016 would be 14.
    EXPECT_EQ(scaled.options.window.scale, 16);
}

// The hundredths may be left out altogether and then count as 0, but one digit alone, as in
// 12:00:00.5, is refused above.
TEST(Options, ClockWithoutHundredthsIsAccepted) {
    const ParseResult result = parse({"--headless", "--clock", "07:08:09"});
    ASSERT_EQ(result.error, "");
    ASSERT_TRUE(result.options.run.realtime.clock);
    EXPECT_EQ(result.options.run.realtime.clock->seconds, 9);
    EXPECT_EQ(result.options.run.realtime.clock->hundredths, 0);
}

// Each option the usage shows is one the parser takes, shown once, with a description; and a name it does not
// show is refused. (The manual page and the completion are checked against the usage by the packaging tests.)
TEST(Options, UsageShowsEachOptionTheParserTakesOnce) {
    std::istringstream usage(usage_text());
    std::set<std::string> shown;
    for (std::string line; std::getline(usage, line);) {
        // An option's own line starts with exactly two spaces and its long name; headings and
        // continuation lines are passed over.
        if (!line.starts_with("  --")) continue;
        std::istringstream words(line);
        std::string name, argument, first_word;
        words >> name;
        // Decides by layout: the character one space after the name is a capital letter when the
        // option takes a value. In "  --scale N" the name has 7 characters, so the column is 2 + 7
        // + 1 = 10, where the N is. Without a value the description has to start further right or
        // in lower case, or its first word would be read as a value. The length is tested first so
        // that the index stays inside the line.
        const bool takes_value = line.size() > 2 + name.size() + 1 && line[2 + name.size() + 1] >= 'A' &&
                                 line[2 + name.size() + 1] <= 'Z';
        if (takes_value) words >> argument;
        words >> first_word;
        EXPECT_FALSE(first_word.empty()) << name << " has no description";
        EXPECT_TRUE(shown.insert(name).second) << name << " shown twice";
        std::vector<std::string> args{name};
        // "1" need not be a good value. The parser may refuse it, or miss another option it wants,
        // and the check still passes: it looks just for a name the parser does not know.
        if (takes_value) args.push_back("1");
        const std::string error = parse(args).error;
        EXPECT_FALSE(error.starts_with("unknown option")) << name << ": " << error;
    }
    // Keeps the loop from passing with nothing checked, as it would if the layout of the usage
    // changed and no line matched.
    EXPECT_GE(shown.size(), 2u) << usage_text();
    EXPECT_TRUE(shown.contains("--help"));
    EXPECT_TRUE(parse({"--no-such-option"}).error.starts_with("unknown option"));
}

// Gives each test its own scratch folder and script path. The file does not exist until a test
// writes it, and the tests of replaying a script in real time use it too.
class HeadlessBackend : public ::testing::Test {
  protected:
    // Binary mode keeps the line ends exactly as given, which matters for the script that ends its
    // lines with a bare \r. The stream is a temporary, so the file is written out and closed when
    // the statement ends, and a second call replaces the contents.
    void write_script(const std::string& text) { std::ofstream(script_, std::ios::binary) << text; }
    // Built by hand and not through parse(), so that an error in these tests can come just from
    // loading the script.
    Options options() const {
        Options o;
        o.backend = BackendKind::Headless;
        o.run.script_path = script_.string();
        return o;
    }

    ScratchDir dir_{"options_test"};
    // Uses dir_, so it has to stay declared after it: members are initialized in the order of
    // their declaration.
    std::filesystem::path script_ = dir_ / "script.txt";
};

TEST_F(HeadlessBackend, ScriptErrorNamesFileLineAndColumn) {
    write_script("100 Up\n# answer\n200 Upp\n");
    Options o = options();
    const Result<Done> loaded = load_script_options(o);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message, script_.string() + ":3:5: unknown key name 'Upp'");
}

TEST_F(HeadlessBackend, MissingScriptIsAnError) {
    Options o = options();
    const Result<Done> loaded = load_script_options(o);
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error().message.find("cannot read the script"), std::string::npos)
        << loaded.error().message;
}

TEST_F(HeadlessBackend, GoodScriptGivesAHostOnItsVirtualClock) {
    write_script("250 Enter\n");
    Options o = options();
    // Set before the host is made, since the host takes its count from these options.
    o.run.realtime.count_ns = 2'000'000;
    const std::unique_ptr<Host> host = headless_host(o);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->count_ns(), 2'000'000);
    host->wait_for_input();
    // The wait moves the host's own clock straight to the next key: 250 ms = 250'000'000 ns.
    EXPECT_EQ(host->now_ns(), 250'000'000);
}

// A recording's first line sets --clock and --count-us where the command line does not, read with the rest
// of the file in one go from whatever the file is.
TEST_F(HeadlessBackend, ARecordingsFirstLineSetsWhatTheCommandLineLeavesOpen) {
    // The lines end with a bare \r, so a reader that looked for \n alone would take the whole file
    // as its first line.
    write_script("# warptrail recording: --format 2 --clock 23:59:58.07 --count-us 250\r100 Enter\r");
    // Both rounds read the same file. Without --count-us the recording's 250 applies; with it the
    // 1000 typed wins, while the clock, not typed in either round, comes from the file both times.
    for (const bool count_given : {false, true}) {
        std::vector<std::string> args = {"--headless", "--script", script_.string()};
        if (count_given) args.insert(args.end(), {"--count-us", "1000"});
        ParseResult parsed = parse(args);
        ASSERT_EQ(parsed.error, "");
        ASSERT_EQ(load_error(parsed.options), "");
        const RunConfig& run = parsed.options.run;
        EXPECT_EQ(run.realtime.count_ns, count_given ? 1'000'000 : 250'000);
        ASSERT_TRUE(run.realtime.clock);
        EXPECT_EQ(clock_text(*run.realtime.clock), "23:59:58.07");
        ASSERT_NE(run.keys, nullptr);
        EXPECT_EQ(run.keys->rules_format(), 2);
        // This format 2 recording has no line for its end, so it ends as a stop at its last key:
        // 100 ms = 100'000'000 ns.
        EXPECT_EQ(run.keys->end, (ScriptEnd{100'000'000, EndReason::Stop}));
        EXPECT_EQ(run.keys->events.size(), 1u);
    }
    // The real-time backends replay it with the same values.
    ParseResult replay = parse({"--replay", script_.string(), "--clock", "10:00:00"});
    ASSERT_EQ(replay.error, "");
    ASSERT_EQ(load_error(replay.options), "");
    EXPECT_EQ(replay.options.run.realtime.count_ns, 250'000);
    ASSERT_TRUE(replay.options.run.realtime.clock);
    // The clock typed wins over the file's 23:59:58.07, while the count checked above still comes
    // from the file: each value is settled on its own.
    EXPECT_EQ(clock_text(*replay.options.run.realtime.clock), "10:00:00.00");
    ASSERT_NE(replay.options.run.keys, nullptr);
}

// A plain script has no clock of its own: replayed in real time it starts at the headless clock, as its
// headless run does, unless --clock says otherwise; a recording keeps its own.
TEST_F(HeadlessBackend, APlainScriptStartsAtTheHeadlessClockInEveryBackend) {
    // The arguments end with the option that takes the script, so that its path can be appended as
    // the value.
    struct Case {
        std::string text;
        std::vector<std::string> args;
        const char* clock;
    };
    const Case cases[] = {
        {"100 Enter\n", {"--headless", "--script"}, "12:00:00.00"},
        {"100 Enter\n", {"--replay"}, "12:00:00.00"},
        {"100 Enter\n", {"--terminal", "--clock", "08:00:00", "--replay"}, "08:00:00.00"},
        {"# warptrail recording: --clock 09:30:00.00\n100 Enter\n", {"--replay"}, "09:30:00.00"},
    };
    for (const Case& c : cases) {
        write_script(c.text);
        std::vector<std::string> args = c.args;
        args.push_back(script_.string());
        ParseResult parsed = parse(args);
        ASSERT_EQ(parsed.error, "");
        ASSERT_EQ(load_error(parsed.options), "");
        // Set even for a plain script, which names no clock: loading fills in the headless start,
        // and a real-time backend does not fall back to the computer's time.
        ASSERT_TRUE(parsed.options.run.realtime.clock);
        EXPECT_EQ(clock_text(*parsed.options.run.realtime.clock), c.clock) << c.args[0];
    }
}

TEST_F(HeadlessBackend, AnErrorInTheFirstLineNamesTheFileAndLineOne) {
    write_script("# warptrail recording: --clock 10:00:00 --clock 11:00:00\n");
    ParseResult parsed = parse({"--headless", "--script", script_.string()});
    ASSERT_EQ(parsed.error, "");
    // Parsing succeeded because the first line is not looked at until the script is loaded. The
    // column is that of the second --clock: the prefix with its space takes 23 characters,
    // "--clock 10:00:00 " another 17, so it starts at 41.
    EXPECT_EQ(load_error(parsed.options), script_.string() + ":1:41: option --clock is given twice");
}

// A pipe or a FIFO is read once, first line and all, as a file is.
TEST_F(HeadlessBackend, ARecordingThroughAFifoKeepsItsFirstLine) {
    // mkfifo() fails when the path already exists, so the name is cleared first.
    std::filesystem::remove(script_);
    ASSERT_EQ(::mkfifo(script_.c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until someone opens it for reading, so the writer needs a
    // thread of its own while load_error() reads below. Once read the bytes are gone, so a loader
    // that opened the file again for its keys would not find them.
    std::thread writer([&] {
        std::ofstream(script_, std::ios::binary)
            << "# warptrail recording: --clock 09:30:00.00 --count-us 500\n"
               "100 Enter\n";
    });
    ParseResult parsed = parse({"--headless", "--script", script_.string()});
    ASSERT_EQ(parsed.error, "");
    const std::string error = load_error(parsed.options);
    // Joined before error is checked: a failed ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the whole process.
    writer.join();
    ASSERT_EQ(error, "");
    const RunConfig& run = parsed.options.run;
    ASSERT_TRUE(run.realtime.clock);
    EXPECT_EQ(clock_text(*run.realtime.clock), "09:30:00.00");
    EXPECT_EQ(run.realtime.count_ns, 500'000);
    ASSERT_NE(run.keys, nullptr);
    // The first line names no --format, so the rules are those of format 1, and here the end is
    // left unset, unlike the format 2 recording above.
    EXPECT_EQ(run.keys->rules_format(), 1);
    EXPECT_FALSE(run.keys->end);
}

// A file with no line end at all is refused at the size limit, not read whole to find its first line.
TEST_F(HeadlessBackend, AHugeFileWithoutLineEndsIsRefusedAtTheLimit) {
    {
        // The inner block closes the stream, so the whole file is on disk before it is loaded.
        std::ofstream out(script_, std::ios::binary);
        out << "# warptrail recording: --clock 09:30:00.00 ";
        const std::string block(1 << 20, 'x');
        // 17 blocks of 1 MiB put the file just over the limit of 16 MiB, even without the text in
        // front.
        for (int i = 0; i < 17; ++i) out << block;
    }
    ParseResult parsed = parse({"--headless", "--script", script_.string()});
    ASSERT_EQ(parsed.error, "");
    const std::string error = load_error(parsed.options);
    EXPECT_NE(error.find("too large: more than 16 MiB"), std::string::npos) << error;
}

// Without a script path loading still succeeds and gives no keys, so the first wait has nothing to
// move on to and ends the run by throwing ProgramEnd.
TEST(HeadlessBackendWithoutScript, RunsUntilTheFirstIdleWait) {
    Options o;
    o.backend = BackendKind::Headless;
    const std::unique_ptr<Host> host = headless_host(o);
    ASSERT_NE(host, nullptr);
    try {
        host->wait_for_input();
        // Reached just when the wait returns normally; without it a host that came back from the
        // wait would pass the test unnoticed.
        FAIL() << "an empty script has nothing to wait for";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.reason, EndReason::Script);
    }
}

}  // namespace
}  // namespace warptrail
