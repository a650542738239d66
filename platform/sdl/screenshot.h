// Where PrintScreen puts its picture.
#pragma once

#include <ctime>
#include <filesystem>

namespace warptrail {

// $XDG_PICTURES_DIR when it names a folder, else ~/Pictures when there is one, else the current folder.
// Either argument may be null (not set).
std::filesystem::path screenshot_folder(const char* xdg_pictures_dir, const char* home);

// "warptrail-YYYYMMDD-HHMMSS.png" in the folder, with "-2", "-3", ... added when that name is taken.
std::filesystem::path screenshot_file(const std::filesystem::path& folder, const std::tm& local_time);

}  // namespace warptrail
