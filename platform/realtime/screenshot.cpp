// SPDX-License-Identifier: MIT
#include "platform/realtime/screenshot.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/core/picture.h"
#include "platform/core/printable.h"

namespace warptrail {

namespace fs = std::filesystem;

namespace {
bool is_folder(const fs::path& path) {
    // The error_code overload returns false instead of throwing, so a path that is missing or
    // cannot be examined counts as no folder.
    std::error_code error;
    return fs::is_directory(path, error);
}
}  // namespace

fs::path screenshot_folder(const char* xdg_pictures_dir, const char* home) {
    // An empty variable counts as unset, and a value that names no folder falls through to the
    // next choice.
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
    // With the plain name and "-2" both taken, the loop tries n = 2, then n = 3, and stops at
    // "-3". An error from exists reads as not there and ends the search.
    fs::path candidate = folder / (base + ".png");
    std::error_code error;
    // Two presses in one second keep both pictures.
    for (int n = 2; fs::exists(candidate, error) && n < 1000; ++n)
        candidate = folder / (base + "-" + std::to_string(n) + ".png");
    return candidate;
}

// Success and failure both return a line with the path escaped, since its folder can come from the
// environment.
std::string save_screenshot(const Screen& screen) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const fs::path path =
        screenshot_file(screenshot_folder(std::getenv("XDG_PICTURES_DIR"), std::getenv("HOME")), local);
    if (write_png(path.string(), render(screen)))
        return "screenshot saved to " + printable(path.string(), kControlsEscaped);
    return "cannot save a screenshot to " + printable(path.string(), kControlsEscaped);
}

}  // namespace warptrail
