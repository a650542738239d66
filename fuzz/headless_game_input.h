// SPDX-License-Identifier: MIT
// How the headless_game fuzz target reads its bytes as a run: shared with the tests that replay its corpus.
// Bytes of the input:
//   0: the length of a count, in steps of 1 microsecond (0 to 255);
//   1: the seconds of the time of day at the start (they seed the random numbers);
//   then pairs: a gap before the key (below 128: that many milliseconds; from 128: (b - 127)^2 x 10 ms), and
//   the key: below 128 that character, 128 to 247 an extended key with scan code b - 128, above that a
//   Ctrl-Break.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "backends/headless/headless_host.h"
#include "pc/pc_keys.h"

namespace warptrail {

struct HeadlessGameInput {
    HeadlessConfig config;
    std::vector<ScriptEvent> script;
};

// Every run ends at ten minutes of virtual time at the latest. Inputs shorter than two bytes are no run.
inline bool decode_headless_game_input(const std::uint8_t* data, std::size_t size, HeadlessGameInput& out) {
    constexpr std::int64_t kMs = 1'000'000;
    if (size < 2) return false;
    out.config.count_ns = static_cast<std::int64_t>(data[0]) * 1000;
    out.config.clock = WallClock{12, 0, data[1] % 60, 0};
    out.config.stop_at_ns = 10 * 60 * 1000 * kMs;
    out.script.clear();
    std::int64_t at_ns = 0;
    for (std::size_t i = 2; i + 1 < size; i += 2) {
        const std::uint8_t gap = data[i];
        const std::uint8_t k = data[i + 1];
        at_ns += gap < 128 ? gap * kMs : static_cast<std::int64_t>(gap - 127) * (gap - 127) * 10 * kMs;
        ScriptEvent event;
        event.at_ns = at_ns;
        if (k < 128) {
            event.key = Key{k, scan_code_for_char(static_cast<char>(k))};
        } else if (k < 248) {
            event.key = Key{0, static_cast<std::uint8_t>(k - 128)};
        } else {
            event.key = Key{3, 0};
            event.is_break = true;
        }
        out.script.push_back(event);
    }
    return true;
}

}  // namespace warptrail
