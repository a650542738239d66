// SPDX-License-Identifier: MIT
#include "server/http/client_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>

namespace warptrail::server {

// Finds the address a request counts for by walking X-Forwarded-For from its right end, one
// trusted hop at a time. Each entry is trimmed and brought to the written form inet_ntop gives,
// because trusted proxies are matched by plain string equality.
std::optional<std::string> normal_address(std::string_view text) {
    const std::string address(text);
    char written[INET6_ADDRSTRLEN] = {};
    in_addr v4{};
    if (::inet_pton(AF_INET, address.c_str(), &v4) == 1 && ::inet_ntop(AF_INET, &v4, written, sizeof written))
        return std::string(written);
    in6_addr v6{};
    if (::inet_pton(AF_INET6, address.c_str(), &v6) == 1 &&
        ::inet_ntop(AF_INET6, &v6, written, sizeof written))
        return std::string(written);
    return std::nullopt;
}

namespace {

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool is_trusted(const std::string& address, const std::vector<std::string>& trusted_proxies) {
    return std::find(trusted_proxies.begin(), trusted_proxies.end(), address) != trusted_proxies.end();
}

}  // namespace

std::string client_of(const std::string& connection, std::string_view forwarded_for,
                      const std::vector<std::string>& trusted_proxies) {
    std::string client = connection;
    // With proxies P and Q trusted, a connection from P and the header "X, C, Q", client goes from
    // P to Q to C and stops there; X is never read. Each turn cuts one entry off, so the loop
    // ends, and if all were trusted the leftmost one is returned.
    while (is_trusted(client, trusted_proxies) && !forwarded_for.empty()) {
        const auto comma = forwarded_for.rfind(',');
        const std::string_view entry =
            trimmed(comma == std::string_view::npos ? forwarded_for : forwarded_for.substr(comma + 1));
        forwarded_for = comma == std::string_view::npos ? std::string_view{} : forwarded_for.substr(0, comma);
        const std::optional<std::string> address = normal_address(entry);
        if (!address) break;
        client = *address;
    }
    return client;
}

}  // namespace warptrail::server
