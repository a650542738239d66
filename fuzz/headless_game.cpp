// Whole games on the headless backend, typed by the fuzzer: no crash, no undefined behaviour, no leak, and
// no fatal error (the game refuses every bad answer itself). Every run ends: by the keys running out, by a
// Ctrl-Break, by "n" to "play again?", or at ten minutes of virtual time. Bytes of the input:
//   0: the length of a count, in steps of 1 microsecond (0 to 255);
//   1: the seconds of the time of day at the start (they seed the random numbers);
//   then pairs: a gap before the key (below 128: that many milliseconds; from 128: (b - 127)^2 x 10 ms), and
//   the key: below 128 that character, 128 to 247 an extended key with scan code b - 128, above that a
//   Ctrl-Break.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/run_program.h"
#include "platform/core/errors.h"
#include "platform/core/pc_keys.h"
#include "platform/headless/headless_host.h"

namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kVirtualLimitNs = 10 * 60 * 1000 * kMs;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace warptrail;
    if (size < 2) return 0;
    HeadlessConfig config;
    config.count_ns = static_cast<std::int64_t>(data[0]) * 1000;
    config.clock = WallClock{12, 0, data[1] % 60, 0};
    config.stop_at_ns = kVirtualLimitNs;

    std::vector<ScriptEvent> script;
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
        script.push_back(event);
    }

    HeadlessHost host(config, std::move(script));
    ProgramEnd end;
    RunHooks hooks;
    hooks.ended = [&](const Pc&, const ProgramEnd& e) { end = e; };
    hooks.report_end = false;  // a Ctrl-Break in the input is no news
    run_program(host, hooks);
    if (end.reason == EndReason::Fatal) std::abort();
    return 0;
}
