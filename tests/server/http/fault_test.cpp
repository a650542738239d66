// SPDX-License-Identifier: MIT
// Faults survived with nothing lost, on real processes: a server killed with SIGKILL in the middle of a
// stream of submissions (on SQLite and on PostgreSQL), two servers sharing one PostgreSQL board, and the
// database stopped and started again under load. Each submission is a distinct game (its start clock differs)
// replayed by the real verifier.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "server/http/server_process.h"
#ifdef WARPTRAIL_TEST_POSTGRES
#include "support/postgres.h"
#endif
#include "support/scratch_dir.h"

namespace warptrail::server {
namespace {

using nlohmann::json;

// The recorded game with the start clock n hundredths of a second after 10:00:00: another game for each n.
std::string game_number(int n) {
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d.%02d", 10 + n / 360000 % 14, n / 6000 % 60,
                  n / 100 % 60, n % 100);
    std::string text = recording();
    text.replace(text.find("10:00:00.00"), 11, clock);
    return text;
}

struct Answer final {
    int status = 0;  // 0: no answer at all
    std::string body;
    std::string retry_after;
};

Answer post(std::uint16_t port, const std::string& body) {
    httplib::Client http = loopback_client(port);
    const auto answer = http.Post("/api/games", body, "text/plain");
    if (!answer) return {};
    return {answer->status, answer->body, answer->get_header_value("Retry-After")};
}

Answer get(std::uint16_t port, const std::string& path) {
    httplib::Client http("127.0.0.1", port);
    http.set_connection_timeout(5);
    http.set_read_timeout(10);
    const auto answer = http.Get(path.c_str());
    if (!answer) return {};
    return {answer->status, answer->body, answer->get_header_value("Retry-After")};
}

// (game id, round) of the all-time board, best first.
std::vector<std::pair<std::int64_t, int>> board(std::uint16_t port) {
    const Answer answer = get(port, "/api/leaderboard?limit=100");
    std::vector<std::pair<std::int64_t, int>> entries;
    if (answer.status != 200) return entries;
    const json parsed = json::parse(answer.body);
    for (const json& entry : parsed["entries"])
        entries.emplace_back(entry["id"].get<std::int64_t>(), entry["round"].get<int>());
    return entries;
}

// Where a test keeps its board: an SQLite file in its folder, or a schema of its own in the fixture's
// cluster.
struct Store final {
    const char* name;
    std::string (*db)(const ScratchDir& scratch);
};

void PrintTo(const Store& store, std::ostream* out) { *out << store.name; }

const Store kStores[] = {
    {"sqlite", [](const ScratchDir& scratch) { return scratch.file("scores.db"); }},
#ifdef WARPTRAIL_TEST_POSTGRES
    {"postgres",
     [](const ScratchDir& scratch) {
         return testing::schema_url(testing::shared_cluster_url(), scratch.string());
     }},
#endif
};

class ServerFaults : public ::testing::TestWithParam<Store> {
  protected:
    static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }
    std::unique_ptr<ServerProcess> start(const std::string& db, const std::string& name = "server") {
        auto server = std::make_unique<ServerProcess>(
            scratch,
            std::vector<std::string>{"--submit-rate", "100000", "--db", db, "--data", scratch.string()},
            name);
        EXPECT_NE(server->port(), 0) << server->log();
        return server;
    }
    ScratchDir scratch{"faults"};
};

// Four clients submit distinct games; the server is killed mid-stream; started again on the same board, it
// shows every game it acknowledged, each once, each whole (its recording and its ranked round).
TEST_P(ServerFaults, AServerKilledMidStreamLosesNoAcknowledgedGame) {
    const std::string db = GetParam().db(scratch);
    auto server = start(db);
    const std::uint16_t port = server->port();
    std::mutex mutex;
    std::map<std::int64_t, int> acknowledged;  // game id -> its number
    std::atomic<int> next{0};
    std::atomic<bool> killed{false};
    std::vector<std::thread> clients;
    for (int i = 0; i < 4; ++i)
        clients.emplace_back([&] {
            while (!killed) {
                const int n = next++;
                const Answer answer = post(port, game_number(n));
                if (answer.status == 0) return;  // the server is gone
                if (answer.status == 201) {
                    std::lock_guard lock(mutex);
                    acknowledged[json::parse(answer.body)["id"].get<std::int64_t>()] = n;
                }
            }
        });
    // Until some games are stored, then in the middle of whatever is going on.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(mutex);
            if (acknowledged.size() >= 25) break;
        }
        std::this_thread::sleep_for(10ms);
    }
    server->kill9();
    killed = true;
    for (auto& client : clients) client.join();
    ASSERT_GE(acknowledged.size(), 25u) << server->log();
    ASSERT_LT(next.load(), 90) << "more games than the board's first page shows";

    server = start(db, "again");
    const auto entries = board(server->port());
    std::set<std::int64_t> on_board;
    for (const auto& [id, round] : entries) {
        EXPECT_EQ(round, 0);
        EXPECT_TRUE(on_board.insert(id).second) << "game " << id << " twice on the board";
    }
    for (const auto& [id, n] : acknowledged) {
        EXPECT_TRUE(on_board.count(id)) << "acknowledged game " << id << " lost";
        const Answer text = get(server->port(), "/games/" + std::to_string(id) + ".txt");
        EXPECT_EQ(text.status, 200);
        EXPECT_EQ(text.body.substr(0, 60), game_number(n).substr(0, 60))
            << "game " << id << " is another game";
    }
    // What was stored but not acknowledged (killed before the answer went out) is whole too: one round on the
    // board for each recording served, and nothing else.
    int served = 0;
    for (std::int64_t id = 1; id <= *on_board.rbegin() + 5; ++id)
        served += get(server->port(), "/games/" + std::to_string(id) + ".txt").status == 200 ? 1 : 0;
    EXPECT_EQ(served, static_cast<int>(on_board.size()));
    EXPECT_EQ(get(server->port(), "/healthz").status, 200);
    EXPECT_EQ(server->stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, ServerFaults, ::testing::ValuesIn(kStores),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

#ifdef WARPTRAIL_TEST_POSTGRES
class PostgresServers : public ServerFaults {};

// Submissions spread over two servers on one database, and the same game sent to both at once: stored once,
// and each server's board shows what the other acknowledged within a second.
TEST_F(PostgresServers, TwoServersShareOneBoard) {
    const std::string db = testing::schema_url(testing::shared_cluster_url(), scratch.string());
    const auto first = start(db, "first");
    const auto second = start(db, "second");
    const std::uint16_t ports[] = {first->port(), second->port()};
    for (int n = 0; n < 6; ++n) {
        const std::uint16_t to = ports[n % 2];
        const std::uint16_t other = ports[(n + 1) % 2];
        const Answer answer = post(to, game_number(n));
        ASSERT_EQ(answer.status, 201) << answer.body;
        const auto acknowledged = std::chrono::steady_clock::now();
        const std::int64_t id = json::parse(answer.body)["id"];
        const auto shows = [&] {
            for (const auto& [game, round] : board(other))
                if (game == id) return true;
            return false;
        };
        while (!shows() && std::chrono::steady_clock::now() - acknowledged < 3s)
            std::this_thread::sleep_for(20ms);
        EXPECT_LE(std::chrono::steady_clock::now() - acknowledged, 1200ms)
            << "game " << id << " reached the other server's board only after that";
    }
    // The same game to both at once, several times over.
    for (int n = 100; n < 105; ++n) {
        auto to_first = std::async(std::launch::async, [&] { return post(ports[0], game_number(n)); });
        auto to_second = std::async(std::launch::async, [&] { return post(ports[1], game_number(n)); });
        const Answer a = to_first.get();
        const Answer b = to_second.get();
        ASSERT_TRUE((a.status == 201 && b.status == 200) || (a.status == 200 && b.status == 201))
            << a.status << " " << b.status << " " << a.body << b.body;
        EXPECT_EQ(json::parse(a.body)["id"], json::parse(b.body)["id"]);
    }
    std::this_thread::sleep_for(1100ms);
    const auto on_first = board(ports[0]);
    EXPECT_EQ(on_first.size(), 11u);
    EXPECT_EQ(on_first, board(ports[1]));
}

// The database stopped for a while under a load of submissions and board reads: meanwhile only 503s (with
// Retry-After) and /healthz 503; afterwards the server serves again by itself within seconds, has not
// crashed, and every game it acknowledged is on the board.
TEST_F(PostgresServers, TheDatabaseStoppedAndStartedUnderLoad) {
    testing::PrivateCluster cluster;
    const auto server = start(cluster.url());
    const std::uint16_t port = server->port();
    std::mutex mutex;
    std::map<int, int> statuses;
    std::set<std::int64_t> acknowledged;
    std::vector<std::string> bad;
    std::atomic<int> next{0};
    std::atomic<bool> done{false};
    std::atomic<std::int64_t> last_ok_ms{0};
    const auto begun = std::chrono::steady_clock::now();
    const auto since_ms = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun)
            .count();
    };
    const auto note = [&](const Answer& answer, bool submission) {
        std::lock_guard lock(mutex);
        ++statuses[answer.status];
        if (answer.status == 200 || answer.status == 201) last_ok_ms = since_ms();
        if (answer.status == 201 && submission)
            acknowledged.insert(json::parse(answer.body)["id"].get<std::int64_t>());
        if (answer.status == 503 && answer.retry_after.empty()) bad.push_back("a 503 without Retry-After");
        if (answer.status != 200 && answer.status != 201 && answer.status != 503)
            bad.push_back(std::to_string(answer.status) + ": " + answer.body);
    };
    std::vector<std::thread> clients;
    for (int i = 0; i < 2; ++i)
        clients.emplace_back([&] {
            while (!done) note(post(port, game_number(next++)), true);
        });
    clients.emplace_back([&] {
        while (!done) {
            note(get(port, "/api/leaderboard?period=day"), false);
            std::this_thread::sleep_for(20ms);
        }
    });
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(cluster.pause());
    const std::int64_t paused_ms = since_ms();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(get(port, "/healthz").status, 503);
    const std::int64_t resumed_ms = since_ms();
    ASSERT_TRUE(cluster.resume());
    const std::int64_t started_ms = since_ms();
    // Served again: an answer 2xx from after the restart.
    while (last_ok_ms <= started_ms && since_ms() < started_ms + 15000) std::this_thread::sleep_for(20ms);
    const std::int64_t back_ms = last_ok_ms;
    std::this_thread::sleep_for(1s);
    done = true;
    for (auto& client : clients) client.join();

    std::printf(
        "[ figures  ] the database away %lld ms (stopped for %lld ms, starting took %lld ms); served again "
        "%lld ms after "
        "it was started; answers:",
        static_cast<long long>(started_ms - paused_ms), static_cast<long long>(paused_ms),
        static_cast<long long>(started_ms - resumed_ms), static_cast<long long>(back_ms - started_ms));
    for (const auto& [status, count] : statuses) std::printf(" %d x%d", status, count);
    std::printf("\n");
    EXPECT_TRUE(bad.empty()) << bad.front();
    EXPECT_GT(statuses[503], 0) << "the pause was not seen";
    EXPECT_GT(back_ms, started_ms) << "not served again within 15 s";
    EXPECT_LT(back_ms - started_ms, 5000);
    EXPECT_TRUE(server->running()) << server->log();
    EXPECT_EQ(get(port, "/healthz").status, 200);
    for (std::int64_t id : acknowledged)
        EXPECT_EQ(get(port, "/games/" + std::to_string(id) + ".txt").status, 200)
            << "acknowledged game " << id << " lost";
    EXPECT_EQ(server->stop(), 0);
}

#endif

}  // namespace
}  // namespace warptrail::server
