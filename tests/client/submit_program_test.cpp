// SPDX-License-Identifier: MIT
// warptrail --submit against the real warptrail-server on a loopback port (a real SQLite file, the real
// verifier; a stub verifier that holds its replays only to fill the queue): every answer a player can get,
// its one line and the exit status, and the claim token kept. HOME and the XDG folders are the test's own.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <regex>

#include "server/http/server_process.h"
#include "support/loopback.h"
#include "support/program.h"
#include "support/scratch_dir.h"

namespace warptrail {
namespace {

using server::another_play;
using server::read_file;
using server::recording;
using server::ServerProcess;

// Runs the warptrail program as a child process against a server started for the test, then
// compares its exit status and output with what a player should see. A test calls start() for the
// server, file() for a recording, warptrail() for the run and check() for the comparison. The
// scratch folder holds the database, the recordings, the captured output and the config folders,
// so a claim token kept by one run is found by the next one unless that run names another config
// folder. In these tests, status 0 means the game was taken, 2 that the program turned down its
// own arguments or input, and 4 that the board refused the game or could not be reached.
struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

class SubmitProgram : public ::testing::Test {
  protected:
    std::unique_ptr<ServerProcess> start(std::vector<std::string> arguments = {}) {
        arguments.insert(arguments.end(), {"--db", scratch.file("scores.db"), "--data", scratch.string()});
        auto server = std::make_unique<ServerProcess>(scratch, arguments);
        EXPECT_NE(server->port(), 0) << server->log();
        return server;
    }
    static std::string url(const ServerProcess& server) {
        return "http://127.0.0.1:" + std::to_string(server.port());
    }

    // A file of the test's folder holding `text`.
    std::string file(const std::string& name, const std::string& text) {
        const std::string path = scratch.file(name);
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the path is handed to a program.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // The program with `arguments`, its home and XDG folders under home/ (or `config` for another player's).
    Ran warptrail(std::vector<std::string> arguments, const std::string& config = "config") {
        std::vector<std::string> all{program_path()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        // argv only points into the strings of all, which therefore must not change or go away
        // before the spawn; the null entry ends the list.
        std::vector<char*> argv;
        for (std::string& each : all) argv.push_back(each.data());
        argv.push_back(nullptr);
        // This list replaces the environment rather than adding to it, so nothing set for the
        // person running the tests reaches the program. Only the config folder varies between
        // players; home and data stay the same.
        std::vector<std::string> environment{"HOME=" + scratch.file("home"),
                                             "XDG_CONFIG_HOME=" + scratch.file(config),
                                             "XDG_DATA_HOME=" + scratch.file("data"), "PATH=/usr/bin:/bin"};
        std::vector<char*> envp;
        for (std::string& each : environment) envp.push_back(each.data());
        envp.push_back(nullptr);
        const std::string out = scratch.file("warptrail.out");
        const std::string err = scratch.file("warptrail.err");
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        // Output goes to files rather than pipes, so the child cannot block on a full pipe while
        // waitpid waits for it. O_TRUNC drops the previous run's text.
        posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        Ran run;
        if (posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data()) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            // A child ended by a signal gives -1, as does one that never started, and no test
            // expects that status.
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&files);
        run.out = read_file(out);
        run.err = read_file(err);
        return run;
    }

    std::string names_file(const std::string& config = "config") const {
        return scratch.file(config + "/warptrail/names");
    }

    // GoogleTest builds a new fixture for each test, so no database, names file or token carries
    // over from one test to another.
    ScratchDir scratch{"submit"};
};

// What one run must show: its status, and a text in its standard output or error (empty: none asked).
struct Expect {
    int status;
    std::string out;
    std::string err;
};

// Texts are matched as substrings, so an expectation may stop before a part that varies. The
// checks are EXPECTs, so a wrong status does not hide a wrong message.
void check(const Ran& run, const Expect& expect, const std::string& what) {
    EXPECT_EQ(run.status, expect.status) << what << "\n" << run.out << run.err;
    if (!expect.out.empty()) {
        EXPECT_NE(run.out.find(expect.out), std::string::npos) << what << "\n" << run.out;
    }
    if (!expect.err.empty()) {
        EXPECT_NE(run.err.find(expect.err), std::string::npos) << what << "\n" << run.err;
    }
}

TEST_F(SubmitProgram, ANameClaimedIsKeptAndRefusedToAnotherPlayer) {
    const auto server = start();
    const std::string first = file("first.rec", recording());
    // A different game from the first, scoring 149 points where that one scores 140, so the board
    // ends up ranking two entries.
    const std::string second = file("second.rec", another_play(recording()));
    const std::string board = url(*server);

    check(warptrail({"--submit", board, "--replay", first, "--name", "Zoë"}),
          {0,
           "verified: 140 points · place 1 of 1 today, 1 of 1 this week, 1 of 1 of all time · the board: " +
               board + "/?period=day",
           "sending the game to " + board},
          "the first game under a name");
    const std::string names = read_file(names_file());
    std::smatch token;
    // The board's origin, the name as the board compares it, the token.
    ASSERT_TRUE(std::regex_search(names, token, std::regex("\n" + board + " zoë ([A-Za-z0-9_-]{43})\n")))
        << names;
    struct stat st {};
    ASSERT_EQ(::stat(names_file().c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: the file and its folder must
    // be open to their owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(scratch.file("config/warptrail").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The same name in other letters is the same name: the kept token goes with it.
    const Ran again = warptrail({"--submit", board + "/", "--script", second, "--name", "ZOË"});
    check(again, {0, "verified: 149 points · place 1 of 2 today", ""}, "the token kept");
    // Another player (another config folder) is refused, told why and what to do.
    const Ran other = warptrail({"--submit", board, "--replay", second, "--name", "zoe\u0308"}, "other");
    check(other,
          {4, "",
           "warptrail: the board refused the game: that name is taken: send your claim token, or choose "
           "another "
           "name (choose another name with --name, or add the name's claim token to '" +
               names_file("other") + "')"},
          "another player's post under the name");
    EXPECT_NE(other.err.find("the recording is kept in '" + second + "'"), std::string::npos) << other.err;
    // The token is never shown.
    for (const Ran* run : {&again, &other}) {
        // token refers to characters inside names, so that string has to stay alive and unchanged
        // up to here.
        EXPECT_EQ(run->out.find(token[1].str()), std::string::npos);
        EXPECT_EQ(run->err.find(token[1].str()), std::string::npos);
    }
    // Comparing the whole file shows that the second post added no duplicate entry and that the
    // other player's run left this one alone.
    EXPECT_EQ(read_file(names_file()), names);
}

TEST_F(SubmitProgram, EveryRefusalIsOneLineAndStatusFour) {
    // The rate is set high so that the cases posted one after another from this address are not
    // turned away for their number.
    const auto server = start({"--submit-rate", "600"});
    const std::string board = url(*server);
    // A recording the program reads (comment lines are allowed) but over the board's 1 MiB.
    const std::string game = recording();
    const std::size_t header_end = game.find('\n') + 1;
    std::string filler;
    // Each filler line is 2 + 61 + 1 = 64 bytes, so 18,000 of them make 1,152,000 bytes, past the
    // 1,048,576 of 1 MiB. They go in after the header, which has to remain the first line.
    for (int n = 0; n < 18'000; ++n) filler += "# " + std::string(61, 'x') + "\n";
    const std::string large = game.substr(0, header_end) + filler + game.substr(header_end);
    // A port nothing listens on.
    const std::string closed = "http://127.0.0.1:" + std::to_string(warptrail::testing::free_loopback_port());
    const std::string tls = "https://127.0.0.1:" + std::to_string(server->port());

    struct Case {
        const char* what;
        std::string board;
        std::string recording;
        std::vector<std::string> more;
        Expect expect;
    };
    // The name cases sit right at the rules: two zero-width spaces are characters that show
    // nothing, and "abcdefghijklm" has 13 letters, one more than allowed.
    const Case cases[] = {
        {"no round crashed",
         board,
         "# warptrail recording: --format 2 --clock 10:00:00.00 --count-us 1000\n500 Space\n# warptrail end: "
         "3000 "
         "quit\n",
         {},
         {4, "", "warptrail: the board refused the game: no round of the game ended in a crash\n"}},
        {"a body over the board's limit",
         board,
         large,
         {},
         {4, "", "warptrail: the board refused the game as too large: the recording is larger than 1 MiB\n"}},
        // TLS to a board that speaks plain HTTP: the handshake fails, told in libcurl's words.
        {"no TLS there",
         tls,
         recording(),
         {},
         {4, "", "warptrail: cannot reach the board at " + tls + ": OpenSSL"}},
        {"no connection",
         closed,
         recording(),
         {},
         {4, "", "warptrail: cannot reach the board at " + closed + ": "}},
        {"a plain script", board, "500 Space\n", {}, {2, "", "is a plain script, not a recording"}},
        {"a name the board would refuse",
         board,
         recording(),
         {"--name", "\u200b\u200b"},
         {2, "", "the name shows nothing"}},
        {"a name too long",
         board,
         recording(),
         {"--name", "abcdefghijklm"},
         {2, "", "the name is longer than 12 characters"}},
        {"options that play",
         board,
         recording(),
         {"--mute"},
         {2, "", "option --mute does not go with --submit and a recording"}},
    };
    for (const Case& each : cases) {
        // Every case reuses the same file name; opening it for writing empties it, so only the
        // current recording is read.
        const std::string path = file("game.rec", each.recording);
        std::vector<std::string> arguments{"--submit", each.board, "--replay", path};
        arguments.insert(arguments.end(), each.more.begin(), each.more.end());
        const Ran run = warptrail(arguments);
        check(run, each.expect, each.what);
        // Only a game that was meant for the board gets the advice on sending it again; a status 2
        // run has to be corrected first.
        if (each.expect.status == 4) {
            EXPECT_NE(run.err.find("the recording is kept in '" + path +
                                   "': send it again with warptrail --submit " + each.board + " --replay '" +
                                   path + "'"),
                      std::string::npos)
                << run.err;
        }
        EXPECT_EQ(read_file(path), each.recording) << each.what;  // the game stays as it was
    }
}

TEST_F(SubmitProgram, OverTheRateTellsWhenToTryAgain) {
    const auto server = start({"--submit-rate", "1"});
    const std::string board = url(*server);
    check(warptrail({"--submit", board, "--replay", file("first.rec", recording())}),
          {0, "verified: 140", ""}, "the first");
    check(warptrail({"--submit", board, "--replay", file("second.rec", another_play(recording()))}),
          {4, "",
           "warptrail: the board takes no more games from this address now: too many submissions from this "
           "address; "
           "try again later; try again in "},
          "one over the rate");
    // The number of seconds varies, so check() above stops at "try again in " and this further run
    // matches the digits with a pattern.
    const Ran limited = warptrail({"--submit", board, "--replay", scratch.file("second.rec")});
    EXPECT_TRUE(std::regex_search(limited.err, std::regex("try again in [0-9]+ s\n"))) << limited.err;
}

// The queue full: one replay held running, one waiting, by a stub verifier that holds a recording naming
// "hold" until the test lets it go (the real verifier cannot be held).
TEST_F(SubmitProgram, AFullQueueTellsWhenToTryAgain) {
    const std::string release = scratch.file("release");
    const std::string stub = scratch.file("holding-verify");
    // The stub loops while its input contains "hold" and the release file does not exist, then
    // runs the shared stub answer, which is appended to the script.
    std::ofstream(stub) << "#!/usr/bin/python3\nimport json, os, sys, time, zlib\ntext = sys.stdin.read()\n"
                        << "while 'hold' in text and not os.path.exists('" << release << "'):\n"
                        << "    time.sleep(0.01)\n"
                        << server::kStubAnswer;
    std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
    // With one worker and one queue place, two held games fill the server and a third has nowhere
    // to go.
    const auto server = start({"--verifier", stub, "--workers", "1", "--queue", "1", "--submit-rate", "600"});
    const auto post = [&](const char* body) {
        // A held post does not return until its replay is released, so each one runs on its own
        // thread, with a read timeout long enough to outlast the hold.
        return std::async(std::launch::async, [&server, body] {
            httplib::Client http = server->client();
            http.set_read_timeout(60);
            return http.Post("/api/games", body, "text/plain");
        });
    };
    const auto wait_for = [&](const std::string& line) {
        httplib::Client http = server->client();
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < give_up) {
            const auto answer = http.Get("/metrics");
            // The newlines on both sides make the whole line match: "warptrail_jobs_running 1"
            // must not be found in a line ending in 10. A failed request is simply tried again
            // until the deadline.
            if (answer && answer->body.find("\n" + line + "\n") != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    auto running = post("hold 1");
    // The first game must have left the queue for the worker before the second is posted;
    // otherwise the second could find the only place taken and be refused itself.
    ASSERT_TRUE(wait_for("warptrail_jobs_running 1"));
    auto waiting = post("hold 2");
    ASSERT_TRUE(wait_for("warptrail_queue_length 1"));
    check(warptrail({"--submit", url(*server), "--replay", file("game.rec", recording())}),
          {4, "",
           "warptrail: the board cannot take the game now: the verification queue is full; try again later; "
           "try "
           "again in 5 s\n"},
          "the queue full");
    // Creating the file ends the wait in both stubs, and the two get() calls then let the posts
    // finish while the server is still up.
    std::ofstream(release) << "go\n";
    running.get();
    waiting.get();
}

}  // namespace
}  // namespace warptrail
