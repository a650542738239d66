// SPDX-License-Identifier: MIT
// How the PC model ends a run. Components throw FatalError or BreakError; the Pc turns them into the PC's
// messages on the screen and a ProgramEnd, which unwinds to the program entry.
#pragma once

#include <cstdint>
#include <string>

namespace warptrail {

enum class FatalKind { IllegalFunctionCall, Overflow };

// An argument outside an operation's range. Thrown by components; the Pc adds the address and ends the run.
struct FatalError {
    FatalKind kind = FatalKind::IllegalFunctionCall;
};

// Ctrl-Break (or Ctrl-C in the line editor) taken: the Pc prints "*Break*" and ends the run.
struct BreakError {};

// Signal: SIGINT or SIGTERM asked the program to stop (pc/stop_signal.h). Quit: the player closed
// the window (or the terminal's quit key).
enum class EndReason { Normal, Script, Stop, Fatal, Break, Signal, Quit };

// Thrown to end the program; caught only by the program entry (and by tests).
struct ProgramEnd {
    EndReason reason = EndReason::Normal;
    std::string message;  // "Illegal function call at address 0007:002A", "*Break*", or empty
};

const char* to_string(EndReason reason);
const char* message_of(FatalKind kind);

}  // namespace warptrail
