// The window backend from the command line.
#include "app/backends.h"
#include "platform/sdl/sdl_host.h"

namespace warptrail {

std::unique_ptr<Host> make_window_backend(const Options& options, std::string& error) {
    SdlConfig config;
    config.count_ns = options.count_us * 1000;
    config.scale = options.scale;
    config.fullscreen = options.fullscreen;
    config.square_pixels = options.no_aspect;
    config.mute = options.mute;
    config.verbose = options.verbose;
    std::unique_ptr<SdlHost> host = SdlHost::open(config, error);
    if (!host) {
        error += "\nTo play without a window, run a scripted game: warptrail --headless --script FILE";
        return nullptr;
    }
    return host;
}

}  // namespace warptrail
