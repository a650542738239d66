// SPDX-License-Identifier: MIT
// One run of the program on any backend: the PC model and the game built on the host, played to their end,
// the end reported and the host finished. The program entry, the tests, the benchmarks, the fuzzer and other
// entry points all run the game through this, so none of them can forget a step.
#pragma once

#include <functional>

#include "game/rules.h"
#include "pc/errors.h"
#include "runner/exit_status.h"

namespace warptrail {

class Game;
class Host;
class Pc;
class RoundWatcher;

struct RunHooks {
    // After the PC and the game are built, before the game runs (to watch its state).
    std::function<void(const Game& game)> started;
    // After the run ended, before the host finishes: the PC as the run left it and how it ended.
    std::function<void(const Pc& pc, const ProgramEnd& end)> ended;
    // The message of a fatal error or Ctrl-Break goes to stderr (a fuzzer ending thousands of runs does not
    // want it).
    bool report_end = true;
    // Told about the game's rounds as they happen (game/round_watcher.h); none by default. Must outlive the
    // run.
    RoundWatcher* rounds = nullptr;
};

// Builds the Pc on the host and the Game on the Pc (playing by the rules given: those of a replayed
// recording's format, else the current ones), runs it until the program ends, prints the message of a
// fatal error or Break on stderr, calls host.finish, and returns the exit status (runner/exit_status.h): 0
// after a normal end (also a script or stop time running out), 1 after a fatal error or Break, 3 when an
// output file could not be written (then the run does not even start if the host knows it before), 128 + the
// signal number after a stop asked for by SIGINT or SIGTERM (the caller may then die of that signal).
int run_program(Host& host, const RunHooks& hooks = {}, const GameRules& rules = kCurrentRules);

// The exit status of a run that ended so, with its outputs written or not.
int exit_status(const ProgramEnd& end, bool outputs_ok);

}  // namespace warptrail
