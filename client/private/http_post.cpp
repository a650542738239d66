// SPDX-License-Identifier: MIT
#include "client/private/http_post.h"

#include <curl/curl.h>

#include <charconv>
#include <memory>
#include <mutex>

#include "client/board_client.h"
#include "text/printable.h"

namespace warptrail {

namespace {

// Sends one recording in a single blocking libcurl transfer and sums up the outcome in an
// HttpAnswer. Incoming data passes through a callback that gathers the body up to a bound and
// stops the transfer beyond it. Once the transfer ends, the status and body are taken over, a
// failure is told apart from that deliberate stop, and the headers are read if an answer came. The
// URL must arrive without a query, since the name is added as one.
struct Received {
    std::string body;
    bool cut = false;
};

// libcurl takes a return other than the number of bytes offered as an error and aborts. A body of
// exactly the bound still fits; a chunk that would pass it is dropped whole.
std::size_t take_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& received = *static_cast<Received*>(user);
    const std::size_t bytes = size * count;
    if (received.body.size() + bytes > kMaxBoardAnswerBytes) {
        received.cut = true;
        return 0;  // ends the transfer: the rest is never read
    }
    received.body.append(data, bytes);
    return bytes;
}

std::optional<std::string> header(CURL* curl, const char* name) {
    curl_header* found = nullptr;
    if (curl_easy_header(curl, name, 0, CURLH_HEADER, -1, &found) != CURLHE_OK || found == nullptr)
        return std::nullopt;
    return std::string(found->value);
}

// The whole text must be a number: '120' gives 120, while '120s', an empty value and the date form
// of Retry-After give nothing.
std::optional<long> seconds_of(const std::string& text) {
    long seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || seconds < 0) return std::nullopt;
    return seconds;
}

}  // namespace

HttpAnswer post_recording(const std::string& url, const std::string& name, const std::string& body,
                          const std::string& token) {
    static std::once_flag started;
    // The global setup serves the whole process, so repeated or concurrent posts run it once.
    std::call_once(started, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    HttpAnswer answer;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        answer.failure = "libcurl cannot start";
        return answer;
    }
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
    const std::string authorization = "Authorization: Bearer " + token;
    for (const char* line : {"Content-Type: text/plain; charset=utf-8", "Accept: application/json"})
        headers.reset(curl_slist_append(headers.release(), line));
    if (!token.empty()) headers.reset(curl_slist_append(headers.release(), authorization.c_str()));

    Received received;
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    std::string target = url;
    if (!name.empty()) {
        std::unique_ptr<char, decltype(&curl_free)> escaped(
            curl_easy_escape(c, name.data(), static_cast<int>(name.size())), &curl_free);
        if (!escaped) {
            answer.failure = "libcurl cannot write the name into the address: out of memory";
            return answer;
        }
        target += "?name=" + std::string(escaped.get());
    }
    curl_easy_setopt(c, CURLOPT_URL, target.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(kBoardConnectTimeout.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(kBoardRequestTimeout.count()));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "warptrail");
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl keeps the pointer and does not copy the body, so `body` must live until the transfer
    // ends. The explicit size lets it hold zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &take_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);

    const CURLcode code = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
    answer.body = std::move(received.body);
    answer.body_cut = received.cut;
    // A transfer stopped by take_body() also ends in an error code, yet with a status of, say, 200
    // it is an answer with body_cut set. Other errors, such as a timeout halfway through the body,
    // reset the status to 0 even if one had come.
    if (code != CURLE_OK && !(received.cut && answer.status != 0)) {
        answer.status = 0;
        answer.failure = printable(error[0] != '\0' ? error : curl_easy_strerror(code), kFirstLine);
        return answer;
    }
    if (const auto retry = header(c, "Retry-After")) answer.retry_after_s = seconds_of(*retry);
    if (const auto moved = header(c, "Location")) answer.location = printable(*moved, kFirstLine);
    return answer;
}

}  // namespace warptrail
