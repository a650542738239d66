// SPDX-License-Identifier: MIT
// The trace's lines, written once for every host: what a headless run keeps and what --trace writes in any
// backend, so a game played live and the headless run of its recording write the same trace byte for byte.
#pragma once

#include <cstdint>
#include <string>

#include "pc/errors.h"
#include "pc/host.h"

namespace warptrail {

// "<ns> tone <hz> <fast ticks>": a tone scheduled from start_ns.
std::string trace_tone_line(std::int64_t start_ns, int freq_hz, int fast_ticks);
// "<ns> silence": every tone cut off.
std::string trace_silence_line(std::int64_t at_ns);
// "<ns> key <script name>": a key left the keyboard buffer.
std::string trace_key_line(Key key, std::int64_t at_ns);
// "<ns> end <reason>": the run's last line.
std::string trace_end_line(std::int64_t at_ns, EndReason reason);

}  // namespace warptrail
