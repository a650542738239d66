// SPDX-License-Identifier: MIT
// The program under test and the source tree, as this build knows them: the one place tests find the binary
// they run and the files of the tree they read (tests/CMakeLists.txt hands both paths to every test binary
// through warptrail_test_support).
#pragma once

#include <string>
#include <string_view>

namespace warptrail {

// The warptrail binary this build made.
inline const char* program_path() { return WARPTRAIL_BINARY; }

// A file of the source tree by its path from the top ("docs/examples/short-game.txt").
inline std::string source_file(std::string_view relative) {
    return std::string(WARPTRAIL_SOURCE_DIR) + "/" + std::string(relative);
}

}  // namespace warptrail
