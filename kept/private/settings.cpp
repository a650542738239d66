// SPDX-License-Identifier: MIT
#include "kept/settings.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include "text/printable.h"

namespace warptrail {

namespace {

// An absolute path from the environment; a relative one is ignored, as the XDG base directories are read.
std::filesystem::path absolute_or_none(const char* value) {
    // The null test comes first: getenv returns null for a variable that is not set.
    if (value == nullptr || *value == '\0' || *value != '/') return {};
    return value;
}

// '\r' counts as blank so that a file with Windows line ends reads the same. The result is a view
// into `text` and lives no longer than it does.
std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Exact lower-case words only: "Yes" gives nothing, and the caller warns about it.
std::optional<bool> yes_or_no(std::string_view value) {
    if (value == "yes" || value == "true" || value == "on") return true;
    if (value == "no" || value == "false" || value == "off") return false;
    return std::nullopt;
}

}  // namespace

UserFolders user_folders(const char* home, const char* xdg_data_home, const char* xdg_config_home) {
    const std::filesystem::path home_path = absolute_or_none(home);
    UserFolders folders{absolute_or_none(xdg_data_home), absolute_or_none(xdg_config_home)};
    // The two folders fall back separately. With HOME=/home/u, a relative XDG_DATA_HOME and
    // XDG_CONFIG_HOME=/etc/u, data is /home/u/.local/share and config is /etc/u.
    if (folders.data.empty() && !home_path.empty()) folders.data = home_path / ".local" / "share";
    if (folders.config.empty() && !home_path.empty()) folders.config = home_path / ".config";
    return folders;
}

UserFolders user_folders_from_environment() {
    return user_folders(std::getenv("HOME"), std::getenv("XDG_DATA_HOME"), std::getenv("XDG_CONFIG_HOME"));
}

std::filesystem::path kept_games_folder(const UserFolders& folders) {
    // The test for empty matters here and in the functions below: appending to an empty path would
    // give the relative "warptrail/games", under whatever the working directory is.
    return folders.data.empty() ? std::filesystem::path() : folders.data / "warptrail" / "games";
}

std::filesystem::path unsent_folder(const UserFolders& folders) {
    return folders.data.empty() ? std::filesystem::path() : folders.data / "warptrail" / "unsent";
}

std::filesystem::path settings_file(const UserFolders& folders) {
    return folders.config.empty() ? std::filesystem::path() : folders.config / "warptrail" / "settings";
}

std::filesystem::path claim_tokens_file(const UserFolders& folders) {
    return folders.config.empty() ? std::filesystem::path() : folders.config / "warptrail" / "names";
}

Settings parse_settings(std::string_view text, std::string_view name, std::vector<std::string>& warnings) {
    Settings settings;
    int number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // On a last line without a newline `end` is npos, and substr then takes all that is left.
        const std::string_view line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Counted before blank lines and comments are skipped, so the number in a warning matches
        // the one an editor shows.
        ++number;
        if (line.empty() || line.front() == '#') continue;
        const std::string where = printable(name, kControlsEscaped) + ":" + std::to_string(number) + ": ";
        // Splits at the first '='; any later one belongs to the value.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            warnings.push_back(where + "expected NAME = VALUE, not '" + printable(line) + "' (ignored)");
            continue;
        }
        const std::string_view key = trimmed(line.substr(0, equals));
        const std::string_view value = trimmed(line.substr(equals + 1));
        if (key == "keep-games") {
            if (const std::optional<bool> keep = yes_or_no(value)) {
                // A later line overrides an earlier one: "yes" followed by "no" ends as false. A
                // bad value leaves the setting as it stood.
                settings.keep_games = *keep;
            } else {
                warnings.push_back(where + "keep-games takes yes or no, not '" + printable(value) +
                                   "' (ignored)");
            }
            continue;
        }
        warnings.push_back(where + "unknown setting '" + printable(key) + "' (ignored)");
    }
    return settings;
}

Settings read_settings(const std::filesystem::path& file, std::vector<std::string>& warnings) {
    if (file.empty()) return {};
    std::error_code error;
    // symlink_status looks at the link itself, so a link that points nowhere counts as existing
    // and leads to the warning below, not to silent defaults.
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, error))) return {};
    // A settings file is a few lines: more than this is not one.
    constexpr std::uintmax_t kMaxBytes = 64 * 1024;
    std::ifstream in;
    // Follows links, so a link to a regular file is taken. A folder or a FIFO is never opened;
    // opening a FIFO could wait forever for a writer.
    const bool regular = std::filesystem::is_regular_file(file, error);
    if (regular && std::filesystem::file_size(file, error) <= kMaxBytes && !error)
        in.open(file, std::ios::binary);
    std::ostringstream text;
    if (in.is_open()) text << in.rdbuf();
    // `in` is tested, not `text`: inserting from an empty file sets the fail bit on `text`, yet an
    // empty settings file is valid and gives the defaults.
    if (!in.is_open() || in.bad()) {
        warnings.push_back(printable(file.string(), kControlsEscaped) +
                           ": cannot be read as a settings file (ignored)");
        return {};
    }
    return parse_settings(text.str(), file.string(), warnings);
}

}  // namespace warptrail
