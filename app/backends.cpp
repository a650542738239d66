#include "app/backends.h"

namespace warptrail {

std::unique_ptr<Host> make_host(const Options& options, std::string& error) {
    switch (options.backend) {
        case BackendKind::Headless:
            return make_headless_backend(options, error);
        case BackendKind::Auto:
        case BackendKind::Sdl:
#ifdef WARPTRAIL_HAVE_SDL
            return make_window_backend(options, error);
#else
            error = "this build has no window backend; play a scripted game with --headless --script FILE";
            return nullptr;
#endif
    }
    return nullptr;
}

}  // namespace warptrail
