// SPDX-License-Identifier: MIT
// Where a user's files are (the XDG base directories) and the small settings file the player may write,
// ${XDG_CONFIG_HOME:-~/.config}/warptrail/settings.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace warptrail {

// The user's data and configuration folders, read the XDG way:
// XDG_DATA_HOME and XDG_CONFIG_HOME when set to an absolute path (unset, empty or relative: ignored), else
// HOME/.local/share and HOME/.config. A folder is empty when neither gives an absolute path.
struct UserFolders final {
    std::filesystem::path data;
    std::filesystem::path config;
};
UserFolders user_folders(const char* home, const char* xdg_data_home, const char* xdg_config_home);
// user_folders() of this process's environment.
UserFolders user_folders_from_environment();

// The program's places within them: DATA/warptrail/games (the kept games), DATA/warptrail/unsent (a game
// played to be sent and not kept), CONFIG/warptrail/settings and CONFIG/warptrail/names (the claim tokens of
// --submit). Empty where the folder is.
std::filesystem::path kept_games_folder(const UserFolders& folders);
std::filesystem::path unsent_folder(const UserFolders& folders);
std::filesystem::path settings_file(const UserFolders& folders);
std::filesystem::path claim_tokens_file(const UserFolders& folders);

// What the settings file sets. A line is "NAME = VALUE" (blanks around either are ignored); a line that is
// empty or starts with '#' is a comment.
//   keep-games = yes | no     keep every game played in the window or the terminal (default yes; true,
//                             false, on and off are taken too)
struct Settings final {
    bool keep_games = true;
};

// The settings of `text`, the file `name`. Every line that is not a setting this program knows, or whose
// value is wrong, is ignored with a warning in `warnings` ("NAME:LINE: unknown setting 'x' (ignored)"),
// printable.
Settings parse_settings(std::string_view text, std::string_view name, std::vector<std::string>& warnings);
// The settings of the file: the defaults when there is none; a warning too when it cannot be read.
Settings read_settings(const std::filesystem::path& file, std::vector<std::string>& warnings);

}  // namespace warptrail
