// SPDX-License-Identifier: MIT
// The post itself against a stand-in board on a loopback port (libmicrohttpd), for what the real server never
// answers: a redirect (told, never followed with the recording), an answer past the bound (left unread), and
// the request as the board must see it (the type, the name in the query, the token's header).
#include "client/private/http_post.h"

#include <gtest/gtest.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <atomic>
#include <mutex>
#include <string>

#include "client/board_client.h"

namespace warptrail {
namespace {

// Runs a small HTTP daemon inside the test process, so a test can check both what post_recording
// returns and what arrived at the other end. The request path picks the scenario: a redirect, the
// redirect's target, an oversized answer, or, for other paths, a plain 201 with the request's
// details kept. The daemon's own thread runs answer() and fills the seen_ strings under seen_lock,
// and the test reads them under the same lock once the post has returned. Each test checks
// running() before url(), which needs a started daemon.
class StandIn final {
  public:
    StandIn() {
        // address_ is declared last but already set here, because member initializers run before
        // the constructor's body. Its port stays 0, so the system picks a free one.
        daemon_ = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG, 0, nullptr, nullptr,
                                   &StandIn::answer, this, MHD_OPTION_SOCK_ADDR, &address_, MHD_OPTION_END);
    }
    ~StandIn() {
        // Stopping the daemon ends its thread while the members that answer() uses still exist.
        if (daemon_ != nullptr) MHD_stop_daemon(daemon_);
    }
    std::string url() const {
        const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
        return "http://127.0.0.1:" + std::to_string(info->port);
    }
    bool running() const { return daemon_ != nullptr; }

    // Atomic because the daemon's thread counts and the test's thread compares without taking
    // seen_lock.
    std::atomic<int> elsewhere_hits{0};
    std::mutex seen_lock;
    std::string seen_type, seen_name, seen_authorization, seen_body;

  private:
    static MHD_Result answer(void* self_, MHD_Connection* connection, const char* url, const char*,
                             const char*, const char* data, size_t* size, void** state) {
        auto& self = *static_cast<StandIn*>(self_);
        // The body comes in pieces, then a last call with none.
        if (*state == nullptr) {
            *state = new std::string;
            // The first call carries headers only; returning without a queued response lets the
            // library go on to read the body.
            return MHD_YES;
        }
        auto* body = static_cast<std::string*>(*state);
        if (*size != 0) {
            // Setting the size to 0 tells the library the whole piece was consumed; bytes left
            // over would be offered again.
            body->append(data, *size);
            *size = 0;
            return MHD_YES;
        }
        const std::string path = url;
        unsigned status = 201;
        std::string text = R"({"id": 1, "rounds": []})";
        const char* location = nullptr;
        if (path == "/moved/api/games") {
            status = 301;
            location = "/elsewhere/api/games";
        } else if (path == "/elsewhere/api/games") {
            // A client that followed the redirect would end here with the default 201, so the
            // status and this count would both show it.
            ++self.elsewhere_hits;
        } else if (path == "/big/api/games") {
            text.assign(kMaxBoardAnswerBytes + 4096, ' ');
        } else {
            const std::lock_guard<std::mutex> hold(self.seen_lock);
            const auto value = [&](MHD_ValueKind kind, const char* key) {
                const char* found = MHD_lookup_connection_value(connection, kind, key);
                return std::string(found != nullptr ? found : "");
            };
            self.seen_type = value(MHD_HEADER_KIND, "Content-Type");
            self.seen_name = value(MHD_GET_ARGUMENT_KIND, "name");
            self.seen_authorization = value(MHD_HEADER_KIND, "Authorization");
            self.seen_body = *body;
        }
        delete body;
        *state = nullptr;
        // text is a local and the answer is sent after this function returns, so the library must
        // take its own copy.
        MHD_Response* response =
            MHD_create_response_from_buffer(text.size(), text.data(), MHD_RESPMEM_MUST_COPY);
        if (location != nullptr) MHD_add_response_header(response, "Location", location);
        const MHD_Result queued = MHD_queue_response(connection, status, response);
        MHD_destroy_response(response);
        return queued;
    }

    sockaddr_in address_ = [] {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }();
    MHD_Daemon* daemon_ = nullptr;
};

TEST(HttpPost, SendsTheRecordingAsTheBoardTakesIt) {
    StandIn board;
    ASSERT_TRUE(board.running());
    // Sent raw, the & would end the query argument early, so the name only arrives whole if it was
    // encoded.
    const HttpAnswer answer =
        post_recording(board.url() + "/api/games", "Zoë & Kim?", "# the game\n", "TOKEN-1");
    EXPECT_EQ(answer.status, 201) << answer.failure;
    const std::lock_guard<std::mutex> hold(board.seen_lock);
    EXPECT_EQ(board.seen_type, "text/plain; charset=utf-8");
    EXPECT_EQ(board.seen_name, "Zoë & Kim?");  // percent-encoded on the way, whole on arrival
    EXPECT_EQ(board.seen_authorization, "Bearer TOKEN-1");
    EXPECT_EQ(board.seen_body, "# the game\n");
}

TEST(HttpPost, ARedirectIsToldAndNotFollowed) {
    StandIn board;
    ASSERT_TRUE(board.running());
    const HttpAnswer answer = post_recording(board.url() + "/moved/api/games", "", "# the game\n", "TOKEN-1");
    EXPECT_EQ(answer.status, 301);
    EXPECT_EQ(answer.location, "/elsewhere/api/games");
    EXPECT_EQ(board.elsewhere_hits, 0);
}

TEST(HttpPost, AnAnswerPastTheBoundIsLeftUnread) {
    StandIn board;
    ASSERT_TRUE(board.running());
    const HttpAnswer answer = post_recording(board.url() + "/big/api/games", "", "# the game\n", "");
    EXPECT_EQ(answer.status, 201);
    EXPECT_TRUE(answer.body_cut);
    EXPECT_LE(answer.body.size(), kMaxBoardAnswerBytes);
}

}  // namespace
}  // namespace warptrail
