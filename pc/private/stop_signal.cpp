// SPDX-License-Identifier: MIT
#include "pc/stop_signal.h"

#include <csignal>

namespace warptrail {

namespace detail {
volatile std::sig_atomic_t g_stop_signal = 0;
}  // namespace detail

namespace {

using detail::g_stop_signal;

extern "C" void note_stop_signal(int signal_number) {
    // A second request while the first is being acted on changes nothing: the run is already ending.
    if (g_stop_signal == 0) g_stop_signal = signal_number;
}

}  // namespace

void catch_stop_signals() {
    struct sigaction action {};
    action.sa_handler = note_stop_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking call returns early, so a wait notices the request at once.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void set_stop_signal(int signal_number) { g_stop_signal = signal_number; }

void die_of_signal(int signal_number) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal_number);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    std::raise(signal_number);
}

}  // namespace warptrail
