// Program entry: reads the command line, makes the backend, and runs the game on the PC model.
#include <iostream>
#include <string>
#include <vector>

#include "app/backends.h"
#include "app/options.h"
#include "app/version.h"
#include "game/game.h"
#include "platform/core/errors.h"
#include "platform/core/pc.h"

int main(int argc, char** argv) {
    using namespace warptrail;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const ParseResult parsed = parse_options(args);
    if (!parsed.error.empty()) {
        std::cerr << "warptrail: " << parsed.error << "\nTry 'warptrail --help'.\n";
        return 2;
    }
    if (parsed.options.help) {
        std::cout << usage_text();
        return 0;
    }
    if (parsed.options.version) {
        std::cout << kVersionText << "\n";
        return 0;
    }

    std::string error;
    std::unique_ptr<Host> host = make_host(parsed.options, error);
    if (!host) {
        std::cerr << "warptrail: " << error << "\n";
        return 2;
    }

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
    return failed ? 1 : 0;
}
