// Choosing and making the backend that the PC model runs on.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/options.h"
#include "platform/core/host.h"
#include "platform/realtime/realtime_host.h"

namespace warptrail {

// The backend the options ask for; nullptr with a message for the player when it cannot be had.
std::unique_ptr<Host> make_host(const Options& options, std::string& error);

// Each backend's maker lives beside its option handling (headless_backend.cpp, window_backend.cpp). The
// window's is built only with SDL (WARPTRAIL_SDL); make_host knows whether it is there.
std::unique_ptr<Host> make_headless_backend(const Options& options, std::string& error);
std::unique_ptr<Host> make_window_backend(const Options& options, std::string& error);

// For the real-time backends (recording.cpp): a recording's keys, read and checked; nothing and a message
// naming file, line and column when it cannot be read or is not a script.
std::optional<std::vector<RecordedKey>> read_recording(const std::string& path, std::string& error);
// Starts writing config.record_path, when asked for; false and the reason when it cannot be written.
bool start_recording(RealtimeHost& host, const RecordingConfig& config, std::string& error);

}  // namespace warptrail
