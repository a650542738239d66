// SPDX-License-Identifier: MIT
// The folder a test writes its files in: made new and empty under the test framework's temporary folder (so
// no two tests, binaries or runs ever share one, whatever ran before), and removed with all it holds when the
// test ends. A test fixture holds one as a member; it converts to the folder's path.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace warptrail {

class ScratchDir final {
  public:
    // `label` starts the folder's name, for a reader of a folder left by a crash.
    explicit ScratchDir(std::string_view label = "warptrail") {
        std::string pattern =
            (std::filesystem::path(::testing::TempDir()) / (std::string(label) + ".XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a folder like " + pattern);
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    operator const std::filesystem::path&() const { return path_; }  // NOLINT: a folder is its path
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
    // The path of a file in the folder, as a string.
    std::string file(std::string_view name) const { return (path_ / name).string(); }
    std::string string() const { return path_.string(); }

  private:
    std::filesystem::path path_;
};

}  // namespace warptrail
