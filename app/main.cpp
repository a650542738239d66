// SPDX-License-Identifier: MIT
// Program entry: reads the command line, makes the backend, and runs the game on the PC model.
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "app/backends.h"
#include "app/kept_run.h"
#include "app/options.h"
#include "app/submit.h"
#include "app/version.h"
#include "pc/output_file.h"
#include "pc/stop_signal.h"
#include "runner/run_program.h"
#include "text/printable.h"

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

// Says why the program cannot start (when not told already) and gives the status it ends with.
int refuse(const warptrail::StartError& error, bool usage_hint = false) {
    if (!error.message.empty()) {
        std::cerr << "warptrail: " << error.message << "\n";
        if (usage_hint) std::cerr << "Try 'warptrail --help'.\n";
    }
    return error.status;
}

// As refuse(), and where results were asked for, that there are none: a reader of standard output would
// otherwise find it empty with no word why.
int refuse_run(const warptrail::Options& options, const warptrail::StartError& error) {
    const int status = refuse(error);
    if (error.status == warptrail::kExitUsage && !options.run.output(warptrail::Output::Results).empty())
        std::cerr << "warptrail: no results written: the run did not start\n";
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace warptrail;
    const std::vector<std::string> args(argv + 1, argv + argc);
    Result<Options> parsed = parse_options(args);
    if (!parsed) return refuse(parsed.error(), true);
    Options& options = *parsed;
    if (options.help) return print_or_fail(usage_text(), "help");
    if (options.version) return print_or_fail(std::string(kVersionText) + "\n", "version");
    if (options.games) return print_or_fail(kept_games_listing(options.games_order), "list of kept games");

    // A file size limit or a reader that went away makes a write fail with a reason, instead of killing the
    // program with a temporary file left behind. SIGINT and SIGTERM end the run the usual way in either
    // backend (outputs written, sound closed); the program then dies of the same signal.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    catch_stop_signals();

    // The script or recording is read here, once, whatever the file is; a recording's first line carries the
    // options its run needs, and the command line overrides them.
    if (const Result<Done> loaded = load_script_options(options); !loaded)
        return refuse_run(options, loaded.error());
    // --submit with a recording: the file is sent as it is (and stays where it is), nothing is played.
    if (options.submit.sends_file_only(options.run)) {
        const std::string& file =
            options.run.script_path.empty() ? options.run.replay_path : options.run.script_path;
        return send_to_board(options, file, &options.submit.recording, false);
    }
    // Whether the game is kept is found once (and the settings' warnings told) while the screen is the
    // shell's; a game kept is sent from its kept file.
    const BackendKind kind = chosen_backend(options);
    const std::optional<KeptGames> kept = games_to_keep(options, kind);
    if (const Result<Done> prepared = prepare_submit(options, kept.has_value()); !prepared)
        return refuse_run(options, prepared.error());

    // Every output is looked at before anything is written, a window opened or the terminal taken; those
    // that are regular files stay locked until the program ends.
    std::vector<OutputClaim> claims;
    if (const Result<Done> claimed = claim_outputs(options, kind, claims); !claimed)
        return refuse_run(options, claimed.error());

    Result<MadeHost> made = make_host(options, kind, kept);
    if (!made) {
        // Stopped while waiting for a FIFO's reader: as killed by that signal, like any stop.
        if (stop_signal() != 0) die_of_signal(stop_signal());
        return refuse_run(options, made.error());
    }

    EndReason reason = EndReason::Normal;
    RunHooks hooks;
    hooks.rounds = made->rounds;
    // A game played to be sent: its finished rounds counted on the way to the results' watcher.
    CrashesSeen crashes(made->rounds);
    if (options.submit.board) hooks.rounds = &crashes;
    hooks.ended = [&](const Pc&, const ProgramEnd& end) { reason = end.reason; };
    // A replayed recording plays by the rules of its format (its reader refused any other).
    const GameRules rules = rules_of_format(rules_format(options)).value_or(kCurrentRules);
    const int status = run_program(*made->host, hooks, rules);
    // Stopped by SIGINT or SIGTERM: the run ended the usual way (or never started, stopped while an output
    // waited for its reader); now the program dies of that signal.
    if (reason == EndReason::Signal && stop_signal() != 0) die_of_signal(stop_signal());
    if (status == kExitOutput && stop_signal() != 0) die_of_signal(stop_signal());
    if (options.submit.board) {
        // The window closed (or the terminal given back) and the recording written whole before the wait.
        const std::shared_ptr<const KeptSink> kept_game = made->kept;
        made->host.reset();
        claims.clear();
        const std::string recording = recording_to_post(options, kept_game.get());
        if (status == kExitNormal && crashes.crashes() == 0) {
            std::cerr << "warptrail: the game is not sent: no round ended in a crash, and a board takes only "
                         "finished rounds\n";
            if (recording_made_to_send(options)) ::unlink(recording.c_str());
            return status;
        }
        if (status == kExitNormal && recording.empty()) {
            std::cerr << "warptrail: the game is not sent: it could not be kept whole (told above), and no "
                         "--record file holds it\n";
            return kExitSubmit;
        }
        if (status == kExitNormal)
            return send_to_board(options, recording, nullptr, recording_made_to_send(options));
        std::cerr
            << "warptrail: the game is not sent, since the run did not end normally; its recording is in '"
            << printable(recording, kControlsEscaped) << "'\n";
    }
    return status;
}
