// SPDX-License-Identifier: MIT
#include "backends/sound/sdl_support.h"

#include <SDL_error.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "text/printable.h"

namespace warptrail {

std::string sdl_error() { return printable(SDL_GetError(), kControlsEscaped); }

QuietStderr::QuietStderr(bool active) {
    if (!active) return;
    // Text buffered so far must leave before the switch, or it would be lost.
    std::fflush(stderr);
    saved_fd_ = ::dup(STDERR_FILENO);
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Without a saved copy there is no way back, so stderr then stays as it is.
    if (saved_fd_ >= 0 && null_fd >= 0) ::dup2(null_fd, STDERR_FILENO);
    if (null_fd >= 0) ::close(null_fd);
}

QuietStderr::~QuietStderr() {
    if (saved_fd_ < 0) return;
    // Flushed before the restore, or text buffered meanwhile would reach the real stderr.
    std::fflush(stderr);
    ::dup2(saved_fd_, STDERR_FILENO);
    ::close(saved_fd_);
}

}  // namespace warptrail
