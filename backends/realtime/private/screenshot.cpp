// SPDX-License-Identifier: MIT
#include "backends/realtime/screenshot.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "pc/picture.h"
#include "text/printable.h"

namespace warptrail {

namespace fs = std::filesystem;

namespace {
// The error_code overload keeps a missing path or a failed lookup from throwing; both simply count
// as no folder.
bool is_folder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// A variable set to the empty string counts as unset.
bool is_set(const char* value) { return value != nullptr && *value != '\0'; }
}  // namespace

// Takes the text of the file, not its path, and does not check that the folder exists; the caller
// does. The result is empty when no line counts or when the last one that does names the home
// folder itself.
std::optional<fs::path> user_dirs_pictures(std::string_view contents, const fs::path& home) {
    constexpr std::string_view kKey = "XDG_PICTURES_DIR=\"";
    constexpr std::string_view kHome = "$HOME";
    std::optional<fs::path> found;
    std::istringstream lines{std::string(contents)};
    for (std::string line; std::getline(lines, line);) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, kKey.size(), kKey) != 0) continue;
        std::string value;
        bool closed = false;
        // Reads up to the first unescaped quote; a backslash makes the next character literal, so
        // a\"b" gives a"b.
        for (std::size_t i = start + kKey.size(); i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                value += line[++i];
            } else if (line[i] == '"') {
                closed = true;
                break;
            } else {
                value += line[i];
            }
        }
        // Without a closing quote the line is dropped, and a folder found earlier stays.
        if (!closed) continue;
        fs::path path;
        // $HOME must stand alone or be followed by a slash: $HOMES/x falls through to the last
        // branch and is skipped.
        if (value.starts_with(kHome) && (value.size() == kHome.size() || value[kHome.size()] == '/')) {
            // Skips the slash too: $HOME/Pics gives Pics. For $HOME alone the start would be 6 in
            // a string of 5, where substr throws, so it is capped at 5.
            const std::string rest = value.substr(std::min(value.size(), kHome.size() + 1));
            if (rest.find_first_not_of('/') == std::string::npos) {
                found.reset();  // the home folder itself: switched off
                continue;
            }
            if (home.empty()) continue;
            path = home / rest;
        } else if (value.starts_with('/')) {
            path = value;
        } else {
            continue;  // neither form: not a folder this file may name
        }
        found = path;  // the last such line counts, as the desktop reads it
    }
    return found;
}

// Tries the environment variable, the user-dirs file and then Pictures under home, taking the
// first that is an existing folder; the current directory is the unchecked last resort.
fs::path screenshot_folder(const char* xdg_pictures_dir, const char* home, const char* xdg_config_home) {
    if (is_set(xdg_pictures_dir) && is_folder(xdg_pictures_dir)) return xdg_pictures_dir;
    if (is_set(home) || is_set(xdg_config_home)) {
        const fs::path config =
            is_set(xdg_config_home) ? fs::path(xdg_config_home) : fs::path(home) / ".config";
        std::ifstream file(config / "user-dirs.dirs");
        std::ostringstream contents;
        // A file that could not be opened leaves the contents empty, so no folder is named and the
        // search goes on.
        contents << file.rdbuf();
        const auto named = user_dirs_pictures(contents.str(), is_set(home) ? fs::path(home) : fs::path());
        if (named && is_folder(*named)) return *named;
    }
    if (is_set(home)) {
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
    // A failed lookup reads as a free name and ends the loop; the write then shows whether the
    // path works.
    std::error_code error;
    // Two presses in one second keep both pictures.
    for (int n = 2; fs::exists(candidate, error) && n < 1000; ++n)
        candidate = folder / (base + "-" + std::to_string(n) + ".png");
    return candidate;
}

// Success and failure both come back as a message for the player, with control characters in the
// path escaped.
std::string save_screenshot(const Screen& screen) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const fs::path path =
        screenshot_file(screenshot_folder(std::getenv("XDG_PICTURES_DIR"), std::getenv("HOME"),
                                          std::getenv("XDG_CONFIG_HOME")),
                        local);
    if (write_png(path.string(), render(screen)))
        return "screenshot saved to " + printable(path.string(), kControlsEscaped);
    return "cannot save a screenshot to " + printable(path.string(), kControlsEscaped);
}

}  // namespace warptrail
