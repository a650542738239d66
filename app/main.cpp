// Program entry: reads the command line, makes the backend, and runs the game on the PC model.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "app/backends.h"
#include "app/options.h"
#include "app/run_program.h"
#include "app/version.h"
#include "platform/core/stop_signal.h"

int main(int argc, char** argv) {
    using namespace warptrail;
    const std::vector<std::string> args(argv + 1, argv + argc);
    ParseResult parsed = parse_options(args);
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
    // program with a temporary file left behind. SIGINT and SIGTERM end the run the usual way in either
    // backend (outputs written, sound closed); the program then dies of the same signal.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    catch_stop_signals();

    std::string error;
    // The script or recording is read once, whatever the file is; a recording's first line carries the
    // options its run needs, and the command line overrides them.
    if (!load_script_options(parsed.options, error)) {
        std::cerr << "warptrail: " << error << "\n";
        return kExitUsage;
    }
    std::unique_ptr<Host> host = make_host(parsed.options, error);
    if (!host) {
        std::cerr << "warptrail: " << error << "\n";
        return kExitUsage;
    }

    EndReason reason = EndReason::Normal;
    RunHooks hooks;
    hooks.ended = [&](const Pc&, const ProgramEnd& end) { reason = end.reason; };
    const int status = run_program(*host, hooks);
    // Stopped by SIGINT or SIGTERM: the run ended the usual way; now the program dies of that signal.
    if (reason == EndReason::Signal) die_of_signal(stop_signal());
    return status;
}
