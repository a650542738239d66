/*
 * Chooses the folder and then a free name for a saved picture by looking at the disk at the moment
 * of the call; nothing is created or reserved here.
 */
#include "platform/sdl/screenshot.h"

#include <string>
#include <system_error>

namespace warptrail {

namespace fs = std::filesystem;

namespace {
bool is_folder(const fs::path& path) {
    // With an error_code a path that cannot be looked at counts as no folder instead of throwing,
    // so the next choice is tried.
    std::error_code error;
    return fs::is_directory(path, error);
}
}  // namespace

fs::path screenshot_folder(const char* xdg_pictures_dir, const char* home) {
    if (xdg_pictures_dir != nullptr && *xdg_pictures_dir != '\0' && is_folder(xdg_pictures_dir))
        return xdg_pictures_dir;
    if (home != nullptr && *home != '\0') {
        const fs::path pictures = fs::path(home) / "Pictures";
        if (is_folder(pictures)) return pictures;
    }
    return ".";
}

fs::path screenshot_file(const fs::path& folder, const std::tm& local_time) {
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local_time);
    const std::string base = std::string("warptrail-") + stamp;
    fs::path candidate = folder / (base + ".png");
    // A check that fails reads as "not there", which ends the search with the name in hand.
    std::error_code error;
    // Two presses in one second keep both pictures.
    for (int n = 2; fs::exists(candidate, error) && n < 1000; ++n)
        candidate = folder / (base + "-" + std::to_string(n) + ".png");
    return candidate;
}

}  // namespace warptrail
