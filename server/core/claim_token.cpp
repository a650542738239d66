// SPDX-License-Identifier: MIT
#include "server/core/claim_token.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace warptrail::server {
namespace {

// A character's position is the sextet it stands for: A is 0, a is 26, _ is 63. Reordering the
// string would change what new_claim_token writes while is_claim_token still accepted it.
constexpr std::string_view kBase64Url = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

}  // namespace

std::string new_claim_token() {
    std::array<unsigned char, 32> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("no random bytes for a claim token");
    // 32 bytes are 256 bits: 42 whole sextets and 4 bits more, the last character's high bits.
    std::string token;
    unsigned int buffer = 0;
    int bits = 0;
    for (const unsigned char byte : bytes) {
        // The buffer is not cleared between bytes: at most 4 bits wait from the byte before, so 12
        // are in use, and older ones are masked away by 63 or shifted off the unsigned top.
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            token += kBase64Url[(buffer >> bits) & 63];
        }
    }
    if (bits > 0) token += kBase64Url[(buffer << (6 - bits)) & 63];
    return token;
}

bool is_claim_token(std::string_view token) {
    return token.size() == kClaimTokenChars && std::all_of(token.begin(), token.end(), [](char c) {
               return kBase64Url.find(c) != std::string_view::npos;
           });
}

}  // namespace warptrail::server
