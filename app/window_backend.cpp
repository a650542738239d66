// The window backend from the command line, with its recording or the recording it replays.
#include "app/backends.h"
#include "platform/sdl/sdl_host.h"

namespace warptrail {

std::unique_ptr<Host> make_window_backend(const Options& options, std::string& error) {
    // The recording is checked before a window opens for nothing.
    std::optional<std::vector<RecordedKey>> keys;
    if (!options.window.recording.replay_path.empty()) {
        keys = read_recording(options.window.recording.replay_path, error);
        if (!keys) return nullptr;
    }
    std::unique_ptr<SdlHost> host = SdlHost::open(options.window, error);
    if (!host) {
        error += "\nTo play without a window, run a scripted game: warptrail --headless --script FILE";
        return nullptr;
    }
    if (keys) host->replay(std::move(*keys));
    if (!start_recording(*host, options.window.recording, error)) return nullptr;
    return host;
}

}  // namespace warptrail
