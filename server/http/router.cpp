// SPDX-License-Identifier: MIT
#include "server/http/router.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

namespace warptrail::server {

// Holds the HTTP layer's common pieces: a file descriptor served as a body, builders for text,
// JSON and error answers, and the route table's dispatch. Dispatch wraps the caller's reply first,
// so an answer from a handler, now or later from another thread, gets its headers and is counted
// on the same path as a 404 or 405 made here. Routes have to be added and the observer set before
// requests are dispatched, as nothing here locks them.
FileBody::~FileBody() {
    if (fd_ >= 0) ::close(fd_);
}

std::string FileBody::read() const {
    std::string bytes(size_bytes_, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        // pread leaves the descriptor's own position alone, so several readers can share one. It
        // may return fewer bytes than asked, hence the loop.
        const ssize_t n = ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        // An error or an early end gives an empty string rather than a part of the file.
        if (n <= 0) return "";
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

Response text_response(int status, std::string text) {
    Response response;
    response.status = status;
    response.body = std::move(text);
    return response;
}

Response json_response(int status, std::string json) {
    Response response;
    response.status = status;
    response.content_type = "application/json";
    response.body = std::move(json);
    return response;
}

Response error_response(int status, const std::string& message) {
    // Replaced, not refused: a message may quote bytes a client sent.
    const nlohmann::json body = {{"error", message}};
    return json_response(status, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void add_security_headers(Response& response) {
    response.header("X-Content-Type-Options", "nosniff");
    response.header("Referrer-Policy", "no-referrer");
    // Judged by the content type, so the handler must have set it before it replies.
    if (response.content_type.starts_with("text/html"))
        response.header("Content-Security-Policy", kContentSecurityPolicy);
}

void Router::add(std::vector<std::string> methods, Match match, std::string path, Handler handler) {
    routes_.push_back(Route{std::move(methods), match, std::move(path), std::move(handler)});
}

void Router::on_answer(std::function<void(int)> observer) { observer_ = std::move(observer); }

void Router::dispatch(const Request& request, Reply reply) const {
    // The observer is copied into the wrapper, so a late answer does not reach back into the
    // router. An unset observer is skipped.
    Reply finish = [observer = observer_, reply = std::move(reply)](Response response) {
        add_security_headers(response);
        if (observer) observer(response.status);
        reply(std::move(response));
    };
    // Only the lookup treats HEAD as GET; the handler still sees the request's own method.
    const std::string& method = request.method == "HEAD" ? std::string("GET") : request.method;
    const Route* path_match = nullptr;
    for (const Route& route : routes_) {
        const bool matches =
            route.match == Match::Exact ? request.path == route.path : request.path.starts_with(route.path);
        if (!matches) continue;
        if (std::find(route.methods.begin(), route.methods.end(), method) != route.methods.end()) {
            route.handler(request, std::move(finish));
            return;
        }
        // A path match with the wrong method does not end the search, since a later route may take
        // the method. The first such route is remembered for the 405.
        if (path_match == nullptr) path_match = &route;
    }
    if (path_match == nullptr) {
        finish(error_response(404, "not found"));
        return;
    }
    std::string allow;
    // A route taking only GET gives "GET, HEAD".
    for (const std::string& each : path_match->methods) allow += (allow.empty() ? "" : ", ") + each;
    if (std::find(path_match->methods.begin(), path_match->methods.end(), "GET") != path_match->methods.end())
        allow += ", HEAD";
    finish(error_response(405, "method not allowed").header("Allow", allow));
}

}  // namespace warptrail::server
