#include "app/run_program.h"

#include <iostream>

#include "game/game.h"
#include "platform/core/host.h"
#include "platform/core/pc.h"

namespace warptrail {

int exit_status(const ProgramEnd& end) {
    return end.reason == EndReason::Fatal || end.reason == EndReason::Break ? kExitFailed : kExitNormal;
}

int run_program(Host& host, const RunHooks& hooks) {
    if (!host.outputs_ok()) return kExitOutput;  // already said why; the run would be in vain
    ProgramEnd end;
    Pc pc(host);  // outlives finish(): the backend shows and saves its screen
    Game game(pc);
    if (hooks.started) hooks.started(game);
    try {
        game.run();
    } catch (const ProgramEnd& e) {
        end = e;
    }
    const int status = exit_status(end);
    if (hooks.report_end && status != 0 && !end.message.empty()) std::cerr << end.message << "\n";
    if (hooks.ended) hooks.ended(pc, end);
    host.finish(end);
    return host.outputs_ok() ? status : kExitOutput;
}

}  // namespace warptrail
