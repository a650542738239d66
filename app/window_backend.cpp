// The window backend from the command line, with its recording or the recording it replays.
#include "app/backends.h"
#include "platform/sdl/open_window.h"

namespace warptrail {

std::unique_ptr<Host> make_window_backend(const Options& options, std::string& error) {
    // The recordings are checked before a window opens for nothing.
    RecordingPlan plan;
    if (!prepare_recording(options.window.recording, plan, error)) return nullptr;
    std::unique_ptr<RealtimeHost> host = open_window_host(options.window, error);
    if (!host) {
        error +=
            "\nTo play without a window: in a terminal, warptrail --terminal; or a scripted game, warptrail "
            "--headless --script FILE";
        return nullptr;
    }
    apply_recording(*host, std::move(plan));
    return host;
}

}  // namespace warptrail
