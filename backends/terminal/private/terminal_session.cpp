// SPDX-License-Identifier: MIT
#include "backends/terminal/private/terminal_session.h"

// ncurses before term.h: term.h's macros (lines, columns) must come last.
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <term.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "pc/stop_signal.h"

namespace warptrail {

const char* depth_name(ColorDepth depth) {
    switch (depth) {
        case ColorDepth::Direct:
            return "24-bit colour";
        case ColorDepth::Palette256:
            return "256 colours";
        case ColorDepth::Palette16:
            return "16 colours";
        case ColorDepth::Palette8:
            return "8 colours";
        case ColorDepth::None:
            return "no colours";
    }
    return "";
}

namespace {

// Everything a signal handler may need, set up before the handlers are installed. Handlers use only
// async-signal-safe calls on it: write, read, lseek, dup2, tcsetattr, signal, raise.
struct Emergency {
    volatile sig_atomic_t armed = 0;  // the terminal is ours and not yet given back
    int tty_fd = -1;
    int in_fd = -1;
    termios original{};
    std::array<char, 512> restore_bytes{};  // attributes, cursor, keypad and main screen back
    std::size_t restore_length = 0;
    int real_stderr = -1;  // the terminal's stderr while the program's goes to `captured`
    int captured = -1;
    int wake_read = -1;
    int wake_write = -1;
};
Emergency g_emergency;
bool g_session_open = false;

volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_suspend = 0;
volatile sig_atomic_t g_continued = 0;

constexpr std::array kNoticedSignals{SIGWINCH, SIGTSTP, SIGCONT, SIGTERM, SIGHUP, SIGINT};
constexpr std::array kCrashSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGTRAP, SIGSYS};

void write_all(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a terminal that has gone away (SSH dropped) takes nothing more
        data += n;
        length -= static_cast<std::size_t>(n);
    }
}

// What the program wrote on stderr while the picture was up, shown now on the terminal's main screen.
void replay_stderr(bool finished) {
    Emergency& e = g_emergency;
    if (e.captured < 0) return;
    ::dup2(e.real_stderr, STDERR_FILENO);
    std::array<char, 4096> buffer{};
    if (::lseek(e.captured, 0, SEEK_SET) == 0) {
        for (;;) {
            const ssize_t n = ::read(e.captured, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            write_all(STDERR_FILENO, buffer.data(), static_cast<std::size_t>(n));
        }
    }
    if (finished) {
        ::close(e.captured);
        ::close(e.real_stderr);
        e.captured = e.real_stderr = -1;
    } else {
        // Kept for the time after fg, empty again.
        if (::ftruncate(e.captured, 0) == 0) ::lseek(e.captured, 0, SEEK_SET);
    }
}

void capture_stderr() {
    Emergency& e = g_emergency;
    if (::isatty(STDERR_FILENO) == 0) return;  // stderr to a file or pipe: nothing to protect
    std::fflush(stderr);
    e.captured = ::memfd_create("warptrail-stderr", MFD_CLOEXEC);
    e.real_stderr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (e.captured < 0 || e.real_stderr < 0 || ::dup2(e.captured, STDERR_FILENO) < 0) {
        if (e.captured >= 0) ::close(e.captured);
        if (e.real_stderr >= 0) ::close(e.real_stderr);
        e.captured = e.real_stderr = -1;
    }
}

// The terminal back without curses: for crash signals and exits that skip destructors.
void emergency_restore() {
    Emergency& e = g_emergency;
    if (e.armed == 0) return;
    e.armed = 0;
    std::signal(SIGTTOU, SIG_IGN);  // given back even from the background (see TerminalOutputFromBackground)
    write_all(e.tty_fd, e.restore_bytes.data(), e.restore_length);
    ::tcsetattr(e.in_fd, TCSADRAIN, &e.original);
    replay_stderr(true);
}

extern "C" void on_crash_signal(int sig) {
    const int saved_errno = errno;
    emergency_restore();
    std::signal(sig, SIG_DFL);
    errno = saved_errno;
    std::raise(sig);
}

extern "C" void on_noticed_signal(int sig) {
    const int saved_errno = errno;
    switch (sig) {
        case SIGWINCH:
            g_resized = 1;
            break;
        case SIGTSTP:
            g_suspend = 1;
            break;
        case SIGCONT:
            g_continued = 1;
            break;
        default:
            // The program's one record of a request to stop; the program entry dies of it after the end.
            if (stop_signal() == 0) set_stop_signal(sig);
            break;
    }
    if (g_emergency.wake_write >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(g_emergency.wake_write, &byte, 1);
    }
    errno = saved_errno;
}

extern "C" void restore_at_exit() { emergency_restore(); }

// A sanitizer that finds a fault reports it and leaves through _exit, past every handler above.
extern "C" void __sanitizer_set_death_callback(void (*)(void)) __attribute__((weak));

void install_handlers() {
    struct sigaction noticed {};
    noticed.sa_handler = on_noticed_signal;
    sigemptyset(&noticed.sa_mask);
    noticed.sa_flags = SA_RESTART;
    for (const int sig : kNoticedSignals) ::sigaction(sig, &noticed, nullptr);

    struct sigaction crash {};
    crash.sa_handler = on_crash_signal;
    sigemptyset(&crash.sa_mask);
    crash.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (const int sig : kCrashSignals) ::sigaction(sig, &crash, nullptr);
}

void remove_handlers() {
    for (const int sig : kNoticedSignals) std::signal(sig, SIG_DFL);
    for (const int sig : kCrashSignals) std::signal(sig, SIG_DFL);
}

// The restoring bytes are made at the start, expanded by curses' tputs (its padding "$<2>" becomes the
// terminal's delay), since the crash handler that writes them cannot call curses.
std::size_t g_expanded_length = 0;
std::array<char, 512>* g_expanded = nullptr;

extern "C" int append_restore_byte(int byte) {
    if (g_expanded != nullptr && g_expanded_length < g_expanded->size()) {
        (*g_expanded)[g_expanded_length++] = static_cast<char>(byte);
    }
    return byte;
}

// Appends what the capability sends, whole or not at all; false when the terminal has none.
bool append_capability(const char* name) {
    Emergency& e = g_emergency;
    const char* value = ::tigetstr(const_cast<char*>(name));
    if (value == nullptr || value == reinterpret_cast<const char*>(-1) || *value == '\0') return false;
    std::array<char, 512> expanded{};
    g_expanded = &expanded;
    g_expanded_length = 0;
    ::tputs(value, 1, append_restore_byte);
    g_expanded = nullptr;
    if (e.restore_length + g_expanded_length > e.restore_bytes.size()) return true;
    std::memcpy(e.restore_bytes.data() + e.restore_length, expanded.data(), g_expanded_length);
    e.restore_length += g_expanded_length;
    return true;
}

bool locale_is_utf8() {
    const char* codeset = ::nl_langinfo(CODESET);
    return codeset != nullptr && std::string_view(codeset) == "UTF-8";
}

// The characters come from the locale. With none chosen (the C locale of a bare SSH session or a service)
// UTF-8 is taken, as every terminal of today speaks it; a locale chosen otherwise is respected.
bool choose_locale() {
    std::setlocale(LC_CTYPE, "");
    if (locale_is_utf8()) return true;
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string_view name = current != nullptr ? current : "C";
    if (name == "C" || name == "POSIX") {
        if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr && locale_is_utf8()) return true;
        std::setlocale(LC_CTYPE, "");
    }
    return false;
}

bool terminfo_exists(const std::string& name, int fd) {
    int status = 0;
    TERMINAL* saved = cur_term;
    if (::setupterm(name.c_str(), fd, &status) != OK) {
        set_curterm(saved);
        return false;
    }
    TERMINAL* probe = cur_term;
    set_curterm(saved);
    del_curterm(probe);
    return true;
}

// The terminfo entry to use. A terminal that says it has 24-bit colour (COLORTERM) under an entry that only
// knows a palette is driven through the direct-colour entry of its family (xterm-direct, tmux-direct, ...)
// when that is installed (Debian: ncurses-term). screen cannot pass 24-bit colour on; it keeps its palette.
std::string choose_terminal(int fd) {
    const char* term_env = std::getenv("TERM");
    const std::string term = term_env != nullptr && *term_env != '\0' ? term_env : "dumb";
    const char* colorterm_env = std::getenv("COLORTERM");
    const std::string_view colorterm = colorterm_env != nullptr ? colorterm_env : "";
    if (colorterm != "truecolor" && colorterm != "24bit") return term;
    if (term.find("direct") != std::string::npos) return term;
    const std::string family = term.substr(0, term.find('-'));
    if (family == "screen" || family == "linux" || family == "dumb") return term;
    for (const std::string& candidate : {family + "-direct", std::string("xterm-direct")}) {
        if (terminfo_exists(candidate, fd)) return candidate;
    }
    return term;
}

// Why the game cannot be drawn on this terminal entry, or nothing. A terminal that cannot move its cursor
// (TERM=dumb, unset, or a printing terminal) would get every row of the picture on its bottom line. An entry
// curses does not know is left for newterm to refuse.
std::string unusable_terminal(const std::string& name, int fd) {
    const char* term_env = std::getenv("TERM");
    if (term_env == nullptr || *term_env == '\0') {
        return "TERM is not set, so the terminal's type is not known: set it (for example "
               "TERM=xterm-256color) and start again";
    }
    int status = 0;
    TERMINAL* saved = cur_term;
    if (::setupterm(name.c_str(), fd, &status) != OK) {
        set_curterm(saved);
        return "";
    }
    const char* cup = ::tigetstr(const_cast<char*>("cup"));
    const bool moves = cup != nullptr && cup != reinterpret_cast<const char*>(-1) && *cup != '\0' &&
                       ::tigetflag(const_cast<char*>("hc")) <= 0 && ::tigetflag(const_cast<char*>("gn")) <= 0;
    TERMINAL* probe = cur_term;
    set_curterm(saved);
    del_curterm(probe);
    if (moves) return "";
    return "this terminal (TERM=" + name +
           ") cannot move its cursor, which the game's picture needs: set TERM to the terminal's type (for "
           "example TERM=xterm-256color)";
}

ColorDepth color_depth() {
    if (!has_colors()) return ColorDepth::None;
    if (tigetflag(const_cast<char*>("RGB")) > 0 || COLORS >= 0x1000000) return ColorDepth::Direct;
    if (COLORS >= 256) return ColorDepth::Palette256;
    if (COLORS >= 16) return ColorDepth::Palette16;
    if (COLORS >= 8) return ColorDepth::Palette8;
    return ColorDepth::None;
}

}  // namespace

TerminalSession::TerminalSession(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {}

std::unique_ptr<TerminalSession> TerminalSession::open(int in_fd, int out_fd, std::string& error) {
    if (g_session_open) {
        error = "the terminal is already in use";
        return nullptr;
    }
    if (::isatty(in_fd) == 0 || ::isatty(out_fd) == 0) {
        error = "standard input and output are not a terminal";
        return nullptr;
    }
    std::unique_ptr<TerminalSession> session(new TerminalSession(in_fd, out_fd));
    if (!session->start(error)) return nullptr;
    return session;
}

bool TerminalSession::start(std::string& error) {
    if (::tcgetattr(in_fd_, &original_) != 0) {
        error = "cannot read the terminal's settings";
        return false;
    }
    info_.utf8 = choose_locale();
    info_.terminal_name = choose_terminal(out_fd_);
    error = unusable_terminal(info_.terminal_name, out_fd_);
    if (!error.empty()) return false;

    Emergency& e = g_emergency;
    e = Emergency{};
    int wake[2] = {-1, -1};
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = "cannot make a pipe for signals";
        return false;
    }
    e.wake_read = wake[0];
    e.wake_write = wake[1];
    e.tty_fd = out_fd_;
    e.in_fd = in_fd_;
    e.original = original_;
    g_resized = 0;
    g_suspend = 0;
    g_continued = 0;
    g_session_open = true;

    // Ours before curses starts, so it installs none of its own.
    install_handlers();

    const int out_copy = ::fcntl(out_fd_, F_DUPFD_CLOEXEC, 3);
    const int in_copy = ::fcntl(in_fd_, F_DUPFD_CLOEXEC, 3);
    out_ = out_copy >= 0 ? ::fdopen(out_copy, "w") : nullptr;
    in_ = in_copy >= 0 ? ::fdopen(in_copy, "r") : nullptr;
    if (out_ == nullptr || in_ == nullptr) {
        error = "cannot open the terminal";
        return false;
    }
    curses_ = ::newterm(info_.terminal_name.c_str(), out_, in_);
    if (curses_ == nullptr) {
        error = "this terminal (" + info_.terminal_name + ") is not known to curses";
        return false;
    }
    ::set_term(curses_);

    append_capability("sgr0");
    append_capability("op");
    append_capability("cnorm");
    append_capability("rmkx");
    // A terminal without an alternate screen (the Linux console, vt100) would keep the last picture, and the
    // shell's next lines would run into its bottom row: it is cleared instead, as leaving the alternate
    // screen would hide it.
    if (!append_capability("rmcup")) append_capability("clear");

    capture_stderr();
    e.armed = 1;
    active_ = true;
    static bool exit_hook = false;
    if (!exit_hook) {
        std::atexit(restore_at_exit);
        if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(restore_at_exit);
        exit_hook = true;
    }

    if (has_colors()) {
        ::start_color();
        ::use_default_colors();
    }
    info_.colors = color_depth();
    ::cbreak();
    ::noecho();
    ::nonl();
    ::intrflush(stdscr, FALSE);
    // The host reads the keys itself; curses must not hold output back for them either.
    ::typeahead(-1);
    // The keypad's own codes where the terminal can send them (application keypad mode).
    ::keypad(stdscr, TRUE);
    ::curs_set(0);
    take_modes();
    update_size();
    return true;
}

void TerminalSession::take_modes() {
    // Ctrl+C, Ctrl+\, Ctrl+S, Ctrl+Q, Ctrl+V and Ctrl+O are keys of the PC; only Ctrl+Z keeps its signal, so
    // the shell's job control still works.
    termios modes{};
    if (::tcgetattr(in_fd_, &modes) != 0) return;
    modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP);
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    modes.c_lflag |= ISIG;
    modes.c_cc[VINTR] = _POSIX_VDISABLE;
    modes.c_cc[VQUIT] = _POSIX_VDISABLE;
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    ::tcsetattr(in_fd_, TCSADRAIN, &modes);
    ::def_prog_mode();  // curses puts these back after a suspend
}

TerminalSession::~TerminalSession() {
    restore();
    if (curses_ != nullptr) ::delscreen(curses_);
    if (out_ != nullptr) std::fclose(out_);
    if (in_ != nullptr) std::fclose(in_);
    Emergency& e = g_emergency;
    remove_handlers();
    for (int* fd : {&e.wake_read, &e.wake_write}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    g_session_open = false;
}

namespace {

// Giving the terminal back must not wait for the foreground: with Ctrl+Z the whole job stops at once, and a
// shell that sees its own child stopped (a wrapper script around the program) takes the terminal before
// this process has given it back; its writes and mode changes would then stop it for good.
class TerminalOutputFromBackground final {
  public:
    TerminalOutputFromBackground() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGTTOU, &ignore, &previous_);
    }
    ~TerminalOutputFromBackground() { ::sigaction(SIGTTOU, &previous_, nullptr); }
    TerminalOutputFromBackground(const TerminalOutputFromBackground&) = delete;
    TerminalOutputFromBackground& operator=(const TerminalOutputFromBackground&) = delete;

  private:
    struct sigaction previous_ {};
};

}  // namespace

void TerminalSession::give_back(bool finished) {
    Emergency& e = g_emergency;
    e.armed = 0;
    const TerminalOutputFromBackground allowed;
    ::curs_set(1);
    ::endwin();
    std::fflush(out_);
    // endwin does most of this; said again so that no terminal is left with a hidden cursor or the
    // alternate screen whatever its entry forgot.
    write_all(out_fd_, e.restore_bytes.data(), e.restore_length);
    ::tcsetattr(in_fd_, TCSADRAIN, &original_);
    replay_stderr(finished);
}

void TerminalSession::restore() {
    if (!active_) return;
    active_ = false;
    give_back(true);
}

int TerminalSession::wake_fd() const { return g_emergency.wake_read; }

void TerminalSession::drain_wake() {
    std::array<char, 64> sink{};
    while (::read(g_emergency.wake_read, sink.data(), sink.size()) > 0) {
    }
}

SessionEvent TerminalSession::take_event() {
    if (stop_signal() != 0) return SessionEvent::Quit;
    if (g_suspend != 0) {
        g_suspend = 0;
        return SessionEvent::Suspend;
    }
    if (g_continued != 0) {
        g_continued = 0;
        return SessionEvent::Continued;
    }
    if (g_resized != 0) {
        g_resized = 0;
        return SessionEvent::Resized;
    }
    return SessionEvent::None;
}

void TerminalSession::suspend() {
    if (!active_) return;
    Emergency& e = g_emergency;
    termios ours{};
    ::tcgetattr(in_fd_, &ours);
    give_back(false);

    // Stopped here until fg.
    std::signal(SIGTSTP, SIG_DFL);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    std::raise(SIGTSTP);
    install_handlers();
    if (stop_signal() != 0) {
        // Woken only to end (`kill %1` sends SIGTERM or SIGHUP, then SIGCONT): the terminal is the shell's
        // now, and a change of its modes from here would stop this process again (SIGTTOU). The run ends
        // without touching it; it was given back already.
        active_ = false;
        replay_stderr(true);
        return;
    }

    // Back: the shell may have changed the modes and the size while we were away. Sent on with `bg`, the
    // first change of the modes stops this process again (SIGTTOU) until `fg`.
    if (e.captured >= 0) ::dup2(e.captured, STDERR_FILENO);
    ::tcsetattr(in_fd_, TCSADRAIN, &ours);
    e.armed = 1;
    g_continued = 0;
    ::reset_prog_mode();
    ::curs_set(0);
    update_size();
    ::clearok(curscr, TRUE);
}

void TerminalSession::reclaim() {
    if (!active_) return;
    ::reset_prog_mode();
    update_size();
    ::clearok(curscr, TRUE);
}

void TerminalSession::update_size() {
    winsize size{};
    if (::ioctl(out_fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        if (size.ws_row != LINES || size.ws_col != COLS) ::resizeterm(size.ws_row, size.ws_col);
    }
}

int TerminalSession::cols() const { return COLS; }
int TerminalSession::rows() const { return LINES; }

}  // namespace warptrail
