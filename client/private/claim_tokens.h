// SPDX-License-Identifier: MIT
// The claim tokens the boards gave this player, kept in one file (the command line names it): a line per
// claimed name, "ORIGIN NAME TOKEN" with single spaces between (ORIGIN as BoardAddress::origin, NAME in the
// form names are compared in, name_key(), which may hold spaces; the origin and the token never do), "#"
// comments and blank lines. A token is a secret: the file is 0600 in a folder made 0700, replaced whole (a
// temporary file in the same folder, renamed over it), and never reached through a symbolic link.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace warptrail {

class ClaimTokens final {
  public:
    // The file's tokens (none when there is no file). Each line that is not a claim, and a file that cannot
    // be read, is a warning in `warnings` naming the file (and line); such a line is kept as it is.
    static ClaimTokens read(const std::string& path, std::vector<std::string>& warnings);

    // The token kept for the name (its name_key) on the board of `origin`.
    std::optional<std::string> find(std::string_view origin, std::string_view key) const;

    // Whether a token could be kept: the folder made (0700) if missing, and neither it nor the file a
    // symbolic link nor the file anything but a regular one. "" or the reason.
    std::string check_writable() const;

    // Keeps `token` for the name on that board (replacing one kept before) and writes the file. "" or the
    // reason it could not be written (the file is then as it was).
    std::string keep(std::string_view origin, std::string_view key, std::string_view token);

    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::vector<std::string> lines_;  // as read, bad ones too
    bool readable_ = true;            // false: the file is there but could not be read, so it is not replaced
};

// Whether `token` has a claim token's form: 20 to 256 of A-Z a-z 0-9 - _ (the board gives 43).
bool looks_like_claim_token(std::string_view token);

}  // namespace warptrail
