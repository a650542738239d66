// SPDX-License-Identifier: MIT
// The HTTP server: libmicrohttpd with a pool of event-driven (epoll) threads, so a slow client holds a
// connection slot but no thread, and a request whose answer comes later (a submission waiting for its replay)
// is suspended and holds nothing. Requests go to a Router; its answers go back on the connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "server/http/router.h"

namespace warptrail::server {

struct HttpLimits final {
    std::size_t max_body_bytes = 1u << 20;            // beyond: 413 at once (also from Content-Length)
    std::size_t connection_memory_bytes = 32u << 10;  // request line + headers must fit: a flood is cut (431)
    unsigned idle_timeout_s = 15;                     // a connection silent this long is closed
    // A request's headers and body must have come within this many seconds of its first byte (of the
    // connection's start, or of the answer before it on a kept-alive connection); else it is cut. What
    // follows (its answer, held or sent) is not counted.
    unsigned request_deadline_s = 30;
    unsigned max_connections = 2000;
    // Connections at once from one address, except a trusted proxy's: every client behind a proxy shares its
    // address, so the proxy is bounded by max_connections and its clients by the rate limits and max_held.
    unsigned per_ip_connections = 100;
    // Requests held at once for an answer that comes later (a submission waiting for its replay, a picture
    // being made); one more is answered 503 at once, so held requests never take every connection.
    unsigned max_held = 500;
    unsigned listen_backlog = 1024;
    unsigned threads = 2;  // connection threads (event loops), at least 1
    // Proxies (normal_address forms) whose X-Forwarded-For names the client (client_address.h); none: the
    // connection's own address always counts.
    std::vector<std::string> trusted_proxies;
};

// Where to listen: an IPv4 or IPv6 address (written "[::1]" or "::1") and a port (0: any free one).
struct ListenAddress final {
    std::string host = "127.0.0.1";
    std::uint16_t port = 8080;
};
// "127.0.0.1:8080", "[::1]:0", "0.0.0.0:80": none with the reason when not an address and port.
bool parse_listen_address(const std::string& text, ListenAddress& address, std::string& error);

class HttpServer final {
  public:
    // Answers through `router`, which must outlive the server.
    HttpServer(const Router& router, HttpLimits limits);
    ~HttpServer();  // stop()
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and starts the threads; std::runtime_error with the reason when it cannot.
    void start(const ListenAddress& address);
    std::uint16_t port() const;  // the bound port (the one picked when 0 was asked)

    // Closes the listening socket: no new connection is taken; those open are served on.
    void stop_accepting();
    // Waits until no request is being answered, or the bound passes; true when none is.
    bool wait_idle(std::chrono::milliseconds bound) const;
    // Requests held now for an answer that comes later (at most HttpLimits::max_held).
    std::size_t held() const;
    // Stops the threads and closes every connection. Every suspended request must have been answered.
    void stop();

    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace warptrail::server
