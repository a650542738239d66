// SPDX-License-Identifier: MIT
// The claim token of a name (store.h's claim_name): 256 random bits from the system's CSPRNG, written as 43
// characters of unpadded base64url, given to the name's first verified submitter once. The board keeps only
// its SHA-256 (digest_of), so a copy of the board does not hold the tokens.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace warptrail::server {

inline constexpr std::size_t kClaimTokenChars = 43;

// A new token. Throws std::runtime_error when the CSPRNG cannot give bytes (nothing then is claimed).
std::string new_claim_token();

// Whether `token` has the form new_claim_token gives (43 of A-Z a-z 0-9 - _).
bool is_claim_token(std::string_view token);

}  // namespace warptrail::server
