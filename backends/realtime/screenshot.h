// SPDX-License-Identifier: MIT
// PrintScreen: the screen saved as a PNG, and where it goes.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace warptrail {

class Screen;

// $XDG_PICTURES_DIR when it names a folder, else the desktop's pictures folder named in user-dirs.dirs
// ($XDG_CONFIG_HOME, else ~/.config: a German desktop's ~/Bilder) when there is one, else ~/Pictures when
// there is one, else the current folder. Any argument may be null (not set).
std::filesystem::path screenshot_folder(const char* xdg_pictures_dir, const char* home,
                                        const char* xdg_config_home = nullptr);

// The pictures folder a user-dirs.dirs file names: its XDG_PICTURES_DIR="..." line, an absolute path or one
// under "$HOME/" (backslash escapes a character). Nothing when it names none, or names the home folder
// itself (the folder switched off).
std::optional<std::filesystem::path> user_dirs_pictures(std::string_view contents,
                                                        const std::filesystem::path& home);

// "warptrail-YYYYMMDD-HHMMSS.png" in the folder, with "-2", "-3", ... added when that name is taken.
std::filesystem::path screenshot_file(const std::filesystem::path& folder, const std::tm& local_time);

// Saves the screen as shown, named for the local time now, in the folder above ($XDG_PICTURES_DIR, $HOME).
// Returns the line to tell the player: where it went, or that it could not be saved (control bytes escaped).
std::string save_screenshot(const Screen& screen);

}  // namespace warptrail
