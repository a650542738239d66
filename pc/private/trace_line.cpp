// SPDX-License-Identifier: MIT
#include "pc/trace_line.h"

#include "pc/pc_keys.h"

namespace warptrail {

// Fields are separated by single spaces and no newline is added: start 5000, 440 Hz and 18 ticks
// give "5000 tone 440 18".
std::string trace_tone_line(std::int64_t start_ns, int freq_hz, int fast_ticks) {
    return std::to_string(start_ns) + " tone " + std::to_string(freq_hz) + " " + std::to_string(fast_ticks);
}

std::string trace_silence_line(std::int64_t at_ns) { return std::to_string(at_ns) + " silence"; }

std::string trace_key_line(Key key, std::int64_t at_ns) {
    return std::to_string(at_ns) + " key " + script_key(key);
}

std::string trace_end_line(std::int64_t at_ns, EndReason reason) {
    // Unqualified, unlike the std:: call beside it, so the reason is written as text, not a
    // number.
    return std::to_string(at_ns) + " end " + to_string(reason);
}

}  // namespace warptrail
