// SPDX-License-Identifier: MIT
// The program under test and the source tree, as this build knows them: the one place tests find the binary
// they run and the files of the tree they read (tests/CMakeLists.txt hands both paths to every test binary
// through warptrail_test_support).
#pragma once

#include <stdlib.h>

#include <string>
#include <string_view>

namespace warptrail {

// The warptrail binary this build made.
inline const char* program_path() { return WARPTRAIL_BINARY; }

// Points this process's kept games and settings (and so those of every program it starts) at folders that
// cannot be: a program a test runs in the window or the terminal then keeps nothing and reads no settings in
// the real home. A test that looks at the kept games gives the program a scratch folder instead.
inline void keep_out_of_home() {
    ::setenv("XDG_DATA_HOME", "/dev/null/data", 1);
    ::setenv("XDG_CONFIG_HOME", "/dev/null/config", 1);
}

// A file of the source tree by its path from the top ("docs/examples/short-game.txt").
inline std::string source_file(std::string_view relative) {
    return std::string(WARPTRAIL_SOURCE_DIR) + "/" + std::string(relative);
}

}  // namespace warptrail
