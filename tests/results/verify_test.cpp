// SPDX-License-Identifier: MIT
// warptrail-verify: its parts (the command line, what is refused, the canonical recording) and the program
// itself run as the server runs it, the recording on a pipe.
#include "verify/verify.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "backends/headless/headless_host.h"
#include "game/rules.h"
#include "runner/run_program.h"
#include "tests/support/program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/traced_headless.h"

namespace warptrail {
namespace {

// Tests the verifier of game recordings at two levels: its functions called directly on parsed
// recordings, and the built program started as a child process. Direct tests parse text with
// read_or_fail and compare canonical text, refusal messages, options or picture times. Program
// tests go through run, which feeds the input on a pipe, drains both outputs and fills a Ran for
// exact comparison. One sample game, kGame, feeds many of both, so a change to its keys also
// changes the expected score, crash time and line counts. Several tests also run the game program
// on the same recording and expect matching results or pictures.
struct Ran {
    // Stays -1 when a pipe could not be made, which no test accepts as a result; 127 means that
    // execv failed in the child.
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// Runs `program` with the arguments, `input` on a pipe to its standard input and both outputs on pipes (the
// verifier may write no file), as a server runs it.
Ran run(const char* program, const std::vector<std::string>& args, const std::string& input = "",
        const std::vector<std::string>& environment = {}) {
    // In each pair, index 0 is the read end and index 1 the write end.
    int in[2];
    int out[2];
    int err[2];
    // Close-on-exec matters for the child's standard input: if the child kept its own copy of
    // in[1], it would never see the end of its input. The copies made by dup2 do not carry the
    // flag, so descriptors 0, 1 and 2 stay open across execv.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // putenv keeps the pointer instead of copying the text. That holds here because the
        // strings in `environment` outlive the loop and the child soon replaces itself with execv.
        for (const std::string& setting : environment) ::putenv(const_cast<char*>(setting.c_str()));
        // By convention the first argument is the program itself, so the caller's arguments start
        // at index 1. The pointers refer into `args`, which must not change before execv.
        std::vector<char*> argv{const_cast<char*>(program)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        // execv finds the end of the list by this null pointer.
        argv.push_back(nullptr);
        ::execv(program, argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The input is written on its own thread while this one reads. If one thread wrote everything
    // first, the child could block on a full output pipe while the test blocked on a full input
    // pipe, and neither would go on.
    std::thread writer([fd = in[1], &input] {
        // The setting belongs to the whole process, not to this thread. Without it, writing to a
        // child that has already exited would kill the test program; with it, write fails and the
        // loop below ends.
        std::signal(SIGPIPE, SIG_IGN);
        // A pipe may take only part of the data, so `done` carries the position from one write to
        // the next. Empty input skips the loop and goes straight to the close, which gives the
        // child its end of input.
        for (std::size_t done = 0; done < input.size();) {
            const ssize_t n = ::write(fd, input.data() + done, input.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // it stopped reading: refused early
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
    Ran ran;
    // Both outputs are watched together, because reading one to its end first could leave the
    // child stuck on the other once that pipe is full.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[2] = {&ran.out, &ran.err};
    // Counts the outputs that have not reached their end; the child's exit is not what ends the
    // loop.
    int open_fds = 2;
    while (open_fds > 0) {
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, not just POLLIN: a hang-up with no data left shows up as
            // a read of 0 bytes, which closes that side.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char chunk[65536];
            const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                texts[i]->append(chunk, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // poll skips negative descriptors, so the finished output is no longer reported
                // while the other is still read.
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    // The thread uses `input` by reference, so it has to finish before this function returns.
    writer.join();
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Follows the shell's convention: a child killed by signal 9 gives 128 + 9 = 137, which cannot
    // be mistaken for the small statuses the program returns itself.
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return ran;
}

Ran verify(const std::vector<std::string>& args, const std::string& input = "") {
    return run(WARPTRAIL_VERIFY_BINARY, args, input);
}

// Already in canonical form, with the options in the order format, clock, count, so expected
// canonical texts can start with it unchanged.
const std::string kHeader = "# warptrail recording: --format 2 --clock 10:00:00.00 --count-us 1000\n";
// A round at skill 1 straight into the right-hand frame (136 points, a new best), initials "AB", then no.
const std::string kGameKeys =
    "1000 Enter\n2000 \"1\" Enter\n3000 \"1\" Enter\n4000 \"0\" Enter\n8000 Right\n30000 \"AB\" Enter\n"
    "34000 \"n\"\n";
// Has to stay below kHeader and kGameKeys: constants at namespace scope in one source file are
// initialized in the order they are written. The end, at 40000 ms, lies 6 s after the last key.
const std::string kGame = kHeader + kGameKeys + "# warptrail end: 40000 normal\n";

// Records a failure without stopping the test, since gtest's ASSERT macros cannot be used in a
// function that returns a value. The caller then goes on with an empty ScriptFile, so later
// expectations may fail as well.
ScriptFile read_or_fail(const std::string& text) {
    auto read = read_script(text);
    if (const auto* error = std::get_if<ScriptError>(&read)) {
        ADD_FAILURE() << "line " << error->line << ": " << error->message;
        return {};
    }
    return std::get<ScriptFile>(std::move(read));
}

// ---- Its parts ----

TEST(VerifyCanonical, CommentsSpacingAndLineEndsDoNotChangeIt) {
    const std::string plain = kGame;
    // The same game written differently: a byte order mark, CRLF line ends, reordered options,
    // comments and blank lines. \"+1000\" counts from the line before, so 1000 + 1000 gives 2000,
    // and \"A\" \"B\" are the same two keys as \"AB\".
    const std::string decorated =
        "\xEF\xBB\xBF# warptrail recording:   --count-us 1000 --clock 10:00:00.00  --format 2\r\n"
        "# a comment\r\n\r\n1000    Enter   # after the title\r\n+1000 \"1\"  Enter\n3000.000 \"1\" Enter\n"
        "4000 \"0\" Enter\n# 5000 ms: Pause\n# 5000 ms: resumed by Enter\n8000 Right\n30000 \"A\" \"B\" "
        "Enter\n"
        "34000 \"n\"\n# warptrail end: 40000.0 normal\n\n";
    const RecordingSummary a = summarize_recording(read_or_fail(plain));
    const RecordingSummary b = summarize_recording(read_or_fail(decorated));
    EXPECT_EQ(a.canonical, b.canonical);
    // The canonical form has one key to a line and repeats the time: `2000 \"1\" Enter` becomes
    // two lines at 2000. The 12 keys with the header and the end line make 14 lines, the figure
    // used as a limit further down.
    EXPECT_EQ(
        a.canonical,
        kHeader +
            "1000 Enter\n2000 \"1\"\n2000 Enter\n3000 \"1\"\n3000 Enter\n4000 \"0\"\n4000 Enter\n8000 Right\n"
            "30000 \"A\"\n30000 \"B\"\n30000 Enter\n34000 \"n\"\n# warptrail end: 40000 normal\n");
    // It is a recording of the same game: read again, the same keys, end, clock and count.
    const ScriptFile again = read_or_fail(a.canonical);
    const ScriptFile first = read_or_fail(plain);
    EXPECT_EQ(again.events, first.events);
    EXPECT_EQ(again.end, first.end);
    EXPECT_EQ(again.format, 2);
    EXPECT_EQ(a.end_ns, 40'000'000'000);
}

TEST(VerifyCanonical, KeepsTheFormatAndMakesDefaultsExplicit) {
    // Format 1: no --format, no clock or count, no end line (a line so named is a comment there).
    const RecordingSummary old = summarize_recording(
        read_or_fail("# warptrail recording:\n1000 Enter\n2000.5 CtrlBreak\n# warptrail end: 3000 normal\n"));
    // The missing clock and count are written out as 12:00:00.00 and 1000, so the stored text does
    // not depend on defaults. The line that looks like an end line is dropped as a comment.
    EXPECT_EQ(old.canonical,
              "# warptrail recording: --format 1 --clock 12:00:00.00 --count-us 1000\n1000 Enter\n"
              "2000.5 CtrlBreak\n");
    EXPECT_EQ(old.format, 1);
    // With no end line the last key sets the end: 2000.5 ms is 2,000,500,000 ns. The 3000 in the
    // comment has no effect.
    EXPECT_EQ(old.end_ns, 2'000'500'000);
    // Format 2 cut short (no end line): it ends after its last key, and says so.
    const RecordingSummary cut = summarize_recording(read_or_fail(kHeader + "1000 Enter\n1500 ext 90\n"));
    // The end line is added at the last key's time, 1500, with the reason `stop` instead of
    // `normal`.
    EXPECT_EQ(cut.canonical, kHeader + "1000 Enter\n1500 ext 90\n# warptrail end: 1500 stop\n");
}

// What one run of a recording does, as the headless trace sees it (every tone, silence and key taken, and
// the end) with the results and the last screen.
struct RunSeen {
    // Compared as a whole, entry by entry, so a difference in order shows as well as one in
    // content.
    std::vector<std::string> trace;
    // The results as JSON text, or empty when the replay gave none.
    std::string results;
};
// Plays the recording twice: once through run_program on a traced host for the trace, and once
// through replay_recording for the results. Both start from the same ScriptFile.
RunSeen run_seen(const ScriptFile& recording) {
    HeadlessConfig config;
    // Clock and count are optional in a recording, so each falls back to its default; the rules
    // below do the same when the format has none of its own.
    config.clock = recording.clock.value_or(kDefaultClock);
    config.count_ns = recording.count_ns.value_or(kDefaultCountNs);
    config.format = recording.rules_format();
    config.script_end = recording.end;
    TracedHeadless host(std::move(config), recording.events);
    run_program(host, RunHooks{}, rules_of_format(recording.rules_format()).value_or(kCurrentRules));
    const std::optional<RunResults> results = replay_recording(recording);
    return {host.trace(), results ? results_json(*results) : ""};
}

TEST(VerifyCanonical, KeepsOnlyTheKeysTheGameTookAndReplaysExactlyAsSent) {
    // One line with 2,000 keys, all at 5000 ms, so they arrive faster than the game can take them.
    std::string flood = "5000";
    for (int i = 0; i < 2000; ++i) flood += " Right";
    struct Case {
        const char* what;
        std::string recording;
        std::size_t most_lines;  // of the canonical recording
    };
    // The limits are upper bounds. The flood may add at most 16 lines to the 14 of the plain game.
    // The format-1 case has no end line: its header and 14 keys would make 15 lines, so it stays
    // within 14 only if keys sent after the end are left out.
    const Case cases[] = {
        {"every key taken", kGame, 14},
        {"2,000 keys at once during the setup: the full buffer drops all but 15",
         kHeader + "1000 Enter\n2000 \"1\" Enter\n3000 \"1\" Enter\n4000 \"0\" Enter\n" + flood +
             "\n8000 Right\n30000 \"AB\" Enter\n34000 \"n\"\n# warptrail end: 40000 normal\n",
         14 + 16},
        {"a format-1 game that ended before its last keys",
         "# warptrail recording: --clock 10:00:00.00\n" + kGameKeys + "60000 \"x\"\n70000 Enter\n", 14},
    };
    for (const Case& each : cases) {
        const ScriptFile sent = read_or_fail(each.recording);
        std::vector<bool> kept;
        ReplayOptions options;
        // The replay fills `kept` through this pointer, so the vector has to outlive the call.
        options.kept = &kept;
        ASSERT_TRUE(replay_recording(sent, options)) << each.what;
        // One flag for each event sent, in the same order; summarize_recording below relies on
        // that match, so a wrong size stops the test here.
        ASSERT_EQ(kept.size(), sent.events.size()) << each.what;
        const RecordingSummary summary = summarize_recording(sent, kept);
        const ScriptFile stored = read_or_fail(summary.canonical);
        EXPECT_LE(std::count(summary.canonical.begin(), summary.canonical.end(), '\n'), each.most_lines)
            << each.what;
        const RunSeen sent_run = run_seen(sent);
        const RunSeen stored_run = run_seen(stored);
        // Guards the comparison that follows: two empty traces would be equal and prove nothing.
        EXPECT_GT(sent_run.trace.size(), 10u) << each.what;
        EXPECT_EQ(stored_run.trace, sent_run.trace) << each.what;
        EXPECT_EQ(stored_run.results, sent_run.results) << each.what;
        // The stored recording is its own canonical form.
        std::vector<bool> kept_again;
        // The options are used again with the pointer moved to a second vector, so the flags of
        // the first replay are not overwritten.
        options.kept = &kept_again;
        ASSERT_TRUE(replay_recording(stored, options));
        EXPECT_EQ(summarize_recording(stored, kept_again).canonical, summary.canonical) << each.what;
    }
}

// An empty refusal means that the recording is accepted. The first case parses without error as a
// script but is refused for lacking the recording header.
TEST(VerifyRefusal, NotARecordingOrTooLong) {
    struct Case {
        std::string text;
        int max_minutes;
        std::string refusal;
    };
    // The limit itself is allowed: with 1 minute, 60000 ms passes and 60000.000001 ms, one
    // nanosecond more, does not. For 180 minutes the limit is 10,800,000 ms, which the last case
    // exceeds by 1 ms.
    const Case cases[] = {
        {"1000 Enter\n", 180, kNotARecording},
        {kGame, 180, ""},
        {kHeader + "1000 Enter\n# warptrail end: 60000 quit\n", 1, ""},
        {kHeader + "1000 Enter\n# warptrail end: 60000.000001 quit\n", 1,
         "the recording lasts 60000.000001 ms, more than the 1 minutes replayed"},
        // Without an end line the last key says how long it is.
        {"# warptrail recording: --clock 10:00:00.00\n10800001 Enter\n", 180,
         "the recording lasts 10800001 ms, more than the 180 minutes replayed"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal_of(read_or_fail(c.text), c.max_minutes), c.refusal) << c.text;
}

TEST(VerifyOptions, TheCommandLine) {
    std::string error;
    const auto options =
        parse_verify_options({"--cpu-seconds", "3", "--gif", "--max-minutes", "60", "game.rec"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->cpu_seconds, 3);
    // Not given on the command line above, so this is the default.
    EXPECT_EQ(options->memory_mb, 512);
    EXPECT_EQ(options->max_minutes, 60);
    EXPECT_TRUE(options->gif);
    EXPECT_EQ(options->path, "game.rec");
    // With no arguments the path is \"-\", which stands for standard input.
    EXPECT_EQ(parse_verify_options({}, error)->path, "-");
    // 0 and 1441 lie just outside their ranges, so they pin the bounds as well as the wording.
    const std::pair<std::vector<std::string>, std::string> bad[] = {
        {{"--cpu-seconds"}, "option --cpu-seconds needs a whole number from 1 to 3600"},
        {{"--cpu-seconds", "0"}, "option --cpu-seconds needs a whole number from 1 to 3600"},
        {{"--memory-mb", "-5"}, "option --memory-mb needs a whole number from 16 to 65536"},
        {{"--max-minutes", "1441"}, "option --max-minutes needs a whole number from 1 to 1440"},
        {{"--fast"}, "unknown option '--fast'"},
        {{"a.rec", "b.rec"}, "only one recording is verified at a time"},
    };
    for (const auto& [args, message] : bad) {
        // Cleared each time, so a message left by the case before cannot pass for this one's.
        error.clear();
        EXPECT_FALSE(parse_verify_options(args, error));
        EXPECT_EQ(error, message);
    }
}

// ---- The program ----

TEST(VerifyProgram, PrintsTheResultsAndTheCanonicalRecording) {
    const Ran ran = verify({}, kGame);
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.err, "");
    // Stops the test here if the output is not a finished object, before the parser below sees it.
    ASSERT_TRUE(ran.out.ends_with("}\n"));
    EXPECT_EQ(ran.out.find('\n'), ran.out.size() - 1);  // one line
    const auto json = nlohmann::json::parse(ran.out);
    EXPECT_EQ(json["version"], 1);
    ASSERT_EQ(json["rounds"].size(), 1u);
    EXPECT_EQ(json["rounds"][0]["score"], 136);
    // Counted from the start of the recording, not of the round: the steering key comes at 8000 ms
    // and the crash 2565 ms later.
    EXPECT_EQ(json["rounds"][0]["crash_ms"], 10565);
    EXPECT_EQ(json["rounds"][0]["initials"], "AB");
    EXPECT_EQ(json["end"], "normal");
    // A null in the JSON, not a missing key or an empty string.
    EXPECT_EQ(json["message"], nullptr);
    const auto& recording = json["recording"];
    EXPECT_EQ(recording["format"], 2);
    EXPECT_EQ(recording["clock"], "10:00:00.00");
    EXPECT_EQ(recording["count_us"], 1000);
    EXPECT_EQ(recording["end_ms"], 40000);
    EXPECT_EQ(recording["canonical"], summarize_recording(read_or_fail(kGame)).canonical);
    // Its canonical text verifies to the same document.
    const Ran again = verify({}, recording["canonical"].get<std::string>());
    // The document holds the canonical text itself, so equal output also shows that making it
    // canonical again changes nothing.
    EXPECT_EQ(again.out, ran.out);
}

TEST(VerifyProgram, RefusesWithStatus2AndOnePlainLine) {
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> args;
        std::string message;
    };
    // Parse errors name the source, line and column, counted from 1. In the torn line, `2000 \"1\"
    // ` fills columns 1 to 9, so `Ent` is at 3:10. For the unknown format, column 33 is where the
    // value 9 stands, not its option. Control bytes come back escaped, as \\x1B, so the message
    // stays one printable line.
    const Case cases[] = {
        {"empty", "", {}, std::string("warptrail-verify: ") + kNotARecording + "\n"},
        {"a plain script", "1000 Enter\n", {}, std::string("warptrail-verify: ") + kNotARecording + "\n"},
        {"binary junk",
         std::string("\x7f"
                     "ELF\x01\x1b[2J\0",
                     9),
         {},
         std::string("warptrail-verify: ") + kNotARecording + "\n"},
        {"a torn last line",
         kHeader + "1000 Enter\n2000 \"1\" Ent",
         {},
         "warptrail-verify: <stdin>:3:10: unknown key name 'Ent'\n"},
        {"a junk header",
         "# warptrail recording: --format 2 --colour red\n1000 Enter\n",
         {},
         "warptrail-verify: <stdin>:1:35: unknown option '--colour' in a recording's first line\n"},
        {"control bytes in a key",
         kHeader + "1000 \x1b[31m\n",
         {},
         "warptrail-verify: <stdin>:2:6: unknown key name '\\x1B[31m'\n"},
        {"an unknown format",
         "# warptrail recording: --format 9\n1000 Enter\n",
         {},
         "warptrail-verify: <stdin>:1:33: the recording is in format 9, which this program does not know (it "
         "reads formats 1 and 2)\n"},
        {"too long",
         kHeader + "1000 Enter\n# warptrail end: 10800000.5 quit\n",
         {},
         "warptrail-verify: the recording lasts 10800000.5 ms, more than the 180 minutes replayed\n"},
        {"too long for the limit given",
         kGame,
         {"--max-minutes", "0"},
         "warptrail-verify: option --max-minutes needs a whole number from 1 to 1440 (try 'warptrail-verify "
         "--help')\n"},
        {"a file that is not there",
         "",
         {"/nonexistent/game.rec"},
         "warptrail-verify: cannot read the recording '/nonexistent/game.rec': no such file or directory\n"},
    };
    for (const Case& c : cases) {
        const Ran ran = verify(c.args, c.input);
        // A wrong option and an unreadable file end with the same status as a refused recording;
        // only the message tells them apart.
        EXPECT_EQ(ran.status, kVerifyRefused) << c.name;
        EXPECT_EQ(ran.err, c.message) << c.name;
        EXPECT_EQ(ran.out, "") << c.name;
    }
}

TEST(VerifyProgram, AFormat1RecordingPlaysByItsOwnRules) {
    // Format 2 holds "GAME OVER" up for 330 counts more, so its score screen still throws away a key that
    // format 1 already keeps as the first initial.
    const std::string keys =
        "1000 Enter\n2000 \"1\" Enter\n3000 \"1\" Enter\n4000 \"0\" Enter\n8000 Right\n19300 \"A\"\n"
        "33000 \"B\" Enter\n";
    // Without --format the header means format 1, so the same keys are played under both sets of
    // rules. At 1000 us a count, the 330 extra counts are 330 ms, and the \"A\" at 19300 ms falls
    // where that decides whether it is kept.
    const Ran old = verify({}, "# warptrail recording: --clock 10:00:00.00\n" + keys);
    const Ran current = verify({}, kHeader + keys);
    ASSERT_EQ(old.status, 0) << old.err;
    ASSERT_EQ(current.status, 0) << current.err;
    EXPECT_EQ(nlohmann::json::parse(old.out)["rounds"][0]["initials"], "AB");
    EXPECT_EQ(nlohmann::json::parse(current.out)["rounds"][0]["initials"], "B");
    EXPECT_EQ(nlohmann::json::parse(old.out)["recording"]["format"], 1);
}

TEST(VerifyProgram, GifIsTheAnimationOfTheBestRoundsEnd) {
    const ScratchDir dir("verify_gif");
    // With --gif, standard output carries the bytes of the picture instead of the JSON document.
    const Ran ran = verify({"--gif"}, kGame);
    ASSERT_EQ(ran.status, 0) << ran.err;
    ASSERT_GT(ran.out.size(), 1000u);
    EXPECT_TRUE(ran.out.starts_with("GIF89a"));
    EXPECT_EQ(ran.out.back(), '\x3B');  // the GIF trailer: the file is whole
    // The program's animation of the whole run holds more: the score screen and what follows the crash.
    const std::string script = dir.file("game.rec");
    const std::string gif = dir.file("game.gif");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the child opens it.
    std::ofstream(script, std::ios::binary) << kGame;
    const Ran program = run(program_path(), {"--headless", "--script", script, "--animation", gif});
    ASSERT_EQ(program.status, 0) << program.err;
    std::ifstream in(gif, std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_LT(ran.out.size(), whole.size());
}

// A PNG's pixels as RGB, decoded by libpng; empty when it is not one.
struct Decoded {
    // Both stay 0 when decoding fails, so the size checks in the test catch a bad picture before
    // any pixel is read.
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};
// Uses libpng's simplified interface in its two steps: begin reads the header, then finish writes
// the pixels into a buffer sized from it.
Decoded decode_png(const std::string& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Decoded decoded;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return decoded;
    // Has to be set between the two steps, because PNG_IMAGE_SIZE and the final read both depend
    // on it. RGB makes 3 bytes a pixel, whatever the file itself stores.
    image.format = PNG_FORMAT_RGB;
    decoded.rgb.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed without gaps, which the index arithmetic in the test
    // relies on. A failure returns a fresh value, as `decoded.rgb` has already been resized.
    if (!png_image_finish_read(&image, nullptr, decoded.rgb.data(), 0, nullptr)) return {};
    decoded.width = image.width;
    decoded.height = image.height;
    return decoded;
}

// The still is the screen 3 s after the last round's crash, as the headless program's --screenshot shows it
// with --stop-at there, each pixel a 2x2 block: a small palette PNG. Without a crashed round: the run's end.
TEST(VerifyProgram, PngIsTheStillOfTheLastRoundsEnd) {
    const ScratchDir dir("verify_png");
    const std::string script = dir.file("game.rec");
    std::ofstream(script, std::ios::binary) << kGame;
    const auto json = nlohmann::json::parse(verify({}, kGame).out);
    // The crash time is taken from the verifier's own results: 10565 ms here, so the game program
    // is told to stop at 13565.
    const std::int64_t crash_ms = json["rounds"].back()["crash_ms"].get<std::int64_t>();
    const struct {
        std::string recording;
        std::string stop_at_ms;
    } cases[] = {{kGame, std::to_string(crash_ms + 3000)}};
    for (const auto& each : cases) {
        const Ran ran = verify({"--png"}, each.recording);
        ASSERT_EQ(ran.status, 0) << ran.err;
        ASSERT_TRUE(ran.out.starts_with("\x89PNG\r\n\x1a\n"));
        // The 8-byte signature, the 8 bytes of chunk length and type, and 4 bytes each for width
        // and height come first, so bytes 24 and 25 are the bit depth and the colour type.
        EXPECT_EQ(ran.out.substr(24, 2), std::string("\x04\x03", 2)) << "4 bits a pixel, a palette";
        EXPECT_LT(ran.out.size(), 4096u);
        const std::string shot = dir.file("shot.png");
        const Ran program = run(program_path(), {"--headless", "--script", script, "--stop-at",
                                                 each.stop_at_ms, "--screenshot", shot});
        ASSERT_EQ(program.status, 0) << program.err;
        std::ifstream in(shot, std::ios::binary);
        const Decoded screen = decode_png(std::string(std::istreambuf_iterator<char>(in), {}));
        const Decoded still = decode_png(ran.out);
        ASSERT_EQ(still.width, 640u);
        ASSERT_EQ(still.height, 400u);
        ASSERT_EQ(screen.width, 320u);
        // Counts colour values, not pixels, that differ from the screen. Halving both coordinates
        // finds the source pixel: (639, 399) in the still comes from (319, 199) on the screen.
        int differ = 0;
        for (std::uint32_t y = 0; y < still.height; ++y)
            for (std::uint32_t x = 0; x < still.width; ++x)
                for (int c = 0; c < 3; ++c)
                    differ += still.rgb[(y * still.width + x) * 3 + c] !=
                              screen.rgb[((y / 2) * screen.width + x / 2) * 3 + c];
        EXPECT_EQ(differ, 0);
    }
    std::string error;
    EXPECT_FALSE(parse_verify_options({"--gif", "--png"}, error));
    EXPECT_EQ(error, "--gif and --png cannot both be given");
}

TEST(VerifyPicture, TheStillsMomentIsTheLastCrashAndThreeSeconds) {
    RunResults results;
    EXPECT_EQ(still_moment_ns(results, 50'000'000'000), 50'000'000'000) << "no round: the run's end";
    const auto round = [](std::int64_t start_ms, std::optional<std::int64_t> crash_ms) {
        RoundResult result;
        result.start_ms = start_ms;
        result.crash_ms = crash_ms;
        return result;
    };
    results.rounds.push_back(round(1000, 9000));
    results.rounds.push_back(round(12000, 20000));
    results.rounds.push_back(round(25000, std::nullopt));  // cut by the run's end
    // The third round has no crash and is passed over; the second crashed at 20000 ms, and 3 s
    // more gives 23000.
    EXPECT_EQ(still_moment_ns(results, 50'000'000'000), 23'000'000'000) << "the last crashed round's";
    // 23000 ms would lie after this end at 21000, so the end is used instead.
    EXPECT_EQ(still_moment_ns(results, 21'000'000'000), 21'000'000'000) << "no later than the run's end";
}

// The window runs from the best round's start, or from 3 minutes before its crash if that is
// later, to 3 s after the crash. For the hour's round, 3,601,000 - 180,000 = 3,421,000 ms and
// 3,601,000 + 3000 = 3,604,000. Without a crash it counts back from the run's end, 10,800,000 -
// 180,000 = 10,620,000, and has no upper bound.
TEST(VerifyPicture, TheBestRoundsLastMinutesWhateverTheGamesLength) {
    constexpr std::int64_t kMs = 1'000'000;
    const auto round = [](std::int64_t start_ms, std::optional<std::int64_t> crash_ms, float score) {
        RoundResult r;
        r.start_ms = start_ms;
        r.crash_ms = crash_ms;
        r.score = score;
        return r;
    };
    struct Case {
        const char* what;
        std::vector<RoundResult> rounds;
        std::int64_t end_ns;
        PictureWindow window;
    };
    const Case cases[] = {
        {"a short round whole, and its crash",
         {round(2000, 12000, 140)},
         40'000 * kMs,
         {2000 * kMs, 15000 * kMs}},
        {"the best of three, the first of equals",
         {round(0, 1000, 5), round(2000, 9000, 80), round(10000, 20000, 80)},
         30'000 * kMs,
         {2000 * kMs, 12000 * kMs}},
        {"a round of an hour: its last three minutes",
         {round(1000, 3'601'000, 9000)},
         3'700'000 * kMs,
         {3'421'000 * kMs, 3'604'000 * kMs}},
        {"no crash in three hours: the run's last three minutes",
         {round(1000, std::nullopt, 9000)},
         10'800'000 * kMs,
         {10'620'000 * kMs, std::nullopt}},
    };
    for (const Case& each : cases) {
        RunResults results;
        results.rounds = each.rounds;
        const PictureWindow window = picture_window(results, each.end_ns);
        EXPECT_EQ(window.from_ns, each.window.from_ns) << each.what;
        EXPECT_EQ(window.until_ns, each.window.until_ns) << each.what;
    }
}

TEST(VerifyProgram, ReadsAFileAndWritesNone) {
    const ScratchDir dir("verify_file");
    const std::string path = dir.file("game.rec");
    std::ofstream(path, std::ios::binary) << kGame;
    const Ran from_file = verify({path});
    const Ran from_stdin = verify({"-"}, kGame);
    ASSERT_EQ(from_file.status, 0) << from_file.err;
    EXPECT_EQ(from_file.out, from_stdin.out);
    // Standard output redirected to a file cannot grow under its file size limit: the results are not
    // written, and it says so.
    const std::string out = dir.file("out.json");
    // Goes through a shell so that standard output is a regular file, since `run` only offers
    // pipes. The message on standard error is thrown away; the test goes by the status.
    const std::string command =
        std::string(WARPTRAIL_VERIFY_BINARY) + " " + path + " >" + out + " 2>/dev/null";
    const int status = std::system(command.c_str());
    // system returns a wait status, which has to be decoded first. The 3 for a failed write
    // differs from the status of a refused recording.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    std::ifstream in(out, std::ios::binary);
    EXPECT_EQ(in.peek(), std::ifstream::traits_type::eof());
}

// --results of the program itself: the same rounds the verifier finds, headless and in a window replaying the
// recording in real time (the results follow the ideal schedule, not the wall clock).
TEST(ResultsOption, TheProgramWritesTheRoundsTheVerifierFinds) {
    const ScratchDir dir("results_option");
    const std::string script = dir.file("game.rec");
    std::ofstream(script, std::ios::binary) << kGame;
    auto document = nlohmann::json::parse(verify({}, kGame).out);
    // The game program's results have no such member; everything else in the two documents has to
    // match.
    document.erase("recording");

    const Ran to_stdout = run(program_path(), {"--headless", "--script", script, "--results", "-"});
    ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;
    EXPECT_EQ(nlohmann::json::parse(to_stdout.out), document);

    const std::string headless = dir.file("headless.json");
    ASSERT_EQ(run(program_path(), {"--headless", "--script", script, "--results", headless}).status, 0);
    std::ifstream in(headless, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Compared as bytes, where the check above compares parsed values: the file and standard
    // output get the same text.
    EXPECT_EQ(written, to_stdout.out);

#ifdef WARPTRAIL_HAVE_SDL
    const std::string window = dir.file("window.json");
    // The dummy drivers let SDL run without a display or sound device, and speed 16 shortens the
    // wait for a replay that follows real time.
    const Ran replayed =
        run(program_path(), {"--window", "--replay", script, "--speed", "16", "--mute", "--results", window},
            "", {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
    ASSERT_EQ(replayed.status, 0) << replayed.err;
    std::ifstream window_in(window, std::ios::binary);
    const std::string from_window((std::istreambuf_iterator<char>(window_in)),
                                  std::istreambuf_iterator<char>());
    EXPECT_EQ(from_window, written);
#endif
}

TEST(ResultsOption, StandardOutputOnlyHeadless) {
    // The window is asked for explicitly, so the refusal does not depend on which mode is the
    // default.
    const Ran ran = run(program_path(), {"--window", "--results", "-"}, "", {"SDL_VIDEODRIVER=dummy"});
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(
        ran.err,
        "warptrail: --results - (standard output) works only with --headless\nTry 'warptrail --help'.\n");
}

// The address space is limited before anything is read: a limit too small for the program is its fault (a
// signal or an error status), never a verdict on the recording. The sanitizers' runtime needs the space, so
// that build sets no limit.
#if !defined(__SANITIZE_ADDRESS__)
TEST(VerifyProgram, TooLittleMemoryIsAFaultNotAVerdict) {
    // Six megabytes of keys do not fit in 16 MB of address space beside the program, read and parsed.
    std::string keys = kHeader;
    // 400,000 lines of up to 15 bytes each. The last key is at 400000.5 ms, just before the end
    // line, and the whole lasts under 7 minutes, so the default limit of 180 minutes gives no
    // reason to refuse it.
    for (int ms = 1; ms <= 400'000; ++ms) keys += std::to_string(ms) + ".5 Enter\n";
    const Ran ran = verify({"--memory-mb", "16"}, keys + "# warptrail end: 400001 quit\n");
    // How the program fails may vary, so only success and the refusal status are ruled out.
    EXPECT_NE(ran.status, 0) << ran.out;
    EXPECT_NE(ran.status, kVerifyRefused) << ran.err;
    EXPECT_EQ(ran.out, "");
}
#endif

TEST(VerifyProgram, Help) {
    const Ran ran = verify({"--help"});
    EXPECT_EQ(ran.status, 0);
    // Compared with the function's own text, so changing the wording of the help needs no change
    // here.
    EXPECT_EQ(ran.out, verify_usage());
}

}  // namespace
}  // namespace warptrail
