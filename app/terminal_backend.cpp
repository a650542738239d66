// The terminal backend from the command line, with its recording or the recording it replays.
#include "app/backends.h"
#include "platform/terminal/open_terminal.h"

namespace warptrail {

std::unique_ptr<Host> make_terminal_backend(const Options& options, std::string& error) {
    // The recordings are checked while the terminal is still the shell's, where a message can be read.
    RecordingPlan plan;
    if (!prepare_recording(options.terminal.recording, plan, error)) return nullptr;
    std::unique_ptr<RealtimeHost> host = open_terminal_host(options.terminal, error);
    if (!host) {
        error +=
            "\nTo play without a terminal: in a window, warptrail --window; or a scripted game, warptrail "
            "--headless --script FILE";
        return nullptr;
    }
    apply_recording(*host, std::move(plan));
    return host;
}

}  // namespace warptrail
