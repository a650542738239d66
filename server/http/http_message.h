// SPDX-License-Identifier: MIT
// What a route handler sees and answers, free of the HTTP library: handlers are plain functions that tests
// call without a socket. The server (mhd_server.h) fills a Request from a connection and sends the Response.
#pragma once

#include <cstdint>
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
    bool accepts_gzip = false;    // Accept-Encoding takes gzip
    std::string if_none_match;    // the If-None-Match header as sent
    std::string authorization;    // the Authorization header as sent
};

// A file sent as it stands on the disk: the library copies its bytes from the file to the connection, so no
// connection holds them in memory. Owns the descriptor, closed when the last answer holding it goes.
class FileBody final {
  public:
    FileBody(int fd, std::uint64_t size_bytes) : fd_(fd), size_bytes_(size_bytes) {}
    ~FileBody();
    FileBody(const FileBody&) = delete;
    FileBody& operator=(const FileBody&) = delete;
    int fd() const { return fd_; }
    std::uint64_t size_bytes() const { return size_bytes_; }
    // The whole file read (for tests and small files); "" when it cannot be read.
    std::string read() const;

  private:
    int fd_ = -1;
    std::uint64_t size_bytes_ = 0;
};

struct Response final {
    int status = 200;
    std::string content_type = "text/plain; charset=utf-8";
    std::string body;
    // A large body shared between answers (the page's files), sent instead of `body` when set.
    std::shared_ptr<const std::string> shared_body;
    // A file sent instead of either (a kept picture).
    std::shared_ptr<const FileBody> file_body;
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
