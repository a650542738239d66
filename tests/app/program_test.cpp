// SPDX-License-Identifier: MIT
// The program as a user runs it: exit statuses, messages on stderr, the files it leaves, signals and limits.
#include "tests/support/program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace warptrail {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    // No program can end with -1, so an outcome handed back before a run took place matches none
    // of the expected statuses.
    int status = -1;  // as a shell shows it: the exit status, or 128 + the signal that ended the program
    std::string err;
};

// What may differ from a plain run. A default Launch sets no limit and no variables, calls nothing
// back and drops stdout.
struct Launch {
    // Left empty, the program keeps the limit it inherits from the test process.
    std::optional<rlim_t> file_size_limit_bytes;
    std::function<void(pid_t)> while_running;  // called once the program runs, before its stderr is read
    // The file must exist already: it is opened without O_CREAT. Tests that read it back write an
    // empty one first.
    std::string stdout_path = "/dev/null";     // standard input is /dev/null
    std::vector<std::string> environment;      // NAME=VALUE set for the program
};

// Runs the program with these arguments, stdout to /dev/null, and collects its stderr and status.
Outcome run_program(const std::vector<std::string>& args, const Launch& launch = {}) {
    // Both ends are close-on-exec, so neither this program nor one started from while_running
    // inherits them by accident. The copy that dup2 puts on descriptor 2 loses the flag and
    // survives execv.
    int err_pipe[2];
    // Gives the default outcome, status -1 and no text, so the caller's status check fails.
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(err_pipe[1], 2);
        const int out = ::open(launch.stdout_path.c_str(), O_WRONLY);
        ::dup2(out, 1);
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        // From here to execv all changes are to the forked child, so the test process and later
        // runs keep their own settings.
        keep_out_of_home();
        // putenv keeps the pointer, not a copy. The strings belong to launch, which lives on in
        // the child until execv copies the environment. For a name that is already set, this later
        // setting wins.
        for (const std::string& setting : launch.environment) ::putenv(const_cast<char*>(setting.c_str()));
        if (launch.file_size_limit_bytes) {
            // Soft and hard limit are the same, so an unprivileged program cannot raise its own
            // limit again. The limit survives execv.
            const rlimit limit{*launch.file_size_limit_bytes, *launch.file_size_limit_bytes};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        // argv[0] is the program's own path, by convention; args therefore holds just what follows
        // it. execv does not change the strings, which is why casting const away is sound.
        std::vector<char*> argv{const_cast<char*>(program_path())};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        // execv finds the end of the list by this null. It returns only on failure, and then _exit
        // gives 127, as a shell does for a command it cannot find, without flushing buffers or
        // running exit handlers copied from the test process.
        argv.push_back(nullptr);
        ::execv(program_path(), argv.data());
        ::_exit(127);
    }
    ::close(err_pipe[1]);
    // The parent's write end is closed by now; were it open, the read loop below would never see
    // the end. Stderr is not drained during the callback, so a program that fills the pipe stalls
    // until the callback returns.
    if (launch.while_running) launch.while_running(pid);
    Outcome outcome;
    char chunk[4096];
    // Reads until the last write end closes, usually as the program ends. This comes before
    // waitpid: waiting first would hang both sides if the program had more to say than the pipe
    // holds.
    for (ssize_t n; (n = ::read(err_pipe[0], chunk, sizeof chunk)) > 0;) outcome.err.append(chunk, n);
    ::close(err_pipe[0]);
    // Until this call the ended child remains as a zombie, so its pid cannot pass to another
    // process while while_running sends signals to it.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An exit with 3 gives 3; death by SIGTERM, signal 15, gives 128 + 15 = 143.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

// A file that is missing reads as "", the same as an empty one. Where the difference matters, a
// test also checks the names in the directory.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces what the file held. The temporary stream closes at the end of the statement, so the
// content is in place before a program is started on it.
void write_file(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Lists every entry but "." and "..", hidden names and folders too, so a leftover temporary file
// shows up. The order of a directory is unspecified; sorting lets tests compare with a fixed list.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) found.push_back(entry.path().filename());
    std::sort(found.begin(), found.end());
    return found;
}

// Gives each test its own inputs and an out/ folder beside them. Inputs stay outside out/, so that
// what is found in there is what the program left, plus any old files a test put there on purpose.
class Program : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(dir_ / "out");
        // Through the title and the instructions question, then the run ends: the script is used up.
        write_file(dir_ / "short.txt", "500 Space\n1000 \"n\"\n");
    }
    // Used both for arguments and for expected messages: the program quotes a path as it was
    // given, so both must be spelled alike.
    std::string path(const std::string& name) const { return dir_.file(name); }

    ScratchDir dir_{"program_test"};
};

// A recording plays by the rules of the format its first line names: in the example game, 16 s in, the
// crash's "GAME OVER" is still up under the current rules, while under the first format's the score has
// long replaced it. A plain script plays by the current rules.
TEST_F(Program, ARecordingPlaysByTheRulesOfItsFormat) {
    struct Case {
        const char* name;
        const char* first_line;
        const char* shown;
    };
    // The format 1 line has no --format, and that absence is what selects the first rules. The
    // game after the line is the same in all three cases.
    const Case cases[] = {
        {"format 1", "# warptrail recording: --clock 12:00:00.00 --count-us 1000\n", "yer score be: 140"},
        {"format 2", "# warptrail recording: --format 2 --clock 12:00:00.00 --count-us 1000\n", "GAME OVER"},
        {"plain script", "", "GAME OVER"},
    };
    const std::string game = read_file(source_file("docs/examples/short-game.txt"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir_ / "game.txt", c.first_line + game);
        // --stop-at counts in milliseconds: 16000 is the 16 s at which the two sets of rules show
        // different screens.
        const Outcome run = run_program({"--headless", "--script", (dir_ / "game.txt").string(), "--stop-at",
                                         "16000", "--text", (dir_ / "out" / "end.txt").string()});
        // Stops the test here, because end.txt is shared by the cases: after a failed run the text
        // of the case before would be checked instead.
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string text = read_file(dir_ / "out" / "end.txt");
        EXPECT_NE(text.find(c.shown), std::string::npos) << text;
    }
}

// The replay of a recording ends as its recording did, its trace the live run's, and exits as the replay
// ended: a signal that stopped the recorded run is not one the replay got (before, 128 with no signal).
TEST_F(Program, TheReplayOfASignalledRecordingEndsWithSignalAndExits0) {
    for (const char* reason : {"signal", "quit"}) {
        SCOPED_TRACE(reason);
        // The end line carries the time and the reason the replay must take over. The one key at
        // 1000 is long past by then, so an end at 9000 cannot come from the script running out.
        write_file(dir_ / "game.txt",
                   std::string("# warptrail recording: --format 2 --clock 12:00:00.00 --count-us "
                               "1000\n1000 Enter\n# warptrail end: 9000 ") +
                       reason + "\n");
        const Outcome run = run_program({"--headless", "--script", (dir_ / "game.txt").string(), "--trace",
                                         (dir_ / "trace.txt").string()});
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string trace = read_file(dir_ / "trace.txt");
        // The script counts milliseconds and the trace nanoseconds: 9000 * 1,000,000 = 9000000000.
        // The newline in the pattern makes the reason the last word of its line.
        EXPECT_NE(trace.find(std::string("9000000000 end ") + reason + "\n"), std::string::npos) << trace;
    }
}

TEST_F(Program, AScriptThatCannotBeReadIsABadCommandLineWithTheReason) {
    struct Case {
        std::string script;
        std::string reason;
    };
    fs::create_directory(dir_ / "folder");
    // Three ways to fail: a path that is no file, one that does not exist, and one that opens but
    // cannot be read. /proc/self/mem is the last kind: a read at offset 0 meets an unmapped
    // address and gives an I/O error.
    for (const Case& c :
         {Case{path("folder"), "is a directory"}, Case{path("missing.txt"), "no such file or directory"},
          Case{"/proc/self/mem", "input/output error"}}) {
        const Outcome outcome = run_program({"--headless", "--script", c.script});
        EXPECT_EQ(outcome.status, 2) << c.script;
        // Compares all of stderr, so a second message or a usage text would fail too.
        EXPECT_EQ(outcome.err, "warptrail: cannot read the script '" + c.script + "': " + c.reason + "\n");
    }
}

TEST_F(Program, AHugeBadKeyNameIsQuotedOnlyInPart) {
    write_file(dir_ / "bad.txt", "100 Up\n200 " + std::string(10'000'000, 'Q') + "\n");
    const Outcome outcome = run_program({"--headless", "--script", path("bad.txt")});
    EXPECT_EQ(outcome.status, 2);
    // The bound covers the whole message, the script's path included, against a name of ten
    // million characters.
    EXPECT_LT(outcome.err.size(), 500u);
    EXPECT_NE(outcome.err.find(":2:5: unknown key name 'QQQQ"), std::string::npos) << outcome.err;
    // The cut is marked inside the quotes: dots first, then the closing quote.
    EXPECT_NE(outcome.err.find("QQQ...'"), std::string::npos) << outcome.err;
}

TEST_F(Program, OutputsThatCannotBeWrittenEndWithStatus3AndSayWhy) {
    struct Case {
        const char* name;
        std::vector<std::string> outputs;
        std::string message;
    };
    fs::create_directory(dir_ / "folder");
    // Nothing creates none/, so paths in it fail for want of a directory. /dev/full opens normally
    // and fails each write with "no space left", so its cases reach the writing itself. Two cases
    // add a screenshot that can be written, to show that one failed output does not cost the
    // other.
    const Case cases[] = {
        {"missing directory",
         {"--screenshot", path("none/shot.png")},
         "warptrail: cannot write the screenshot to '" + path("none/shot.png") + "': no such directory\n"},
        {"a directory",
         {"--text", path("folder")},
         "warptrail: cannot write the screen text to '" + path("folder") + "': is a directory\n"},
        {"a full disk",
         {"--trace", "/dev/full"},
         "warptrail: cannot write the trace to '/dev/full': disk full\n"},
        {"a full disk at the end",
         {"--pixels", "/dev/full", "--screenshot", path("out/shot.png")},
         "warptrail: cannot write the pixels to '/dev/full': disk full\n"},
        {"an animation in a missing directory",
         {"--animation", path("none/run.gif")},
         "warptrail: cannot write the animation to '" + path("none/run.gif") + "': no such directory\n"},
        {"an animation on a full disk",
         {"--animation", "/dev/full", "--screenshot", path("out/shot.png")},
         "warptrail: cannot write the animation to '/dev/full': disk full\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--headless", "--script", path("short.txt")};
        args.insert(args.end(), c.outputs.begin(), c.outputs.end());
        const Outcome outcome = run_program(args);
        EXPECT_EQ(outcome.status, 3) << c.name;
        EXPECT_EQ(outcome.err, c.message) << c.name;
    }
    // The outputs that could be written are there; nothing else is.
    EXPECT_EQ(names_in(dir_ / "out"), std::vector<std::string>{"shot.png"});
    // A temporary file made inside the folder, instead of beside it, would show here.
    EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));  // written through, never replaced
}

TEST_F(Program, AFileSizeLimitFailsTheOutputAndLeavesNoTemporaryFile) {
    struct Case {
        const char* option;
        const char* name;
        const char* what;
    };
    Launch launch;
    // Both outputs exceed 2048 bytes, so each must hit the limit; a smaller output would pass and
    // test nothing.
    launch.file_size_limit_bytes = 2048;  // the PGM is 64,014 bytes, the animation about 3 KB
    for (const Case& c :
         {Case{"--pixels", "pixels.pgm", "pixels"}, Case{"--animation", "run.gif", "animation"}}) {
        const Outcome outcome = run_program(
            {"--headless", "--script", path("short.txt"), c.option, path("out/" + std::string(c.name))},
            launch);
        // By default, writing past the limit kills a process with SIGXFSZ, which would show as 128
        // + the signal. Status 3 shows that the program outlives it and gets the write error to
        // report.
        EXPECT_EQ(outcome.status, 3) << c.option;
        EXPECT_EQ(outcome.err, "warptrail: cannot write the " + std::string(c.what) + " to '" +
                                   path("out/" + std::string(c.name)) + "': file too large\n");
        // The streamed part is evaluated only if the check fails, that is, when out/ has an entry,
        // so front() has something to return.
        EXPECT_TRUE(fs::is_empty(dir_ / "out")) << names_in(dir_ / "out").front();
    }
}

// What a failed start leaves: the files it would have written as they were, and no new one.
TEST_F(Program, AFailedStartMakesEmptiesOrReplacesNoFile) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> environment;
    };
    // Compared whole after each run, so an emptied file, a new first line or a key added at the
    // end would all show.
    const std::string old_recording = "# warptrail recording: --clock 12:00:00.00 --count-us 1000\n" +
                                      std::string(300, '#') + "\n500 Space\n";
    // Each case pairs a file that could be written with a reason not to start. The bogus SDL
    // driver rules out a window even on a machine with a display, and /dev/null as stdin and
    // stdout rules out a terminal. An unwritable output gives 3, a missing window or terminal 2.
    // The recording with an animation in none/ has both troubles and expects 3: outputs are
    // checked before the terminal.
    const Case cases[] = {
        {"a trace, and a screenshot into a missing directory",
         {"--headless", "--script", path("short.txt"), "--trace", path("out/old.tr"), "--screenshot",
          path("none/x.png")},
         3,
         {}},
        {"a trace, and screen text into a missing directory",
         {"--headless", "--script", path("short.txt"), "--trace", path("out/old.tr"), "--text",
          path("none/t.txt")},
         3,
         {}},
        {"a trace, and an animation into a missing directory",
         {"--headless", "--script", path("short.txt"), "--trace", path("out/old.tr"), "--animation",
          path("none/a.gif"), "--screenshot", path("out/new.png")},
         3,
         {}},
        {"a new trace, and a screenshot into a missing directory",
         {"--headless", "--script", path("short.txt"), "--trace", path("out/new.tr"), "--screenshot",
          path("none/x.png")},
         3,
         {}},
        {"a recording, and no window to be had",
         {"--window", "--record", path("out/old.rec"), "--trace", path("out/new.tr")},
         2,
         {"SDL_VIDEODRIVER=bogus"}},
        {"a new recording, and no window to be had",
         {"--window", "--record", path("out/new.rec"), "--animation", path("out/new.gif")},
         2,
         {"SDL_VIDEODRIVER=bogus"}},
        {"a recording, and an animation into a missing directory",
         {"--terminal", "--record", path("out/old.rec"), "--animation", path("none/a.gif")},
         3,
         {}},
        {"a recording, and no terminal to be had",
         {"--terminal", "--record", path("out/old.rec"), "--trace", path("out/old.tr")},
         2,
         {}},
    };
    for (const Case& c : cases) {
        // Written anew for each case, so damage done by one is not blamed on the next.
        write_file(dir_ / "out" / "old.tr", "an old trace\n");
        write_file(dir_ / "out" / "old.rec", old_recording);
        Launch launch;
        launch.environment = c.environment;
        const Outcome outcome = run_program(c.args, launch);
        EXPECT_EQ(outcome.status, c.status) << c.name << "\n" << outcome.err;
        EXPECT_EQ(read_file(dir_ / "out" / "old.tr"), "an old trace\n") << c.name;
        EXPECT_EQ(read_file(dir_ / "out" / "old.rec"), old_recording) << c.name;
        // The exact list rules out new.tr, new.rec, new.gif and new.png as well as temporary
        // files.
        EXPECT_EQ(names_in(dir_ / "out"), (std::vector<std::string>{"old.rec", "old.tr"})) << c.name;
    }
}

// Every output that cannot be written ends the program with status 3 and one wording, whichever it is.
TEST_F(Program, EveryOutputThatCannotBeWrittenIsStatus3InOneWording) {
    // Opening a FIFO to write waits for a reader, and there is none here. The recording must be
    // refused as no regular file instead of hanging.
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    write_file(path("keys.txt"), "1000 Enter\n");
    struct Case {
        std::vector<std::string> args;
        std::string message;
        // Cases that leave this out keep /dev/null; those that write to standard output name
        // /dev/full to make that fail.
        std::string stdout_path = "/dev/null";
    };
    const Case cases[] = {
        {{"--window", "--record", path("none/game.rec")},
         "warptrail: cannot write the recording to '" + path("none/game.rec") + "': no such directory\n"},
        {{"--terminal", "--record", path("pipe")},
         "warptrail: cannot write the recording to '" + path("pipe") + "': not a regular file\n"},
        {{"--window", "--record", path("out")},
         "warptrail: cannot write the recording to '" + path("out") + "': is a directory\n"},
        {{"--headless", "--script", path("keys.txt"), "--results", path("none/r.json")},
         "warptrail: cannot write the results to '" + path("none/r.json") + "': no such directory\n"},
        {{"--headless", "--script", path("keys.txt"), "--results", "-"},
         "warptrail: cannot write the results to standard output: disk full\n",
         "/dev/full"},
        {{"--help"}, "warptrail: cannot write the help to standard output: disk full\n", "/dev/full"},
        {{"--version"}, "warptrail: cannot write the version to standard output: disk full\n", "/dev/full"},
    };
    for (const Case& c : cases) {
        Launch launch;
        // No case can open a window, so a --window case that got that far would end with 2. Status
        // 3 shows that the recording's path was refused first.
        launch.environment = {"SDL_VIDEODRIVER=bogus"};
        launch.stdout_path = c.stdout_path;
        const Outcome outcome = run_program(c.args, launch);
        EXPECT_EQ(outcome.status, 3) << c.args.front();
        EXPECT_EQ(outcome.err, c.message);
    }
    // out/ was itself given as a recording, so this also shows that nothing was made inside it.
    EXPECT_TRUE(fs::is_empty(dir_ / "out"));
}

TEST_F(Program, AHeadlessRunWithoutAScriptSaysWhatItDoes) {
    const Outcome outcome = run_program({"--headless", "--text", path("out/title.txt")});
    EXPECT_EQ(outcome.status, 0);
    // This is a note and not an error: it is the whole of stderr, yet the status is 0 and the
    // screen text is written.
    EXPECT_EQ(
        outcome.err,
        "warptrail: --headless without --script types no keys: the run ends at the first wait for a key\n");
    EXPECT_NE(read_file(dir_ / "out" / "title.txt").find("hit any key"), std::string::npos);
}

// An animation larger than the output's buffer fails while the run goes: said at once, and status 3.
TEST_F(Program, AnAnimationWriteThatFailsDuringTheRunIsStatus3) {
    Launch launch;
    // 20 * 1024 = 20,480 bytes, well short of the whole animation, so the limit is met while
    // frames are still coming and not at the final flush.
    launch.file_size_limit_bytes = 20 * 1024;  // the animation of this game is about 150 KB
    const Outcome outcome = run_program({"--headless", "--script", source_file("docs/pictures/game.txt"),
                                         "--animation", path("out/game.gif")},
                                        launch);
    EXPECT_EQ(outcome.status, 3);
    EXPECT_EQ(outcome.err,
              "warptrail: cannot write the animation to '" + path("out/game.gif") + "': file too large\n");
    EXPECT_TRUE(fs::is_empty(dir_ / "out"));
}

// A script long enough that the run is still going when a test stops it.
std::string long_script() {
    std::string script;
    const char* keys[] = {"Up", "\"y\"", "Left", "\"3\"", "Enter", "Down", "\"1\"", "Right", "Enter"};
    for (int i = 0; i < 400'000; ++i) script += std::string("+50 ") + keys[i % 9] + "\n";
    return script;
}

// Calls stop(pid) once the trace has reached its file: the run is well under way.
std::function<void(pid_t)> once_tracing(const fs::path& trace, std::function<void(pid_t)> stop) {
    // Captures by value, because the returned function is called after the parameters of
    // once_tracing are gone.
    return [trace, stop](pid_t pid) {
        // After 60 s stop is called all the same, so a program that never writes its trace is
        // still stopped and the test fails instead of hanging.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // exists comes first because file_size throws for a missing file. The size must be above
        // 0, as a file that was merely created does not show that the run is going.
        while (!(fs::exists(trace) && fs::file_size(trace) > 0) &&
               std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        stop(pid);
    };
}

TEST_F(Program, AKilledRunLeavesNoTemporaryFileOfItsAnimation) {
    write_file(dir_ / "long.txt", long_script());
    const fs::path trace = dir_ / "out" / "trace.txt";
    Launch launch;
    // SIGKILL cannot be caught, so the program has no chance to tidy up. Whatever it had written
    // of the animation must not have a name in the directory at that moment.
    launch.while_running = once_tracing(trace, [](pid_t pid) { ::kill(pid, SIGKILL); });
    const Outcome outcome = run_program({"--headless", "--script", path("long.txt"), "--trace",
                                         trace.string(), "--animation", path("out/run.gif")},
                                        launch);
    EXPECT_EQ(outcome.status, 128 + SIGKILL);
    // The trace stays, being written under its own name as the run goes; run.gif must not exist,
    // not even in part.
    EXPECT_EQ(names_in(dir_ / "out"), std::vector<std::string>{"trace.txt"});
}

// A long run stopped by SIGINT or SIGTERM writes its outputs, then ends as killed by that signal.
class StopSignals : public Program, public ::testing::WithParamInterface<int> {};

TEST_P(StopSignals, EndTheRunWithItsOutputsAndTheSignalsStatus) {
    write_file(dir_ / "long.txt", long_script());
    const fs::path trace = dir_ / "out" / "trace.txt";
    Launch launch;
    // GetParam is static, so the lambda can call it without capturing the test.
    launch.while_running = once_tracing(trace, [](pid_t pid) { ::kill(pid, GetParam()); });
    const Outcome outcome =
        run_program({"--headless", "--script", path("long.txt"), "--trace", trace.string(), "--screenshot",
                     path("out/shot.png"), "--animation", path("out/run.gif")},
                    launch);
    // 128 + 2 = 130 for SIGINT, 128 + 15 = 143 for SIGTERM.
    EXPECT_EQ(outcome.status, 128 + GetParam());
    EXPECT_EQ(outcome.err, "");
    const std::string text = read_file(trace);
    // A failure prints just the end of a possibly huge trace. Taking the smaller of the size and
    // 200 keeps the subtraction from wrapping below zero when the trace is shorter than that.
    EXPECT_TRUE(text.ends_with(" end signal\n"))
        << text.substr(text.size() - std::min<std::size_t>(text.size(), 200));
    EXPECT_EQ(names_in(dir_ / "out"), (std::vector<std::string>{"run.gif", "shot.png", "trace.txt"}));
}

// A second program naming a file that a running one writes refuses at its start and leaves it alone.
TEST_F(Program, AFileAnotherProgramWritesIsRefusedAtTheStart) {
    write_file(dir_ / "long.txt", long_script());
    const fs::path trace = dir_ / "out" / "trace.txt";
    // Filled by reference from the callback, which runs inside the run_program call below, while
    // these locals are alive.
    std::vector<Outcome> seconds;
    Launch launch;
    // The other programs are started and waited for, one after another, while the first still
    // runs; the signal comes last. Sent earlier, it could let the first end and give up the file
    // before they try it.
    launch.while_running = once_tracing(trace, [&](pid_t first) {
        // Keeps the --window case from opening a real window should the file wrongly be accepted;
        // it would then end with 2, not 3.
        Launch bogus_window;
        bogus_window.environment = {"SDL_VIDEODRIVER=bogus"};
        for (const char* option : {"--trace", "--screenshot", "--animation"}) {
            seconds.push_back(
                run_program({"--headless", "--script", path("short.txt"), option, trace.string()}));
        }
        seconds.push_back(run_program({"--window", "--record", trace.string()}, bogus_window));
        ::kill(first, SIGTERM);
    });
    const Outcome first =
        run_program({"--headless", "--script", path("long.txt"), "--trace", trace.string()}, launch);
    EXPECT_EQ(first.status, 128 + SIGTERM);
    // Must hold before the loop, which pairs seconds[i] with whats[i]: three headless runs and
    // then the recording, in the order they were started.
    ASSERT_EQ(seconds.size(), 4u);
    const char* whats[] = {"trace", "screenshot", "animation", "recording"};
    for (std::size_t i = 0; i < seconds.size(); ++i) {
        EXPECT_EQ(seconds[i].status, 3) << whats[i];
        // Checks the start alone, since the process number that follows differs from run to run.
        EXPECT_TRUE(seconds[i].err.starts_with("warptrail: cannot write the " + std::string(whats[i]) +
                                               " to '" + trace.string() + "': another program (process "))
            << seconds[i].err;
    }
    // The first program's trace is its own, whole.
    const std::string text = read_file(trace);
    // A signal stops the first run, so an ending for a used-up script could only have come from
    // one of the others.
    EXPECT_EQ(text.find(" end script"), std::string::npos);
    EXPECT_TRUE(text.ends_with(" end signal\n"));
    EXPECT_EQ(names_in(dir_ / "out"), std::vector<std::string>{"trace.txt"});
}

// A script with an error never starts a run: --results - writes no document, and says why on stderr.
TEST_F(Program, ResultsToStandardOutputOfAScriptWithAnErrorSayWhyThereAreNone) {
    write_file(path("bad.txt"), "500 Space\n1000 Upp\n");
    const std::string out = path("out/results.json");
    // Made beforehand because run_program opens stdout without creating it. It also gives the last
    // check its meaning: the file was empty and must still be.
    write_file(out, "");
    Launch launch;
    launch.stdout_path = out;
    const Outcome outcome =
        run_program({"--headless", "--script", path("bad.txt"), "--results", "-"}, launch);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err,
              "warptrail: " + path("bad.txt") +
                  ":2:6: unknown key name 'Upp'\nwarptrail: no results written: the run did not start\n");
    EXPECT_EQ(read_file(out), "");
}

// "-" sends any one output of a headless run to standard output, byte for byte what its file gets.
TEST_F(Program, AnyOneOutputGoesToStandardOutputAsToItsFile) {
    for (const char* option : {"--trace", "--text", "--screenshot", "--pixels", "--animation", "--results"}) {
        // The option is part of both names, as in out/file--trace, so no option compares with
        // files left by another.
        const std::string file = path(std::string("out/file") + option);
        const std::string piped = path(std::string("out/stdout") + option);
        write_file(piped, "");
        // Both runs play the same script and differ just in where the output goes, so the
        // comparison also needs the program to give the same bytes each time.
        const std::vector<std::string> run{"--headless", "--script",
                                           source_file("docs/examples/short-game.txt")};
        std::vector<std::string> to_file = run;
        to_file.insert(to_file.end(), {option, file});
        std::vector<std::string> to_stdout = run;
        to_stdout.insert(to_stdout.end(), {option, "-"});
        Launch launch;
        launch.stdout_path = piped;
        EXPECT_EQ(run_program(to_file).status, 0) << option;
        const Outcome outcome = run_program(to_stdout, launch);
        EXPECT_EQ(outcome.status, 0) << option << outcome.err;
        const std::string expected = read_file(file);
        // Two empty files would be equal too; this makes sure there is something to compare.
        EXPECT_GT(expected.size(), 20u) << option;
        // Compares inside EXPECT_TRUE, so a mismatch prints the option and not the bytes of two
        // pictures.
        EXPECT_TRUE(read_file(piped) == expected) << option;
    }
}

// A stop asked for while an output waits for a FIFO's reader ends the program as killed by it, silently.
TEST_F(Program, AStopWhileWaitingForAFifosReaderIsTheSignalsStatus) {
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    Launch launch;
    launch.while_running = [](pid_t pid) {
        // A FIFO has no growing size to watch, as once_tracing does for a file, so a fixed pause
        // gives the program time to reach the open that waits for a reader.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(pid, SIGTERM);
    };
    const Outcome outcome =
        run_program({"--headless", "--script", path("short.txt"), "--trace", path("pipe")}, launch);
    // 128 + 15 = 143 and not 3: the interrupted wait counts as a stop, not as a trace that could
    // not be written.
    EXPECT_EQ(outcome.status, 128 + SIGTERM);
    EXPECT_EQ(outcome.err, "");
}

// The last argument names the cases, so they are reported as Interrupt and Terminate instead of 0
// and 1. A third signal needs a name of its own here: it would also become Terminate, and
// GoogleTest refuses duplicate names.
INSTANTIATE_TEST_SUITE_P(Signals, StopSignals, ::testing::Values(SIGINT, SIGTERM), [](const auto& case_info) {
    return case_info.param == SIGINT ? "Interrupt" : "Terminate";
});

}  // namespace
}  // namespace warptrail
