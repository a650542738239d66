// SPDX-License-Identifier: MIT
// The route table: which handler answers a request, by its path (exact, or a prefix the handler reads on)
// and method. Every answer passes through it, so the security headers and the count by status are set in one
// place whatever answered.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "server/http/http_message.h"

namespace warptrail::server {

// The Content-Security-Policy of every HTML answer: no inline script or style, WebAssembly and the sound
// worklet allowed, nothing from elsewhere.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; img-src 'self' data: blob:; "
    "connect-src 'self'; media-src 'self' blob:; worker-src 'self' blob:; base-uri 'self'; form-action "
    "'self'; "
    "frame-ancestors 'none'";

// Adds the headers every answer carries (nosniff, no referrer; the CSP on HTML).
void add_security_headers(Response& response);

class Router final {
  public:
    enum class Match { Exact, Prefix };

    // `methods` lists what the route takes ("GET" also takes "HEAD"). Routes are tried in the order added.
    void add(std::vector<std::string> methods, Match match, std::string path, Handler handler);
    // Called with the status of every answer (for the metrics), from the thread that answers.
    void on_answer(std::function<void(int status)> observer);

    // Answers through the matching route: 404 when no path matches, 405 (with Allow) when its method is not
    // taken. The reply gets the security headers.
    void dispatch(const Request& request, Reply reply) const;

  private:
    struct Route final {
        std::vector<std::string> methods;
        Match match = Match::Exact;
        std::string path;
        Handler handler;
    };
    std::vector<Route> routes_;
    std::function<void(int)> observer_;
};

}  // namespace warptrail::server
