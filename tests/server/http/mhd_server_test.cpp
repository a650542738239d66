// SPDX-License-Identifier: MIT
// The HTTP server in this process on a loopback port, with plain handlers: bodies and forms, the body limit,
// answers that come later, and clients that misbehave (a header flood, trickling headers, silence) while the
// others are still served.
#include "server/http/mhd_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "server/http/loopback.h"

namespace warptrail::server {
namespace {

using namespace std::chrono_literals;
using testing::Connection;

// Runs the real server on a free loopback port and checks it from outside, with an HTTP library
// for well-behaved requests and raw connections for the rest. The fixture registers four small
// routes, and a test then calls start with the limits it wants to provoke. Many tests finish by
// timing /hello, which does no work, so a slow answer there means that other clients are holding
// the server up. Replies parked by /held stay with the fixture until answer_held sends them, at
// the latest when the test ends.
class HttpServerTest : public ::testing::Test {
  protected:
    HttpServerTest() {
        router.add({"GET"}, Router::Match::Exact, "/hello",
                   [](const Request&, Reply reply) { reply(text_response(200, "hello")); });
        router.add({"POST"}, Router::Match::Exact, "/echo", [this](const Request& request, Reply reply) {
            // The handler is called for a refused body as well, which is what this counter lets a
            // test check.
            if (request.body_too_large) ++too_large_seen;
            std::string text =
                request.body_too_large ? "too large" : "body " + std::to_string(request.body.size());
            // Query values are marked with a question mark and form values are not, so a test sees
            // which way a value came in.
            for (const auto& [name, value] : request.query) text += "\n?" + name + "=" + value;
            for (const auto& [name, value] : request.form) text += "\n" + name + "=" + value;
            if (request.form_unreadable) text += "\nunreadable";
            reply(text_response(request.body_too_large ? 413 : 200, text));
        });
        // Held until the test lets go (answered then, or at the end of the test).
        router.add({"GET"}, Router::Match::Exact, "/held", [this](const Request&, Reply reply) {
            // Handlers run on the server's threads while the test thread empties the list, hence
            // the lock.
            std::lock_guard lock(held_mutex);
            held.push_back(std::move(reply));
        });
        // Answered from another thread a while later: the connection waits suspended.
        router.add({"GET"}, Router::Match::Exact, "/later", [](const Request&, Reply reply) {
            // The thread takes its own copy of the reply, because the handler returns long before
            // the answer is sent.
            std::thread([reply] {
                std::this_thread::sleep_for(500ms);
                reply(text_response(200, "later"));
            }).detach();
        });
    }

    void start(HttpLimits limits = {}) {
        server = std::make_unique<HttpServer>(router, limits);
        // Port 0 lets the system choose a free one, so tests can run side by side; the real number
        // is read back with port().
        server->start(ListenAddress{"127.0.0.1", 0});
        ASSERT_NE(server->port(), 0);
    }

    httplib::Client client() {
        httplib::Client http("127.0.0.1", server->port());
        http.set_connection_timeout(5);
        http.set_read_timeout(5);
        return http;
    }

    // The slowest of `count` GET /hello answers, each on its own connection.
    std::chrono::milliseconds slowest_hello(int count) {
        std::chrono::milliseconds slowest{0};
        for (int i = 0; i < count; ++i) {
            const auto begun = std::chrono::steady_clock::now();
            // A new client each time, so the measured time includes connecting and a server slow
            // to accept shows up too.
            httplib::Client http = client();
            const auto answer = http.Get("/hello");
            EXPECT_TRUE(answer && answer->status == 200);
            slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - begun));
        }
        return slowest;
    }

    void answer_held() {
        std::vector<Reply> replies;
        {
            std::lock_guard lock(held_mutex);
            // Swapped out under the lock and answered outside it, so a /held request arriving
            // meanwhile is not blocked by the replies being sent.
            replies.swap(held);
        }
        for (Reply& reply : replies) reply(text_response(200, "let go"));
    }
    ~HttpServerTest() override {
        // Held requests are answered first, since nothing else would finish them and the wait
        // below would run its full 2 s. A test that never called start has no server to wait for.
        answer_held();
        if (server) server->wait_idle(2s);
    }

    // Declared before the server, so it is destroyed after it.
    Router router;
    std::unique_ptr<HttpServer> server;
    std::atomic<int> too_large_seen{0};
    std::mutex held_mutex;
    std::vector<Reply> held;
};

TEST_F(HttpServerTest, AnswersWithTheRouterHeadersAndHead) {
    start();
    httplib::Client http = client();
    const auto answer = http.Get("/hello");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "hello");
    EXPECT_EQ(answer->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(answer->get_header_value("Content-Type"), "text/plain; charset=utf-8");
    // Only GET was registered for this path: HEAD has to be served by the GET route, with its body
    // left out.
    const auto head = http.Head("/hello");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_TRUE(head->body.empty());
    const auto missing = http.Get("/nowhere");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

TEST_F(HttpServerTest, BodiesAndFormsReachTheHandler) {
    start();
    httplib::Client http = client();
    const auto plain = http.Post("/echo", std::string(1000, 'x'), "text/plain");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->body, "body 1000");

    // The recording is sent as a file part and the name as a plain field; both must arrive as form
    // values, with the raw body reported as empty. They come out by name, not in the order sent.
    const httplib::MultipartFormDataItems items = {
        {"recording", "# line one\n10.0 A\n", "game.txt", "text/plain"}, {"name", "\u263A<&", "", ""}};
    const auto multipart = http.Post("/echo", items);
    ASSERT_TRUE(multipart);
    EXPECT_EQ(multipart->body, "body 0\nname=\u263A<&\nrecording=# line one\n10.0 A\n");

    const auto urlencoded =
        http.Post("/echo", "recording=%23+a%0Ab&name=Z%C3%A9", "application/x-www-form-urlencoded");
    ASSERT_TRUE(urlencoded);
    EXPECT_EQ(urlencoded->body, "body 0\nname=Z\u00e9\nrecording=# a\nb");

    // A query's values whole, with a NUL in them where one was sent (for the name's checks to refuse).
    const auto query = http.Post("/echo?name=a%00b&x=%3C%26", "", "text/plain");
    ASSERT_TRUE(query);
    // The length is given because the text holds a NUL, at which a plain literal would end: 6
    // characters for the first line, 9 for the second, 5 for the third and 2 line breaks make 22.
    EXPECT_EQ(query->body, std::string("body 0\n?name=a\0b\n?x=<&", 22));
}

TEST_F(HttpServerTest, ABodyOverTheLimitIsRefusedBeforeItComes) {
    start();
    // Declared too large: answered before a byte of the body is sent.
    Connection declared(server->port());
    // Declares 2 MiB, twice what is allowed, and sends only the headers, so any answer must come
    // from the declared length alone.
    declared.send(
        "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\nContent-Length: 2097152\r\n\r\n");
    EXPECT_TRUE(declared.read_for(3s).starts_with("HTTP/1.1 413")) << "answered without the body";

    // Sent in chunks without a length: cut off once the limit is passed, the rest not read.
    Connection chunked(server->port());
    chunked.send(
        "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n");
    // The chunk size is written in hex: 10000 is 65,536 bytes. Sixteen chunks make exactly 1 MiB,
    // so the seventeenth passes the limit.
    const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
    // The results of send are ignored, as the server may close while chunks are still going out.
    for (int i = 0; i < 24; ++i) chunked.send(chunk);  // 1.5 MiB: the kernel's buffers may take it all
    EXPECT_TRUE(chunked.closed_within(3s));
    EXPECT_EQ(too_large_seen.load(), 2) << "the handler saw both, so a submission counts them";

    httplib::Client http = client();
    // The other side of the boundary: 1,048,576 bytes are accepted, so only a larger body is
    // refused.
    const auto at_limit = http.Post("/echo", std::string(1u << 20, 'x'), "text/plain");
    ASSERT_TRUE(at_limit);
    EXPECT_EQ(at_limit->body, "body 1048576") << "1 MiB itself is taken";
}

TEST_F(HttpServerTest, AnAnswerThatComesLaterHoldsNoConnectionThread) {
    HttpLimits limits;
    // With a single thread, one request that kept it while waiting would stall everyone else.
    limits.threads = 1;
    start(limits);
    std::vector<std::future<int>> waiting;
    for (int i = 0; i < 6; ++i)
        waiting.push_back(std::async(std::launch::async, [this] {
            httplib::Client http = client();
            const auto answer = http.Get("/later");
            return answer && answer->body == "later" ? answer->status : 0;
        }));
    // Time for the six requests to arrive, yet well short of the 500 ms after which they are
    // answered, so the timing below falls while they wait.
    std::this_thread::sleep_for(100ms);
    EXPECT_LT(slowest_hello(5), 250ms) << "six suspended requests on the one thread";
    for (auto& each : waiting) EXPECT_EQ(each.get(), 200);
}

TEST_F(HttpServerTest, AHeaderFloodIsCutAndOthersAreStillServed) {
    start();
    Connection flood(server->port());
    // No blank line follows, so the headers never end and the request is never complete.
    flood.send("GET /hello HTTP/1.1\r\nHost: x\r\n");
    std::string line = "X-Flood: " + std::string(40, 'f') + "\r\n";
    std::string block;
    for (int i = 0; i < 1000; ++i) block += line;
    bool cut = false;
    // A line is 51 bytes, so a block is 51,000 and the whole flood about 2 MB. The loop stops as
    // soon as the server no longer takes the bytes.
    for (int i = 0; i < 40 && !cut; ++i) cut = !flood.send(block);  // 40,000 lines at most
    const std::string answer = flood.read_for(2s);
    // Three endings are accepted: a connection cut while sending, a 431, or a close without an
    // answer, since a reset can discard an answer before it is read.
    EXPECT_TRUE(cut || answer.starts_with("HTTP/1.1 431") || answer.empty()) << answer.substr(0, 200);
    EXPECT_FALSE(answer.find("hello") != std::string::npos) << "the flooded request was not served";
    EXPECT_LT(slowest_hello(10), 250ms);
}

TEST_F(HttpServerTest, TricklingAndSilentClientsHoldNoOneElseUp) {
    HttpLimits limits;
    // Short enough for the silent client below to be cut quickly, but longer than the pause
    // between two trickled lines, so the slow clients are not idle by this measure.
    limits.idle_timeout_s = 1;
    start(limits);
    std::vector<std::unique_ptr<Connection>> slow;
    for (int i = 0; i < 8; ++i) {
        slow.push_back(std::make_unique<Connection>(server->port()));
        slow.back()->send("GET /hello HTTP/1.1\r\nHost: x\r\n");
    }
    std::chrono::milliseconds slowest{0};
    for (int round = 0; round < 4; ++round) {
        // Each line keeps the eight requests unfinished but active while the others are timed.
        for (auto& each : slow) each->send("X-Slow: " + std::to_string(round) + "\r\n");
        slowest = std::max(slowest, slowest_hello(5));
        std::this_thread::sleep_for(300ms);
    }
    EXPECT_LT(slowest, 250ms) << "eight clients trickling headers";

    Connection silent(server->port());
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_TRUE(silent.closed_within(4s)) << "a silent connection is closed";
    // The lower bound shows that the idle timeout closed it, not an immediate refusal; 100 ms are
    // allowed because the clock starts after the connection is made.
    EXPECT_GE(std::chrono::steady_clock::now() - begun, 900ms);
}

// A client that keeps sending, a byte at a time, is still cut once its request has taken the deadline: in its
// headers or in its body, though it is never silent long enough for the idle timeout.
TEST_F(HttpServerTest, ARequestThatTakesLongerThanTheDeadlineIsCut) {
    HttpLimits limits;
    // Counts for the whole request, unlike the idle timeout, which a single byte now and then
    // would keep from expiring.
    limits.request_deadline_s = 2;
    start(limits);
    struct Case {
        const char* what;
        std::string begin;
        std::string trickle;
    };
    // One case stalls after complete headers, the other inside them. At one byte per 300 ms the
    // 1000-byte body would need five minutes, so neither request can finish by itself.
    const Case cases[] = {
        {"a slow body",
         "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\nContent-Length: 1000\r\n\r\n", "x"},
        {"slow headers", "GET /hello HTTP/1.1\r\nHost: x\r\n", "X-Slow: 1\r\n"},
    };
    for (const Case& each : cases) {
        Connection slow(server->port());
        slow.send(each.begin);
        const auto begun = std::chrono::steady_clock::now();
        bool cut = false;
        while (!cut && std::chrono::steady_clock::now() - begun < 10s) {
            // closed_within is also the pause between two sends: it waits up to 300 ms and notices
            // a close during that time. A failed send counts as a cut as well.
            cut = !slow.send(each.trickle) || slow.closed_within(300ms);
        }
        EXPECT_TRUE(cut) << each.what << " still open after 10 s";
        // Set below the 2 s deadline to leave slack, but high enough to catch a connection closed
        // at its first pause.
        EXPECT_GE(std::chrono::steady_clock::now() - begun, 1500ms)
            << each.what << " cut before its deadline";
    }
    EXPECT_LT(slowest_hello(3), 250ms);
}

TEST_F(HttpServerTest, ATrustedProxyIsNotHeldToThePerAddressCap) {
    // The same steps run twice, on a new server each time, with only the trusted proxy differing,
    // so a different result can only come from that.
    for (const bool proxied : {false, true}) {
        HttpLimits limits;
        limits.per_ip_connections = 3;
        if (proxied) limits.trusted_proxies = {"127.0.0.1"};
        start(limits);
        std::vector<std::unique_ptr<Connection>> open;
        for (int i = 0; i < 3; ++i) {
            open.push_back(std::make_unique<Connection>(server->port()));
            // Kept alive: the three stay open.
            open.back()->send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
            EXPECT_TRUE(open.back()->read_for(200ms).starts_with("HTTP/1.1 200"));
        }
        // Connections 4 to 10 from the same address: closed at once by a server that caps it, served
        // through a proxy it trusts.
        int served = 0;
        // The three open connections already fill the cap, so without the proxy none of these
        // seven may be served. They ask for the connection to be closed, so each read ends with
        // the answer instead of waiting out its second.
        for (int i = 0; i < 7; ++i) {
            open.push_back(std::make_unique<Connection>(server->port()));
            open.back()->send("GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
            if (open.back()->read_for(1s).starts_with("HTTP/1.1 200")) ++served;
        }
        EXPECT_EQ(served, proxied ? 7 : 0) << (proxied ? "behind the proxy" : "one address alone");
        // The client ends are closed before the server is stopped and the next round replaces it.
        open.clear();
        server->stop();
    }
}

TEST_F(HttpServerTest, HeldRequestsHaveABoundOfTheirOwn) {
    HttpLimits limits;
    // Two waiting requests fill the bound; the third shows what happens beyond it.
    limits.max_held = 2;
    start(limits);
    std::vector<std::unique_ptr<Connection>> waiting;
    for (int i = 0; i < 2; ++i) {
        waiting.push_back(std::make_unique<Connection>(server->port()));
        waiting.back()->send("GET /held HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    }
    // Both held (nothing answered yet), so a third is refused at once.
    for (auto& each : waiting) EXPECT_EQ(each->read_for(300ms), "");
    Connection third(server->port());
    third.send("GET /held HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const std::string refused = third.read_for(2s);
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 503")) << refused.substr(0, 100);
    // The refusal tells the client when to try again, so a full server reads as a passing state.
    EXPECT_NE(refused.find("Retry-After: 5"), std::string::npos);
    EXPECT_LT(slowest_hello(3), 250ms) << "other requests are served meanwhile";
    answer_held();
    for (auto& each : waiting) EXPECT_TRUE(each->read_for(2s).starts_with("HTTP/1.1 200"));
    // The slots are free again.
    Connection again(server->port());
    again.send("GET /held HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    // Silence is the success here: a slot still taken would have brought a 503 at once. The
    // fixture's destructor answers this request.
    EXPECT_EQ(again.read_for(300ms), "");
}

TEST_F(HttpServerTest, APathWithAControlCharacterIsRefused) {
    start();
    struct Case {
        const char* path;
        const char* status;
    };
    // Escaped control characters, 7f included, are refused anywhere in the path. A path is decoded
    // once only: %2500 becomes the text %00, an ordinary unknown path, so 404. A space is no
    // control character, and a NUL in the query is left to the handler.
    const Case cases[] = {
        {"/hello%00", "400"},    {"/hello%00x", "400"}, {"/hello%0a", "400"}, {"/hello%1F", "400"},
        {"/hello%7f", "400"},    {"/he%01llo", "400"},  {"/hello", "200"},    {"/hello%2500", "404"},
        {"/hello?x=%00", "200"}, {"/hello%20", "404"},
    };
    for (const Case& each : cases) {
        Connection connection(server->port());
        // The path is written into the request line as it stands, so no client library can escape
        // or reject it first.
        connection.send(std::string("GET ") + each.path +
                        " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        const std::string answer = connection.read_for(2s);
        EXPECT_TRUE(answer.starts_with(std::string("HTTP/1.1 ") + each.status))
            << each.path << ": " << answer.substr(0, 60);
    }
}

TEST(ListenAddress, IPv4AndIPv6AndAFreePort) {
    Router router;
    router.add({"GET"}, Router::Match::Exact, "/",
               [](const Request&, Reply reply) { reply(text_response(200, "v6")); });
    HttpServer server(router, HttpLimits{});
    ListenAddress address;
    std::string error;
    // The brackets separate the address from the port, as an IPv6 address has colons of its own.
    ASSERT_TRUE(parse_listen_address("[::1]:0", address, error)) << error;
    try {
        server.start(address);
    } catch (const std::runtime_error& failure) {
        // A machine without IPv6 makes start throw; that says nothing about the server, so the
        // test is skipped, not failed.
        GTEST_SKIP() << "no IPv6 loopback here: " << failure.what();
    }
    httplib::Client http("::1", server.port());
    http.set_connection_timeout(5);
    const auto answer = http.Get("/");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "v6");

    HttpServer taken(router, HttpLimits{});
    // The first server still listens on this port, so starting a second one there must throw and
    // not share it silently.
    EXPECT_THROW(taken.start(ListenAddress{"::1", server.port()}), std::runtime_error);
}

}  // namespace
}  // namespace warptrail::server
