// SPDX-License-Identifier: MIT
// warptrail-server itself on a loopback port, as an operator runs it: a real SQLite file in a scratch folder,
// the real warptrail-verify (a stub verifier only for what the real one cannot be made to do: crash, be
// slow), real clients. Each test starts its own server on a free port.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "server/core/game_record.h"
#include "server/http/loopback.h"
#include "server/http/server_process.h"
#include "support/scratch_dir.h"

namespace warptrail::server {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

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

    // An operator's command on the test's board; its exit status.
    int operator_command(const std::vector<std::string>& words) {
        std::string command = std::string(WARPTRAIL_SERVER);
        for (const std::string& word : words) command += " '" + word + "'";
        command +=
            " --db '" + scratch.file("scores.db") + "' --data '" + scratch.string() + "' >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Waits until the server's metrics read `line` ("warptrail_jobs_running 1"): a machine busy with other
    // work may take long to get a replay going, so the test waits for it, not for a time.
    static void wait_for_metric(const ServerProcess& server, const std::string& line) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        httplib::Client http = server.client();
        while (std::chrono::steady_clock::now() < give_up) {
            const auto answer = http.Get("/metrics");
            if (answer && answer->body.find("\n" + line + "\n") != std::string::npos) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "the metrics never read " << line;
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
    // The same play with its end line later: another recording, the same play (what the replay proved).
    EXPECT_EQ(post(*server, recording("\"abc\"", "", "# warptrail end: 90001 normal\n"), 200)["id"], 1);
    // Other initials typed alone: the same play, answered as it was stored.
    const json retyped = post(*server, recording("\"xyz\""), 200);
    EXPECT_EQ(retyped["id"], 1);
    EXPECT_EQ(retyped["rounds"][0]["initials"], "abc");
    EXPECT_EQ(retyped["rounds"][0]["initials_shown"], "abc");

    // Edited by hand: the server credits the game the recording really holds, not what it was.
    const json other = post(*server, another_play(recording()), 201);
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

// A film page's preview: its still made by the real verifier (the same bytes as warptrail-verify --png of
// the stored recording), kept on disk beside the GIFs, tagged for caches, named by the operator's public URL,
// and dropped with the game.
TEST_F(ServerProgram, AFilmsStillIsTheEnginesPictureKeptTaggedAndNamedFromThePublicUrl) {
    std::ofstream(scratch / "warptrail.html") << "<html><head></head><body></body></html>";
    const auto server = start({"--page", scratch.string(), "--public-url", "https://scores.example.org/"});
    post(*server, recording(), 201, "?name=Bob");
    httplib::Client http = server->client();
    const auto film = http.Get("/games/1", {{"Host", "elsewhere.example"}});
    ASSERT_TRUE(film);
    EXPECT_NE(
        film->body.find("<meta property=\"og:image\" content=\"https://scores.example.org/games/1.png\">"),
        std::string::npos)
        << film->body;
    EXPECT_EQ(film->body.find("elsewhere.example"), std::string::npos);
    EXPECT_NE(film->body.find("<span class=\"wt-who\">abc</span> <small>sent as"), std::string::npos);

    const auto still = http.Get("/games/1.png");
    ASSERT_TRUE(still);
    EXPECT_EQ(still->status, 200);
    EXPECT_EQ(still->get_header_value("Content-Type"), "image/png");
    ASSERT_GT(still->body.size(), 24u);
    EXPECT_TRUE(still->body.starts_with("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(still->body.substr(16, 8), std::string("\0\0\x02\x80\0\0\x01\x90", 8)) << "640 x 400";
    // The engine's own picture: the verifier's --png of the stored recording, byte for byte.
    const std::string canonical = http.Get("/games/1.txt")->body;
    const std::string stored = scratch.file("stored.rec");
    std::ofstream(stored, std::ios::binary) << canonical;
    const std::string verifier =
        (std::filesystem::path(WARPTRAIL_SERVER).parent_path() / "warptrail-verify").string();
    FILE* made = ::popen(("'" + verifier + "' --png '" + stored + "'").c_str(), "r");
    ASSERT_NE(made, nullptr);
    std::string engine;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, made)) > 0;) engine.append(buffer, n);
    EXPECT_EQ(::pclose(made), 0);
    EXPECT_EQ(still->body, engine);
    EXPECT_EQ(read_file(scratch / "pictures" / "1-640x400.png"), engine) << "kept on disk";
    const std::string tag = still->get_header_value("ETag");
    EXPECT_FALSE(tag.empty());
    EXPECT_EQ(still->get_header_value("Cache-Control"), "public, max-age=86400");
    EXPECT_EQ(http.Get("/games/1.png", {{"If-None-Match", tag}})->status, 304);
    EXPECT_EQ(http.Get("/games/9.png")->status, 404);
    EXPECT_EQ(operator_command({"remove", "1"}), 0);
    EXPECT_FALSE(std::filesystem::exists(scratch / "pictures" / "1-640x400.png")) << "removed with its game";
    EXPECT_EQ(server->stop(), 0);
}

TEST_F(ServerProgram, InitialsAreShownEscapedAndExactAndTheBoardSurvivesARestart) {
    {
        const auto server = start();
        post(*server, another_play(recording("\"<&\" chr 34")), 201);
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
    EXPECT_NE(page->body.find("<td class=\"initials\"><span>&lt;&amp;&quot;</span></td>"), std::string::npos)
        << page->body;
    EXPECT_NE(page->body.find("<td class=\"initials\"><span>\u263A\u2592A</span></td>"), std::string::npos);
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

// The verifier the server forks its games from, killed between games: the next is answered all the same, by
// a verifier started anew.
TEST_F(ServerProgram, AKilledVerifierIsStartedAgainAndTheGameAnswered) {
    const auto server = start();
    EXPECT_NE(server->log().find("(forked per game)"), std::string::npos) << server->log();
    post(*server, recording(), 201);
    // Started by the server's main thread, at start.
    std::ifstream children("/proc/" + std::to_string(server->pid()) + "/task/" +
                           std::to_string(server->pid()) + "/children");
    int parent = -1;
    ASSERT_TRUE(children >> parent);
    ASSERT_EQ(::kill(parent, SIGKILL), 0);
    EXPECT_EQ(post(*server, another_play(recording()), 201)["id"], 2);
    EXPECT_NE(server->log().find("ended: started again"), std::string::npos) << server->log();
    EXPECT_EQ(server->stop(), 0);
}

TEST_F(ServerProgram, OverTheRateIs429AndAFullQueueIs503) {
    const auto server = start(
        {"--verifier", write_stub_verifier(scratch), "--submit-rate", "3", "--workers", "1", "--queue", "1"});
    // One replay running, one waiting: a third finds the queue full.
    auto running = std::async(std::launch::async, [&] { return post(*server, "slow 1", 201); });
    wait_for_metric(*server, "warptrail_jobs_running 1");
    auto waiting = std::async(std::launch::async, [&] { return post(*server, "slow 2", 201); });
    wait_for_metric(*server, "warptrail_queue_length 1");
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
    wait_for_metric(*server, "warptrail_jobs_running 1");
    auto waiting = std::async(std::launch::async, [&] { return post(*server, "slow 2", 503); });
    wait_for_metric(*server, "warptrail_queue_length 1");
    EXPECT_EQ(server->stop(), 0);
    EXPECT_EQ(running.get()["id"], 1);
    EXPECT_TRUE(waiting.get().contains("error"));
}

TEST_F(ServerProgram, TheOperatorRemovesAndBlanksGames) {
    {
        const auto server = start();
        post(*server, recording(), 201, "?name=Bob");
        post(*server, another_play(recording("\"xyz\"")), 201);
        EXPECT_EQ(server->client().Get("/games/2.gif")->status, 200);
        EXPECT_EQ(server->stop(), 0);
    }
    EXPECT_FALSE(std::filesystem::is_empty(scratch / "pictures"));
    const auto run = [&](std::vector<std::string> words) { return operator_command(words); };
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

// A name is its first verified submitter's: the answer gives the token once; without it the name is refused,
// with it taken; the operator frees it while the server runs.
TEST_F(ServerProgram, ANameIsItsFirstSubmittersUntilReleased) {
    const auto server = start();
    const json first = post(*server, recording(), 201, "?name=Ann");
    ASSERT_TRUE(first["claim_token"].is_string()) << first;
    const std::string token = first["claim_token"];
    EXPECT_EQ(token.size(), 43u);
    std::string third_play = recording();
    third_play.replace(third_play.find("5500 Down"), 9, "5600 Down");
    EXPECT_EQ(post(*server, another_play(recording()), 409, "?name=ANN")["error"],
              "that name is taken: send your claim token, or choose another name");
    EXPECT_EQ(get_json(*server, "/api/leaderboard")["entries"].size(), 1u)
        << "the refused game is not stored";
    httplib::Client http = server->client();
    const auto with_token = http.Post("/api/games?name=%20ann", {{"Authorization", "Bearer " + token}},
                                      another_play(recording()), "text/plain");
    ASSERT_TRUE(with_token);
    EXPECT_EQ(with_token->status, 201) << with_token->body;
    EXPECT_EQ(json::parse(with_token->body)["claim_token"], nullptr) << "given once";
    // Only the token's digest is on the board (the file and its log).
    const std::string board = read_file(scratch / "scores.db") + read_file(scratch / "scores.db-wal");
    EXPECT_EQ(board.find(token), std::string::npos);
    EXPECT_NE(board.find(digest_of(token)), std::string::npos);

    EXPECT_EQ(operator_command({"release", "aNN"}), 0);
    EXPECT_EQ(operator_command({"release", "aNN"}), 1) << "not claimed any more";
    EXPECT_EQ(operator_command({"release", ""}), 2);
    const json again = post(*server, third_play, 201, "?name=ann");
    ASSERT_TRUE(again["claim_token"].is_string());
    EXPECT_NE(again["claim_token"], token);
}

// A removal holds: the removed play sent again (as it was, or with a comment more) is refused until the
// operator allows it again, while the server runs.
TEST_F(ServerProgram, ARemovedPlayIsRefusedUntilAllowed) {
    const auto server = start();
    post(*server, recording(), 201, "?name=Bob");
    EXPECT_EQ(operator_command({"remove", "1"}), 0);
    EXPECT_EQ(post(*server, recording(), 410)["error"], "removed by the board's operator");
    std::string commented = recording();
    commented.replace(commented.find("500 Space"), 9, "# sent again\n500 Space");
    post(*server, commented, 410);
    EXPECT_EQ(get_json(*server, "/api/leaderboard")["entries"].size(), 0u);
    EXPECT_EQ(operator_command({"allow", "2"}), 1) << "game 2 was never removed";
    EXPECT_EQ(operator_command({"allow", "1"}), 0);
    EXPECT_EQ(operator_command({"allow", "1"}), 1) << "allowed already";
    EXPECT_EQ(post(*server, recording(), 201)["id"], 2) << "stored anew, under a new id";
    EXPECT_NE(server->log().find("submission refused: removed by the board's operator (game 1)"),
              std::string::npos)
        << server->log();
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

// A database URL with a password is refused before anything is tried, without repeating the password; a
// database that cannot be reached at start is exit 1, named without anything but user, host, port, database.
TEST_F(ServerProgram, MetricsOnAListenerOfTheirOwnBehindAToken) {
    std::ofstream(scratch.file("token")) << "tok-123\n";
    const auto server =
        start({"--metrics-listen", "127.0.0.1:0", "--metrics-token-file", scratch.file("token")});
    const std::string printed = read_file(scratch.file("server.out"));
    const std::size_t at = printed.find("metrics at http://127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << printed;
    const int metrics_port = std::stoi(printed.substr(at + 28));
    EXPECT_NE(printed.find("(board /; no page)"), std::string::npos) << "the start line says what is served";
    httplib::Client main = server->client();
    EXPECT_EQ(main.Get("/metrics")->status, 404);
    httplib::Client own("127.0.0.1", metrics_port);
    EXPECT_EQ(own.Get("/metrics")->status, 401);
    const auto answer = own.Get("/metrics", {{"Authorization", "Bearer tok-123"}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_NE(answer->body.find("warptrail_http_requests_total"), std::string::npos);
    EXPECT_EQ(own.Get("/")->status, 404) << "nothing else there";
}

TEST(ServerProgramDatabase, RefusesAPasswordInTheUrlAndADatabaseOutOfReach) {
    ScratchDir scratch("server");
    const auto run = [&](const std::string& db) {
        const std::string command = std::string(WARPTRAIL_SERVER) +
                                    " --allow-root --listen 127.0.0.1:0 --db '" + db + "' --data '" +
                                    scratch.string() + "' 2>'" + scratch.file("err") + "'";
        const int status = std::system(command.c_str());
        return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(scratch / "err"));
    };
    const auto [built, without] = run("postgresql://board@127.0.0.1:1/scores");
    if (without.find("built without PostgreSQL") != std::string::npos) GTEST_SKIP() << "built without libpq";
    EXPECT_EQ(built, 1) << without;
    EXPECT_NE(without.find("cannot open the board postgresql://board@127.0.0.1:1/scores"), std::string::npos)
        << without;
    for (const char* db : {"postgresql://board:Sesame42@127.0.0.1:1/scores",
                           "postgres://board@127.0.0.1:1/scores?password=Sesame42"}) {
        SCOPED_TRACE(db);
        const auto [status, said] = run(db);
        EXPECT_EQ(status, 2);
        EXPECT_NE(said.find("PGPASSFILE"), std::string::npos) << said;
        EXPECT_EQ(said.find("Sesame42"), std::string::npos) << said;
    }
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
