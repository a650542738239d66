// SPDX-License-Identifier: MIT
// The terminal as the game borrows it: curses on the alternate screen, keys unbuffered and unechoed, and the
// signals that must give the terminal back. Every way out leaves it exactly as it was found: the normal end,
// an exception, SIGINT, SIGTERM and SIGHUP, a crash signal, and Ctrl+Z (until fg).
#pragma once

#include <termios.h>

#include <csignal>
#include <memory>
#include <string>

struct screen;

namespace warptrail {

// Signals the session noticed and the host has not yet acted on.
enum class SessionEvent {
    None,
    Resized,    // SIGWINCH: read the size again and redraw
    Suspend,    // SIGTSTP (Ctrl+Z): call suspend()
    Continued,  // SIGCONT without our own stop (someone sent SIGSTOP): redraw everything
    Quit,       // SIGTERM, SIGHUP or SIGINT: end the run (stop_signal() tells which)
};

enum class ColorDepth { Direct, Palette256, Palette16, Palette8, None };

// "24-bit colour", "256 colours", ... for the start-up line and the benchmarks.
const char* depth_name(ColorDepth depth);

struct SessionInfo {
    std::string terminal_name;  // the terminfo entry in use
    ColorDepth colors = ColorDepth::None;
    bool utf8 = false;  // the locale encodes UTF-8: block and braille characters can be shown
};

class TerminalSession final {
  public:
    // Takes over the terminal on in_fd/out_fd (both must be a terminal). nullptr and a reason when it cannot.
    // Only one session can exist at a time: the signal handlers need one place to find the terminal.
    static std::unique_ptr<TerminalSession> open(int in_fd, int out_fd, std::string& error);
    ~TerminalSession();  // restore()
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    const SessionInfo& info() const { return info_; }
    // Readable whenever a signal arrived, so a wait on the input can wake for it too; drain() empties it.
    int wake_fd() const;
    void drain_wake();

    // The next signal event, cheaply (a flag test); None when nothing is pending.
    SessionEvent take_event();
    // Gives the terminal back, stops the process as Ctrl+Z asked, and takes the terminal again after fg.
    // Woken with a stop signal pending (`kill %1`), it leaves the terminal to the shell and the session
    // inactive (active() false): the run is to end.
    void suspend();
    // Takes the terminal's modes again after the process was stopped and continued by someone else.
    void reclaim();
    // Terminal size in cells, from the terminal itself; curses is told about a change.
    void update_size();
    int cols() const;
    int rows() const;

    // The terminal as it was found: curses ended, modes, attributes, cursor and the main screen back, and
    // what the program wrote on stderr meanwhile shown there. Safe to call more than once.
    void restore();
    bool active() const { return active_; }

  private:
    TerminalSession(int in_fd, int out_fd);
    bool start(std::string& error);
    void take_modes();
    // The terminal as found; what went to stderr meanwhile shown, and kept on capturing unless finished.
    void give_back(bool finished);

    int in_fd_ = 0;
    int out_fd_ = 1;
    bool active_ = false;
    SessionInfo info_;
    termios original_{};
    FILE* out_ = nullptr;
    FILE* in_ = nullptr;
    ::screen* curses_ = nullptr;
};

}  // namespace warptrail
