// Program entry: reads the command line, makes the backend, and runs the game on the PC model.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "app/backends.h"
#include "app/options.h"
#include "app/version.h"
#include "game/game.h"
#include "platform/core/errors.h"
#include "platform/core/pc.h"
#include "platform/core/stop_signal.h"

int main(int argc, char** argv) {
    using namespace warptrail;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const ParseResult parsed = parse_options(args);
    if (!parsed.error.empty()) {
        std::cerr << "warptrail: " << parsed.error << "\nTry 'warptrail --help'.\n";
        return kExitUsage;
    }
    if (parsed.options.help) {
        std::cout << usage_text();
        return kExitNormal;
    }
    if (parsed.options.version) {
        std::cout << kVersionText << "\n";
        return kExitNormal;
    }

    // A file size limit or a reader that went away makes a write fail with a reason, instead of killing the
    // program with a temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    if (parsed.options.backend == BackendKind::Headless) catch_stop_signals();

    std::string error;
    std::unique_ptr<Host> host = make_host(parsed.options, error);
    if (!host) {
        std::cerr << "warptrail: " << error << "\n";
        return kExitUsage;
    }
    if (!host->outputs_ok()) return kExitOutput;  // already said why; the run would be in vain

    ProgramEnd end;
    Pc pc(*host);  // outlives finish(): the backend shows and saves its screen
    Game game(pc);
    try {
        game.run();
    } catch (const ProgramEnd& e) {
        end = e;
    }
    const bool failed = end.reason == EndReason::Fatal || end.reason == EndReason::Break;
    if (failed && !end.message.empty()) std::cerr << end.message << "\n";
    host->finish(end);
    if (end.reason == EndReason::Signal) {
        die_of_signal(stop_signal());
        return 128 + stop_signal();
    }
    if (!host->outputs_ok()) return kExitOutput;
    return failed ? kExitFailed : kExitNormal;
}
