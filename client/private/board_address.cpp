// SPDX-License-Identifier: MIT
#include <curl/curl.h>

#include <cctype>
#include <memory>

#include "client/board_client.h"
#include "text/printable.h"

namespace warptrail {

namespace {

using Url = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// A part of the URL, or nothing when it has none.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
    char* value = nullptr;
    if (curl_url_get(url, which, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string text(value);
    curl_free(value);
    return text;
}

bool is_loopback(std::string_view host) {
    return host == "localhost" || host == "[::1]" || host.starts_with("127.");
}

}  // namespace

std::optional<BoardAddress> board_address(std::string_view text, std::string& error) {
    const std::string shown = "'" + printable(text) + "'";
    Url url(curl_url(), &curl_url_cleanup);
    if (!url) {
        error = "cannot read the board's address: out of memory";
        return std::nullopt;
    }
    // A scheme is required: "board.example" alone might mean either.
    if (const CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0);
        code != CURLUE_OK) {
        error = "the board's address " + shown + " is not a URL such as https://board.example (" +
                printable(curl_url_strerror(code), kFirstLine) + ")";
        return std::nullopt;
    }
    const std::string scheme = part(url.get(), CURLUPART_SCHEME).value_or("");
    if (scheme != "http" && scheme != "https") {
        error = "the board's address " + shown + " must start with http:// or https://";
        return std::nullopt;
    }
    // A password on the command line is seen by every user of the machine; the board takes none anyway.
    if (part(url.get(), CURLUPART_USER) || part(url.get(), CURLUPART_PASSWORD)) {
        error = "the board's address " + shown + " holds a user or password: give the board's address alone";
        return std::nullopt;
    }
    if (part(url.get(), CURLUPART_QUERY) || part(url.get(), CURLUPART_FRAGMENT)) {
        error = "the board's address " + shown +
                " holds a query or fragment: give the board's address alone (" +
                "the game is sent to its /api/games)";
        return std::nullopt;
    }
    const std::optional<std::string> host = part(url.get(), CURLUPART_HOST);
    if (!host || host->empty()) {
        error = "the board's address " + shown + " names no host";
        return std::nullopt;
    }
    // Host names are the same in any case; the origin keys the claim tokens, so it is written in one.
    std::string host_name = *host;
    for (char& c : host_name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::optional<std::string> port = part(url.get(), CURLUPART_PORT);
    const std::string default_port = part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
    std::string path = part(url.get(), CURLUPART_PATH).value_or("/");
    while (!path.empty() && path.back() == '/') path.pop_back();

    BoardAddress board;
    board.origin = scheme + "://" + host_name + ":" + default_port;
    board.base = scheme + "://" + host_name + (port ? ":" + *port : "") + path;
    board.games_url = board.base + "/api/games";
    board.keeps_secrets = scheme == "https" || is_loopback(host_name);
    return board;
}

}  // namespace warptrail
