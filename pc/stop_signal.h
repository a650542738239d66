// SPDX-License-Identifier: MIT
// Requests from outside to stop the program (SIGINT from Ctrl+C in a terminal, SIGTERM from the system). A
// signal handler only notes the request; the host acts on it at its next look, so the run ends the usual way
// (outputs written, sound closed) and the program then dies of that same signal, giving its parent the
// status 130 or 143 that a shell expects.
#pragma once

#include <csignal>

namespace warptrail {

namespace detail {
// Set by the handler; read through stop_signal().
extern volatile std::sig_atomic_t g_stop_signal;
}  // namespace detail

// Installs the handlers for SIGINT and SIGTERM. Call once, before a library (SDL) installs its own.
void catch_stop_signals();
// The signal that asked the program to stop, 0 while none did. Inline: the PC looks at it as every operation
// begins.
inline int stop_signal() { return detail::g_stop_signal; }
// As if the signal had arrived (tests); 0 forgets a request.
void set_stop_signal(int signal_number);
// Restores the signal's default action and raises it, so the process ends as killed by it. Returns only if
// the signal cannot end the process.
void die_of_signal(int signal_number);

}  // namespace warptrail
