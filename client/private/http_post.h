// SPDX-License-Identifier: MIT
// One POST of a recording over libcurl, within the bounds of board_client.h: TLS checked against the system's
// CA store (peer and host name, never turned off), http and https only, no redirect followed (a POST that
// moved is told, not re-sent elsewhere with the recording and perhaps a token).
#pragma once

#include <optional>
#include <string>

namespace warptrail {

struct HttpAnswer final {
    long status = 0;                    // the HTTP status; 0 when no answer came
    std::string body;                   // at most kMaxBoardAnswerBytes of it
    bool body_cut = false;              // the answer was longer, and left unread past the bound
    std::optional<long> retry_after_s;  // Retry-After, in seconds
    std::string location;               // Location, of an answer that says the board moved
    std::string failure;                // no answer: libcurl's reason, one printable line
};

// Posts `body` as text/plain; charset=utf-8 to `url`, with ?name=NAME (percent-encoded) when `name` is not
// empty and "Authorization: Bearer TOKEN" when `token` is not.
HttpAnswer post_recording(const std::string& url, const std::string& name, const std::string& body,
                          const std::string& token);

}  // namespace warptrail
