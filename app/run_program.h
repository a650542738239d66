// One run of the program on any backend: the PC model and the game built on the host, played to their end,
// the end reported and the host finished. The program entry, the tests, the benchmarks, the fuzzer and other
// entry points all run the game through this, so none of them can forget a step.
#pragma once

#include <functional>

#include "platform/core/errors.h"

namespace warptrail {

class Game;
class Host;
class Pc;

struct RunHooks {
    // After the PC and the game are built, before the game runs (to watch its state).
    std::function<void(const Game& game)> started;
    // After the run ended, before the host finishes: the PC as the run left it and how it ended.
    std::function<void(const Pc& pc, const ProgramEnd& end)> ended;
    // The message of a fatal error or Ctrl-Break goes to stderr (a fuzzer ending thousands of runs does not
    // want it).
    bool report_end = true;
};

// The program's exit statuses. A stop asked for by SIGINT or SIGTERM ends the program as killed by that
// signal (a shell shows 130 or 143); the program entry does that after run_program.
inline constexpr int kExitNormal = 0;  // a normal end, a used-up script, the stop time
inline constexpr int kExitFailed = 1;  // a fatal error or a break
inline constexpr int kExitUsage = 2;   // a bad command line or script
inline constexpr int kExitOutput = 3;  // an output file could not be written

// Builds the Pc on the host and the Game on the Pc, runs it until the program ends, prints the message of a
// fatal error or Break on stderr, calls host.finish, and returns the exit status: 0 after a normal end (also
// a script or stop time running out), 1 after a fatal error or Break, 3 when an output the host was asked
// for could not be written (then or before the run, which is not started).
int run_program(Host& host, const RunHooks& hooks = {});

// The exit status of a run that ended so.
int exit_status(const ProgramEnd& end);

}  // namespace warptrail
