// SPDX-License-Identifier: MIT
// Program entry: reads the command line, makes the backend, and runs the game on the PC model.
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "app/backends.h"
#include "app/options.h"
#include "app/run_program.h"
#include "app/version.h"
#include "platform/core/output_file.h"
#include "platform/core/stop_signal.h"

namespace {

// Writes `text` to standard output; a failure (a full disk, a closed pipe) is an output not written, said so
// on stderr with its reason.
int print_or_fail(const std::string& text, const char* what) {
    using namespace warptrail;
    if (const int error = write_whole(STDOUT_FILENO, text); error != 0) {
        std::cerr << "warptrail: cannot write the " << what
                  << " to standard output: " << reason_of_errno(error) << "\n";
        return kExitOutput;
    }
    return kExitNormal;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace warptrail;
    const std::vector<std::string> args(argv + 1, argv + argc);
    ParseResult parsed = parse_options(args);
    if (!parsed.error.empty()) {
        std::cerr << "warptrail: " << parsed.error << "\nTry 'warptrail --help'.\n";
        return kExitUsage;
    }
    if (parsed.options.help) return print_or_fail(usage_text(), "help");
    if (parsed.options.version) return print_or_fail(std::string(kVersionText) + "\n", "version");

    // A file size limit or a reader that went away makes a write fail with a reason, instead of killing the
    // program with a temporary file left behind. SIGINT and SIGTERM end the run the usual way in either
    // backend (outputs written, sound closed); the program then dies of the same signal.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    catch_stop_signals();

    // The script or recording is read once, whatever the file is; a recording's first line carries the
    // options its run needs, and the command line overrides them.
    if (std::string why; !load_script_options(parsed.options, why)) {
        std::cerr << "warptrail: " << why << "\n";
        return kExitUsage;
    }

    // Every output is looked at before anything is written, a window opened or the terminal taken; those
    // that are regular files stay locked until the program ends.
    const BackendKind kind = chosen_backend(parsed.options);
    std::vector<OutputClaim> claims;
    if (!claim_outputs(parsed.options, kind, claims)) return kExitOutput;

    StartError error;
    RoundWatcher* rounds = nullptr;
    std::unique_ptr<Host> host = make_host(parsed.options, kind, error, rounds);
    if (!host) {
        // Stopped while waiting for a FIFO's reader: as killed by that signal, like any stop.
        if (stop_signal() != 0) die_of_signal(stop_signal());
        if (!error.message.empty()) std::cerr << "warptrail: " << error.message << "\n";
        return error.status;
    }

    EndReason reason = EndReason::Normal;
    RunHooks hooks;
    hooks.rounds = rounds;
    hooks.ended = [&](const Pc&, const ProgramEnd& end) { reason = end.reason; };
    // A replayed recording plays by the rules of its format (its reader refused any other).
    const GameRules rules = rules_of_format(rules_format(parsed.options)).value_or(kCurrentRules);
    const int status = run_program(*host, hooks, rules);
    // Stopped by SIGINT or SIGTERM: the run ended the usual way (or never started, stopped while an output
    // waited for its reader); now the program dies of that signal.
    if (reason == EndReason::Signal && stop_signal() != 0) die_of_signal(stop_signal());
    if (status == kExitOutput && stop_signal() != 0) die_of_signal(stop_signal());
    return status;
}
