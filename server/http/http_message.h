// SPDX-License-Identifier: MIT
// What a route handler sees and answers, free of the HTTP library: handlers are plain functions that tests
// call without a socket. The server (mhd_server.h) fills a Request from a connection and sends the Response.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace warptrail::server {

struct Request final {
    std::string method;                        // "GET", "HEAD", "POST", ...
    std::string path;                          // decoded, without the query: "/games/7.txt"
    std::map<std::string, std::string> query;  // decoded query arguments (the last of a repeated name)
    std::string content_type;                  // the media type alone, lower case: "multipart/form-data"
    std::string body;                          // the body as sent, when it was not a form
    std::map<std::string, std::string> form;   // the fields of a form body (multipart or urlencoded)
    bool is_form = false;                      // the body was a form: `form` holds it, `body` is empty
    bool form_unreadable = false;              // a form type whose body could not be read as one
    bool body_too_large = false;  // the body was over the server's limit: answered before it all came
    std::string client;           // the client's address, for the rate limiter only
};

struct Response final {
    int status = 200;
    std::string content_type = "text/plain; charset=utf-8";
    std::string body;
    // A large body shared between answers (the page's files), sent instead of `body` when set.
    std::shared_ptr<const std::string> shared_body;
    std::vector<std::pair<std::string, std::string>> headers;  // beside the type and the security headers

    const std::string& content() const { return shared_body ? *shared_body : body; }

    Response& header(std::string name, std::string value) {
        headers.emplace_back(std::move(name), std::move(value));
        return *this;
    }
};

// How a handler answers: called exactly once, from any thread, at once or later (a submission answers from
// the worker that verified it).
using Reply = std::function<void(Response)>;
using Handler = std::function<void(const Request&, Reply)>;

// A short text answer with the status and the message.
Response text_response(int status, std::string text);
// `{"error": message}` with the status.
Response error_response(int status, const std::string& message);
// A JSON document with the status.
Response json_response(int status, std::string json);

}  // namespace warptrail::server
