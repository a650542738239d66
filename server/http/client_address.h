// SPDX-License-Identifier: MIT
// Which address a request counts for (its rate limit). Behind a load balancer every connection comes from the
// balancer; only a proxy the operator named may say who the client is, in X-Forwarded-For.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace warptrail::server {

// An IPv4 or IPv6 address in its one written form ("::ffff:10.0.0.1" and "10.0.0.1" stay apart); none when
// the text is not an address.
std::optional<std::string> normal_address(std::string_view text);

// The connection's own address, unless it is one of the trusted proxies (normal_address forms): then the
// nearest address of X-Forwarded-For (every header of it joined with ", ", in the order received) that is not
// a trusted proxy itself, read from the right, since each proxy appends what it saw and whatever stands
// further left is only the client's word. A malformed entry ends the search: the last trusted hop counts.
std::string client_of(const std::string& connection, std::string_view forwarded_for,
                      const std::vector<std::string>& trusted_proxies);

}  // namespace warptrail::server
