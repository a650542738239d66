// SPDX-License-Identifier: MIT
// The server behind the reverse proxy of docs/deploy.md: a real nginx the test starts (its own config and
// prefix in a scratch folder, a loopback port) in front of warptrail-server. Every request through it comes
// from the proxy's one address, so nothing a client holds there may take the players' connections.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "http/loopback.h"
#include "http/server_process.h"
#include "support/loopback.h"

namespace warptrail::server {
namespace {

using testing::Connection;

// nginx in the foreground with the config of docs/deploy.md (without TLS) in front of one server.
class Nginx final {
  public:
    Nginx(const ScratchDir& scratch, std::uint16_t upstream_port)
        : prefix_(scratch / "nginx"), port_(warptrail::testing::free_loopback_port()) {
        std::filesystem::create_directories(prefix_ / "temp");
        const std::string prefix = prefix_.string();
        std::ofstream(prefix_ / "nginx.conf")
            << (geteuid() == 0 ? "user root;\n" : "") << "worker_processes 1;\ndaemon off;\npid " << prefix
            << "/nginx.pid;\nerror_log " << prefix
            << "/error.log warn;\nevents { worker_connections 4096; }\n"
            << "http {\n  access_log off;\n  client_body_temp_path " << prefix
            << "/temp/body;\n  proxy_temp_path " << prefix << "/temp/proxy;\n  fastcgi_temp_path " << prefix
            << "/temp/fastcgi;\n  uwsgi_temp_path " << prefix << "/temp/uwsgi;\n  scgi_temp_path " << prefix
            << "/temp/scgi;\n"
            << "  upstream warptrail {\n    server 127.0.0.1:" << upstream_port
            << ";\n    keepalive 32;\n  }\n"
            << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    client_max_body_size 1m;\n"
            << "    location / {\n      proxy_pass http://warptrail;\n      proxy_http_version 1.1;\n"
            << "      proxy_set_header Connection \"\";\n      proxy_set_header Host $host;\n"
            << "      proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;\n"
            << "      proxy_read_timeout 60s;\n    }\n  }\n}\n";
        std::vector<std::string> all = {
            "/usr/sbin/nginx", "-p", prefix, "-c", prefix + "/nginx.conf", "-e", prefix + "/error.log"};
        std::vector<char*> argv;
        for (std::string& each : all) argv.push_back(each.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
        // Up once it takes a connection.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (pid_ > 0 && !listening() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
    }
    ~Nginx() {
        if (pid_ <= 0) return;
        kill(pid_, SIGQUIT);
        waitpid(pid_, nullptr, 0);
    }
    std::uint16_t port() const { return port_; }
    bool listening() const {
        try {
            Connection probe(port_);
            return true;
        } catch (const std::runtime_error&) {
            return false;
        }
    }
    std::string log() const { return read_file(prefix_ / "error.log"); }
    httplib::Client client() const { return loopback_client(port_); }

  private:
    std::filesystem::path prefix_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};

// A verifier that answers a one-round game at once, and makes a picture only once the test lets it (a file
// appears), so the requests for it are held at the server meanwhile.
std::string write_holding_verifier(const ScratchDir& scratch) {
    const std::string path = scratch.file("holding-verify");
    std::ofstream(path) << "#!/usr/bin/python3\nimport json, os, sys, time, zlib\nrelease = " << '"'
                        << scratch.file("release") << '"' << R"(
text = sys.stdin.read()
if "--gif" in sys.argv:
    while not os.path.exists(release):
        time.sleep(0.05)
    sys.stdout.write("GIF89a" + "x" * 100)
    sys.exit(0)
)" << kStubAnswer;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// The server's gauge of held requests, read from it directly.
int held_requests(const ServerProcess& server) {
    httplib::Client http = server.client();
    const auto answer = http.Get("/metrics");
    if (!answer) return -1;
    std::smatch found;
    static const std::regex gauge("\nwarptrail_requests_held ([0-9]+)\n");
    return std::regex_search(answer->body, found, gauge) ? std::stoi(found[1]) : -1;
}

TEST(BehindNginx, TwoHundredHeldRequestsLeaveThePlayersServed) {
    signal(SIGPIPE, SIG_IGN);
    ScratchDir scratch("nginx");
    ServerProcess server(
        scratch, {"--verifier", write_holding_verifier(scratch), "--trusted-proxy", "127.0.0.1",
                  "--submit-rate", "600", "--db", scratch.file("scores.db"), "--data", scratch.string()});
    ASSERT_NE(server.port(), 0) << server.log();
    Nginx nginx(scratch, server.port());
    ASSERT_TRUE(nginx.listening()) << nginx.log();
    httplib::Client player = nginx.client();
    const auto first = player.Post("/api/games", recording(), "text/plain");
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 201) << first->body;

    // 200 clients ask for the game's picture through the proxy, each on a connection of its own: all held
    // at the server (one picture being made), every one on a connection from the proxy's address.
    constexpr int kHeld = 200;
    std::vector<std::unique_ptr<Connection>> waiting;
    for (int i = 0; i < kHeld; ++i) {
        waiting.push_back(std::make_unique<Connection>(nginx.port()));
        ASSERT_TRUE(
            waiting.back()->send("GET /games/1.gif HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    }
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (held_requests(server) < kHeld && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(held_requests(server), kHeld) << nginx.log();

    // Meanwhile a player reads the board and submits a game, through the same proxy.
    const auto board = player.Get("/");
    ASSERT_TRUE(board);
    EXPECT_EQ(board->status, 200);
    const auto submitted = player.Post("/api/games", recording("\"xyz\""), "text/plain");
    ASSERT_TRUE(submitted);
    EXPECT_EQ(submitted->status, 201) << submitted->body;

    // Let go: every held request gets its picture.
    std::ofstream(scratch.file("release")) << "\n";
    int pictures = 0;
    for (auto& each : waiting)
        if (const std::string answer = each->read_for(30s); answer.starts_with("HTTP/1.1 200")) ++pictures;
    EXPECT_EQ(pictures, kHeld) << nginx.log();
    EXPECT_EQ(nginx.log().find("connection limit"), std::string::npos) << nginx.log();
}

}  // namespace
}  // namespace warptrail::server
