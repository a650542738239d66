// SPDX-License-Identifier: MIT
#include "runner/run_program.h"

#include <iostream>

#include "game/game.h"
#include "pc/host.h"
#include "pc/pc.h"
#include "pc/stop_signal.h"

namespace warptrail {

int exit_status(const ProgramEnd& end, bool outputs_ok) {
    // A replay that ended where its recording was stopped by a signal got none itself: it ended as asked.
    if (end.reason == EndReason::Signal && stop_signal() != 0) return 128 + stop_signal();
    if (!outputs_ok) return kExitOutput;
    return end.reason == EndReason::Fatal || end.reason == EndReason::Break ? kExitFailed : kExitNormal;
}

int run_program(Host& host, const RunHooks& hooks, const GameRules& rules) {
    if (!host.outputs_ok()) return kExitOutput;  // already said why; the run would be in vain
    ProgramEnd end;
    Pc pc(host);  // outlives finish(): the backend shows and saves its screen
    Game game(pc, rules, hooks.rounds);
    if (hooks.started) hooks.started(game);
    try {
        game.run();
    } catch (const ProgramEnd& e) {
        end = e;
    }
    const bool failed = end.reason == EndReason::Fatal || end.reason == EndReason::Break;
    if (hooks.report_end && failed && !end.message.empty()) std::cerr << end.message << "\n";
    if (hooks.ended) hooks.ended(pc, end);
    host.finish(end);
    return exit_status(end, host.outputs_ok());
}

}  // namespace warptrail
