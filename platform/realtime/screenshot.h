// SPDX-License-Identifier: MIT
// PrintScreen: the screen saved as a PNG, and where it goes.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>

namespace warptrail {

class Screen;

// $XDG_PICTURES_DIR when it names a folder, else ~/Pictures when there is one, else the current folder.
// Either argument may be null (not set).
std::filesystem::path screenshot_folder(const char* xdg_pictures_dir, const char* home);

// "warptrail-YYYYMMDD-HHMMSS.png" in the folder, with "-2", "-3", ... added when that name is taken.
std::filesystem::path screenshot_file(const std::filesystem::path& folder, const std::tm& local_time);

// Saves the screen as shown, named for the local time now, in the folder above ($XDG_PICTURES_DIR, $HOME).
// Returns the line to tell the player: where it went, or that it could not be saved (control bytes escaped).
std::string save_screenshot(const Screen& screen);

}  // namespace warptrail
