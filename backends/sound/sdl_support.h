// SPDX-License-Identifier: MIT
// Small pieces the window and the sound parts share: SDL's error text made safe to print, and libraries'
// chatter on stderr hidden while devices are looked for.
#pragma once

#include <string>

namespace warptrail {

// SDL_GetError() without control bytes.
std::string sdl_error();

// Hides what libraries print on stderr while devices are looked for (missing sound cards, X extensions); the
// player gets one line of our own instead. Inactive (shows it all) for --verbose.
class QuietStderr final {
  public:
    explicit QuietStderr(bool active);
    ~QuietStderr();
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_fd_ = -1;
};

}  // namespace warptrail
