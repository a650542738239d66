// warptrail-server itself on a loopback port, as an operator runs it: a real SQLite file in a scratch folder,
// the real warptrail-verify (a stub verifier only for what the real one cannot be made to do: crash, be
// slow), real clients. Each test starts its own server on a free port.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "server/http/loopback.h"
#include "support/scratch_dir.h"

extern char** environ;

namespace warptrail::server {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A game recorded with the standard count: skill 3, a crash after 140 steps, a new best, initials typed.
std::string recording(const std::string& initials_keys = "\"abc\"", const std::string& header_options = "",
                      const std::string& end = "# warptrail end: 90000 normal\n") {
    return "# warptrail recording: --format 2 --clock 10:00:00.00 --count-us 1000" + header_options +
           "\n500 Space\n1000 \"3\" Enter\n1500 \"8\" Enter\n2000 \"1\" Enter\n4000 Right\n5500 Down\n7000 "
           "Left\n"
           "60000 " +
           initials_keys + " Enter\n80000 \"n\"\n" + end;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The program, started with its arguments; stopped with SIGTERM at the end of the test unless stopped before.
class ServerProcess final {
  public:
    ServerProcess(const ScratchDir& scratch, std::vector<std::string> arguments)
        : log_(scratch.file("server.log")) {
        const std::string out = scratch.file("server.out");
        std::vector<std::string> all = {WARPTRAIL_SERVER, "--listen", "127.0.0.1:0", "--allow-root"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& each : all) argv.push_back(each.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&files, 2, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&files);
        // The bound port is printed once the server listens.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (port_ == 0 && std::chrono::steady_clock::now() < deadline && pid_ > 0 && running()) {
            const std::string printed = read_file(out);
            if (const std::size_t at = printed.find("http://127.0.0.1:");
                at != std::string::npos && printed.find('\n', at) != std::string::npos)
                port_ = static_cast<std::uint16_t>(std::stoi(printed.substr(at + 17)));
            else
                std::this_thread::sleep_for(20ms);
        }
    }
    ~ServerProcess() {
        if (pid_ > 0 && status_ < 0) stop();
    }

    std::uint16_t port() const { return port_; }
    bool running() {
        if (status_ >= 0) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
            return false;
        }
        return true;
    }
    // SIGTERM, then its exit status (-1 when it did not exit within the bound and was killed).
    int stop(std::chrono::seconds bound = 30s) {
        if (status_ < 0) kill(pid_, SIGTERM);
        return wait(bound);
    }
    int wait(std::chrono::seconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
        if (running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            status_ = 0xFFFF;
            return -1;
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }
    std::string log() const { return read_file(log_); }

    httplib::Client client() const {
        httplib::Client http("127.0.0.1", port_);
        http.set_connection_timeout(5);
        http.set_read_timeout(30);
        return http;
    }

  private:
    std::string log_;
    pid_t pid_ = -1;
    int status_ = -1;
    std::uint16_t port_ = 0;
};

// A verifier that crashes on a recording holding "crash", takes two seconds on one holding "slow", and
// otherwise answers a one-round game whose score is the recording's length.
std::string write_stub_verifier(const ScratchDir& scratch) {
    const std::string path = scratch.file("stub-verify");
    std::ofstream(path) << R"(#!/usr/bin/python3
import json, os, signal, sys, time
text = sys.stdin.read()
if "crash" in text:
    os.kill(os.getpid(), signal.SIGSEGV)
if "slow" in text:
    time.sleep(2)
round = {"start_ms": 0, "crash_ms": 10, "skill": 3, "background": 0, "palette": 0, "score": len(text),
         "targets": 0, "steps": 1, "new_best": False, "initials": None}
print(json.dumps({"version": 1, "rounds": [round], "end": "normal", "message": None,
                  "recording": {"format": 2, "clock": "10:00:00.00", "count_us": 1000, "end_ms": 10,
                                "canonical": text}}))
)";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

class ServerProgram : public ::testing::Test {
  protected:
    // A client writing to a connection the server closed (a refused body) gets an error, not SIGPIPE.
    static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }

    std::unique_ptr<ServerProcess> start(std::vector<std::string> arguments = {}) {
        // Many submissions from one address here: a rate of the test's own, unless the test gives one.
        arguments.insert(arguments.begin(), {"--submit-rate", "600"});
        arguments.insert(arguments.end(), {"--db", scratch.file("scores.db"), "--data", scratch.string()});
        auto server = std::make_unique<ServerProcess>(scratch, arguments);
        EXPECT_NE(server->port(), 0) << server->log();
        return server;
    }
    static json post(const ServerProcess& server, const std::string& body, int status,
                     const std::string& query = "") {
        httplib::Client http = server.client();
        const auto answer = http.Post(("/api/games" + query).c_str(), body, "text/plain");
        if (!answer) {
            ADD_FAILURE() << "no answer";
            return json();
        }
        EXPECT_EQ(answer->status, status) << answer->body;
        return json::parse(answer->body, nullptr, false);
    }
    static json get_json(const ServerProcess& server, const std::string& path) {
        httplib::Client http = server.client();
        const auto answer = http.Get(path.c_str());
        if (!answer || answer->status != 200) {
            ADD_FAILURE() << path;
            return json();
        }
        return json::parse(answer->body, nullptr, false);
    }

    ScratchDir scratch{"server"};
};

TEST_F(ServerProgram, BadSubmissionsGetTheirStatusAndNothingIsStored) {
    const auto server = start();
    const std::string good = recording();
    struct Case {
        const char* what;
        std::string body;
        int status;
    };
    const Case cases[] = {
        {"not a recording", "hello\n", 422},
        {"a script without the recording header", good.substr(good.find('\n') + 1), 422},
        {"junk in the header", recording("\"abc\"", " --bogus 3"), 422},
        {"an unknown format",
         "# warptrail recording: --format 9 --clock 10:00:00.00 --count-us 1000\n500 Space\n", 422},
        {"a torn last line", good.substr(0, good.find("80000") + 8), 422},
        {"cut in the middle of its only round",
         good.substr(0, good.find("5500 Down")) + "# warptrail end: 4500 normal\n", 422},
        {"longer than the replay bound", recording("\"abc\"", "", "# warptrail end: 11000000 normal\n"), 422},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        const json answer = post(*server, each.body, each.status);
        EXPECT_TRUE(answer.contains("error")) << answer;
    }
    // 2 MiB: answered from its declared length, before the body is sent.
    testing::Connection large(server->port());
    large.send(
        "POST /api/games HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\nContent-Length: 2097152\r\n\r\n");
    large.send(good);
    EXPECT_TRUE(large.read_for(5s).starts_with("HTTP/1.1 413")) << "answered without the rest of the body";

    EXPECT_TRUE(get_json(*server, "/api/leaderboard")["entries"].empty());
    EXPECT_EQ(server->stop(), 0);
}

TEST_F(ServerProgram, AGameIsVerifiedStoredOnceAndServed) {
    std::ofstream(scratch / "warptrail.html") << "<html><head></head></html>";
    const auto server = start({"--page", scratch.string()});
    const json created = post(*server, recording(), 201, "?name=Bob");
    EXPECT_EQ(created["id"], 1);
    EXPECT_EQ(created["rounds"][0]["score"], 140);
    EXPECT_EQ(created["rounds"][0]["initials_shown"], "abc");
    EXPECT_EQ(created["rounds"][0]["places"]["all"], 1);

    // The same game with other comments and spacing.
    std::string commented = recording();
    commented.replace(commented.find("500 Space"), 9, "# played on a Tuesday\n500    Space   # go");
    const json again = post(*server, commented, 200);
    EXPECT_EQ(again["id"], 1);

    // Edited by hand: the server credits the game the recording really holds, not what it was.
    std::string edited = recording();
    edited.replace(edited.find("7000 Left"), 9, "7500 Left");
    const json other = post(*server, edited, 201);
    EXPECT_NE(other["id"], 1);
    EXPECT_EQ(other["rounds"][0]["score"], 149);

    httplib::Client http = server->client();
    const auto text = http.Get("/games/1.txt");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->get_header_value("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_TRUE(text->body.starts_with("# warptrail recording: --format 2")) << text->body;
    EXPECT_EQ(text->body.find("Tuesday"), std::string::npos);
    const auto gif = http.Get("/games/1.gif");
    ASSERT_TRUE(gif);
    EXPECT_EQ(gif->status, 200);
    EXPECT_TRUE(gif->body.starts_with("GIF89a"));
    EXPECT_EQ(http.Get("/games/9.gif")->status, 404);
    EXPECT_EQ(server->stop(), 0);
}

TEST_F(ServerProgram, InitialsAreShownEscapedAndExactAndTheBoardSurvivesARestart) {
    {
        const auto server = start();
        post(*server, recording("\"<&\" chr 34"), 201);
        post(*server, recording("chr 1 chr 177 \"A\""), 201);
        EXPECT_EQ(server->stop(), 0);
    }
    const auto server = start();
    const json board = get_json(*server, "/api/leaderboard");
    ASSERT_EQ(board["entries"].size(), 2u);
    EXPECT_EQ(board["entries"][0]["initials"], "<&\"");
    EXPECT_EQ(board["entries"][1]["initials"], "\u263A\u2592A");
    httplib::Client http = server->client();
    const auto page = http.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->get_header_value("Content-Security-Policy").find("default-src 'none'"), 0u);
    EXPECT_NE(page->body.find("<td class=\"initials\">&lt;&amp;&quot;</td>"), std::string::npos)
        << page->body;
    EXPECT_NE(page->body.find("<td class=\"initials\">\u263A\u2592A</td>"), std::string::npos);
}

TEST_F(ServerProgram, ANonStandardCountIsKeptNotRanked) {
    const auto server = start();
    std::string slow = recording();
    slow.replace(slow.find("--count-us 1000"), 15, "--count-us 2000");
    const json kept = post(*server, slow, 201);
    EXPECT_EQ(kept["ranked"], false);
    EXPECT_EQ(kept["rounds"][0]["places"], nullptr);
    EXPECT_TRUE(get_json(*server, "/api/leaderboard")["entries"].empty());
    EXPECT_EQ(server->client().Get("/games/1.txt")->status, 200);
}

TEST_F(ServerProgram, AVerifierThatCrashesRejectsTheSubmissionOnly) {
    const auto server = start({"--verifier", write_stub_verifier(scratch)});
    EXPECT_TRUE(post(*server, "please crash", 422).contains("error"));
    EXPECT_NE(server->log().find("SIGSEGV"), std::string::npos) << server->log();
    post(*server, "a fine game", 201);
    EXPECT_EQ(get_json(*server, "/healthz")["status"], "ok");
    EXPECT_EQ(server->stop(), 0);
}

TEST_F(ServerProgram, OverTheRateIs429AndAFullQueueIs503) {
    const auto server = start(
        {"--verifier", write_stub_verifier(scratch), "--submit-rate", "3", "--workers", "1", "--queue", "1"});
    // One replay running, one waiting: a third finds the queue full.
    auto running = std::async(std::launch::async, [&] { return post(*server, "slow 1", 201); });
    std::this_thread::sleep_for(300ms);
    auto waiting = std::async(std::launch::async, [&] { return post(*server, "slow 2", 201); });
    std::this_thread::sleep_for(300ms);
    httplib::Client http = server->client();
    const auto full = http.Post("/api/games", "slow 3", "text/plain");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->status, 503);
    EXPECT_EQ(full->get_header_value("Retry-After"), "5");
    running.get();
    waiting.get();
    const auto limited = http.Post("/api/games", "one too many", "text/plain");
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->status, 429);
    EXPECT_GE(std::stoi(limited->get_header_value("Retry-After")), 1);
    const auto metrics = http.Get("/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_NE(metrics->body.find("warptrail_submissions_total{outcome=\"queue_full\"} 1"), std::string::npos);
    EXPECT_NE(metrics->body.find("warptrail_submissions_total{outcome=\"rate_limited\"} 1"),
              std::string::npos);
}

// Behind a trusted proxy each client the proxy names has a bucket of its own; from any other address the
// header names no one, and every request counts for the connection.
TEST_F(ServerProgram, OnlyATrustedProxyNamesTheClientForTheRateLimit) {
    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted ? "behind a trusted proxy" : "no proxy trusted");
        std::vector<std::string> arguments{"--verifier", write_stub_verifier(scratch), "--submit-rate", "1"};
        if (trusted) arguments.insert(arguments.end(), {"--trusted-proxy", "127.0.0.1"});
        const auto server = start(arguments);
        httplib::Client http = server->client();
        const auto status_as = [&](const std::string& client, const std::string& body) {
            const auto answer =
                http.Post("/api/games", httplib::Headers{{"X-Forwarded-For", client}}, body, "text/plain");
            return answer ? answer->status : 0;
        };
        const std::string game = trusted ? "trusted " : "untrusted ";
        EXPECT_EQ(status_as("198.51.100.1", game + "a"), 201);
        EXPECT_EQ(status_as("198.51.100.1", game + "b"), 429);
        EXPECT_EQ(status_as("198.51.100.2", game + "c"), trusted ? 201 : 429);
        // A forged entry in front of the proxy's own changes nothing.
        EXPECT_EQ(status_as("203.0.113.5, 198.51.100.2", game + "d"), 429);
    }
}

TEST_F(ServerProgram, SigtermLetsTheRunningReplayFinishAndAnswersTheWaiting) {
    const auto server = start({"--verifier", write_stub_verifier(scratch), "--workers", "1"});
    auto running = std::async(std::launch::async, [&] { return post(*server, "slow 1", 201); });
    std::this_thread::sleep_for(300ms);
    auto waiting = std::async(std::launch::async, [&] { return post(*server, "slow 2", 503); });
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(server->stop(), 0);
    EXPECT_EQ(running.get()["id"], 1);
    EXPECT_TRUE(waiting.get().contains("error"));
}

TEST_F(ServerProgram, TheOperatorRemovesAndBlanksGames) {
    {
        const auto server = start();
        post(*server, recording(), 201, "?name=Bob");
        post(*server, recording("\"xyz\""), 201);
        EXPECT_EQ(server->client().Get("/games/2.gif")->status, 200);
        EXPECT_EQ(server->stop(), 0);
    }
    EXPECT_FALSE(std::filesystem::is_empty(scratch / "pictures"));
    const auto run = [&](std::vector<std::string> words) {
        std::string command = std::string(WARPTRAIL_SERVER);
        for (const std::string& word : words) command += " '" + word + "'";
        command +=
            " --db '" + scratch.file("scores.db") + "' --data '" + scratch.string() + "' >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run({"blank", "2"}), 0);
    EXPECT_EQ(run({"remove", "1"}), 0);
    EXPECT_EQ(run({"remove", "1"}), 1) << "no such game any more";
    EXPECT_TRUE(std::filesystem::is_empty(scratch / "pictures")) << "the blanked game's picture is dropped";
    const auto server = start();
    const json board = get_json(*server, "/api/leaderboard");
    ASSERT_EQ(board["entries"].size(), 1u);
    EXPECT_EQ(board["entries"][0]["id"], 2);
    EXPECT_EQ(board["entries"][0]["initials"], "");
}

TEST_F(ServerProgram, FloodedAndTricklingClientsLeaveTheOthersServed) {
    const auto server = start();
    post(*server, recording(), 201);
    testing::Connection flood(server->port());
    flood.send("GET / HTTP/1.1\r\nHost: x\r\n");
    const std::string lines = [] {
        std::string block;
        for (int i = 0; i < 1000; ++i) block += "X-Flood: ffffffffffffffffffffffffffffffff\r\n";
        return block;
    }();
    for (int i = 0; i < 40 && flood.send(lines); ++i) {
    }
    std::vector<std::unique_ptr<testing::Connection>> slow;
    for (int i = 0; i < 8; ++i) {
        slow.push_back(std::make_unique<testing::Connection>(server->port()));
        slow.back()->send("GET / HTTP/1.1\r\nHost: x\r\n");
    }
    std::chrono::milliseconds slowest{0};
    for (int round = 0; round < 3; ++round) {
        for (auto& each : slow) each->send("X-Slow: 1\r\n");
        for (int i = 0; i < 10; ++i) {
            const auto begun = std::chrono::steady_clock::now();
            const auto answer = server->client().Get("/api/leaderboard");
            EXPECT_TRUE(answer && answer->status == 200);
            slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - begun));
        }
        std::this_thread::sleep_for(500ms);
    }
    EXPECT_LT(slowest, 250ms);
}

TEST(ServerProgramAsRoot, RefusesRootWithoutAllowRoot) {
    if (geteuid() != 0) GTEST_SKIP() << "not root here";
    ScratchDir scratch("server");
    const std::string command = std::string(WARPTRAIL_SERVER) + " --listen 127.0.0.1:0 --db '" +
                                scratch.file("scores.db") + "' 2>'" + scratch.file("err") + "'";
    const int status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(read_file(scratch / "err").find("--allow-root"), std::string::npos);
}

}  // namespace
}  // namespace warptrail::server
