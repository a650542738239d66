// SPDX-License-Identifier: MIT
// Whole games on the headless backend, typed by the fuzzer: no crash, no undefined behaviour, no leak, and
// no fatal error (the game refuses every bad answer itself). Every run ends: by the keys running out, by a
// Ctrl-Break, by "n" to "play again?", or at ten minutes of virtual time. headless_game_input.h says how
// the bytes read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "backends/headless/headless_host.h"
#include "fuzz/headless_game_input.h"
#include "pc/errors.h"
#include "runner/run_program.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace warptrail;
    HeadlessGameInput input;
    if (!decode_headless_game_input(data, size, input)) return 0;
    HeadlessHost host(std::move(input.config), std::move(input.script));
    ProgramEnd end;
    RunHooks hooks;
    hooks.ended = [&](const Pc&, const ProgramEnd& e) { end = e; };
    hooks.report_end = false;  // a Ctrl-Break in the input is no news
    run_program(host, hooks);
    if (end.reason == EndReason::Fatal) std::abort();
    return 0;
}
