// SPDX-License-Identifier: MIT
#include "backends/terminal/private/terminal_host.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <iostream>

#include "backends/terminal/private/terminal_display.h"
#include "backends/terminal/private/terminal_keys.h"
#include "backends/terminal/private/terminal_sound.h"
#include "pc/screen.h"
#include "pc/stop_signal.h"
#include "text/printable.h"

namespace warptrail {

TerminalBackend::TerminalBackend(const TerminalConfig& config, RealtimeParts parts)
    : config_(config), parts_(parts) {}

TerminalBackend::~TerminalBackend() {
    // Sound first: its callback reads the clock and the timeline of the host.
    audio_.reset();
    session_.reset();
    print_told();
}

TerminalBackend& terminal_backend(RealtimeHost& host) {
    return static_cast<TerminalBackend&>(host.backend());
}

void TerminalBackend::tell(const std::string& message) {
    told_.push_back(message);
    if (given_back_) {
        print_told();
    } else if (screen_ != nullptr) {
        draw(*screen_);
    }
}

void TerminalBackend::print_told() {
    for (const std::string& message : told_) std::cerr << message << "\n";
    told_.clear();
}

RealtimeHost::BackendMaker TerminalBackend::maker(const TerminalConfig& config) {
    return [config](RealtimeParts parts, std::string& why) -> std::unique_ptr<RealtimeBackend> {
        const RealtimeConfig& shared = parts.config;
        std::unique_ptr<TerminalBackend> backend(new TerminalBackend(config, parts));
        if (::isatty(config.in_fd) == 0 || ::isatty(config.out_fd) == 0) {
            why = "standard input and output are not a terminal";
            return nullptr;
        }
        // Sound before the picture: its one line on stderr must stay readable, not be drawn over.
        if (shared.mute) {
            std::cerr << "warptrail: sound off (--mute); the game keeps its pace\n";
        } else if (shared.speed_permille != 1000) {
            // Tones played faster or slower than they were would only be noise.
            std::cerr << "warptrail: sound off while the replay runs at another speed than 1\n";
        } else {
            std::string sound_error;
            backend->audio_ = open_terminal_sound(parts.synth, parts.pacer, shared.verbose, sound_error);
            if (!backend->audio_)
                std::cerr << "warptrail: no sound (" << sound_error << "); the game plays on at its pace\n";
        }
        backend->session_ = TerminalSession::open(config.in_fd, config.out_fd, why);
        if (!backend->session_) return nullptr;
        backend->display_ = std::make_unique<TerminalDisplay>(backend->session_->info());
        backend->fit();
        if (shared.verbose) {
            // Shown after the end, with anything else written on stderr meanwhile.
            const SessionInfo& info = backend->session_->info();
            std::cerr << "warptrail: terminal " << printable(info.terminal_name, kControlsEscaped) << ", "
                      << depth_name(info.colors)
                      << (info.utf8 ? ", UTF-8" : ", no UTF-8: blocks as coloured blanks") << ", "
                      << backend->session_->cols() << "x" << backend->session_->rows() << " cells\n";
        }
        return backend;
    };
}

std::unique_ptr<RealtimeHost> TerminalBackend::open(const RealtimeConfig& realtime,
                                                    const TerminalConfig& config, std::string& error) {
    return RealtimeHost::open(realtime, maker(config), error);
}

void TerminalBackend::finish(const ProgramEnd&, const Screen*) {
    audio_.reset();
    screen_ = nullptr;
    if (session_) session_->restore();
    given_back_ = true;
    print_told();
}

// ---- Input and signals ----

std::vector<InputEvent> TerminalBackend::wait(Clock::time_point until) {
    std::vector<InputEvent> out;
    handle_signals(out);
    if (out.empty() && stop_signal() == 0 && until > Clock::now()) {
        if (decoder_.waiting()) until = std::min(until, last_byte_at_ + kEscWait);
        wait_readable(until);
        handle_signals(out);
    }
    read_input(out);
    report_size(out);
    return out;
}

void TerminalBackend::wait_readable(Clock::time_point until) {
    std::array<pollfd, 2> fds{{{config_.in_fd, POLLIN, 0}, {session_->wake_fd(), POLLIN, 0}}};
    const auto left = std::max(until - Clock::now(), Clock::duration::zero());
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec timeout{static_cast<std::time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    // The time up, or a signal (its flag is looked at next).
    if (::ppoll(fds.data(), fds.size(), &timeout, nullptr) <= 0) return;
    if (fds[1].revents != 0) session_->drain_wake();
}

void TerminalBackend::handle_signals(std::vector<InputEvent>& out) {
    for (;;) {
        switch (session_->take_event()) {
            case SessionEvent::None:
                return;
            case SessionEvent::Quit:
                return;  // stop_signal() says which (it stays set): the host ends the run
            case SessionEvent::Suspend:
                out.push_back(InputEvent::of(InputEvent::Kind::Suspend));
                break;
            case SessionEvent::Continued:
                session_->reclaim();
                display_->invalidate();
                fit();
                out.push_back(InputEvent::of(InputEvent::Kind::Redraw));
                break;
            case SessionEvent::Resized:
                session_->update_size();
                display_->invalidate();
                fit();
                out.push_back(InputEvent::of(InputEvent::Kind::Redraw));
                break;
        }
    }
}

void TerminalBackend::read_input(std::vector<InputEvent>& out) {
    std::vector<TerminalKey> keys;
    pollfd fd{config_.in_fd, POLLIN, 0};
    if (::poll(&fd, 1, 0) > 0) {
        std::array<char, 4096> bytes{};
        const ssize_t n = ::read(config_.in_fd, bytes.data(), bytes.size());
        if (n > 0) {
            decoder_.feed(std::string_view(bytes.data(), static_cast<std::size_t>(n)), keys);
            last_byte_at_ = Clock::now();
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            // The terminal is gone (its window closed, the connection dropped): as if it had hung up.
            if (stop_signal() == 0) set_stop_signal(SIGHUP);
            return;
        }
    }
    if (decoder_.waiting() && Clock::now() - last_byte_at_ >= kEscWait) decoder_.flush(keys);
    for (const TerminalKey& key : keys) out.push_back(input_event_of(key));
}

// ---- Picture ----

void TerminalBackend::fit() { mapping_ = mapping_for(CellSize{session_->cols(), session_->rows()}); }

void TerminalBackend::report_size(std::vector<InputEvent>& out) {
    // Picture, sound and clock stand still while the terminal is too small.
    if (hidden_told_ == !mapping_) return;
    hidden_told_ = !mapping_;
    out.push_back(InputEvent::of(hidden_told_ ? InputEvent::Kind::Hidden : InputEvent::Kind::Shown));
}

void TerminalBackend::draw(const Screen& screen) {
    if (!mapping_) return;
    // The last message for the player stands in for the keys' hint: stderr is hidden behind the game.
    std::string hint = best_.empty() ? std::string(kKeysHint) : kKeysHintBeside + best_;
    if (static_cast<int>(hint.size()) > session_->cols()) hint = best_;
    display_->show(draw_cells(screen, *mapping_), told_.empty() ? std::string_view(hint) : told_.back());
    ++pictures_shown_;
}

void TerminalBackend::present(const Screen& screen) {
    screen_ = &screen;
    if (!mapping_) {
        display_->show_message(std::string("enlarge the terminal to at least ") +
                               std::to_string(kSmallestTerminal.cols) +
                               (session_->info().utf8 ? "\u00d7" : "x") +
                               std::to_string(kSmallestTerminal.rows) + " (Ctrl+Q quits)");
        display_->invalidate();
        return;
    }
    draw(screen);
    if (paused_by_key_) display_->show_notice("paused: press a key");
}

void TerminalBackend::tone_scheduled(std::int64_t start_ns, std::int64_t end_ns, int, std::uint16_t divisor) {
    // Without a sound output nobody would ever render the tones and forget them.
    if (audio_) parts_.synth.add_tone(start_ns, end_ns, divisor);
}

void TerminalBackend::tones_silenced(std::int64_t at_ns) {
    if (audio_) parts_.synth.silence_from(at_ns);
}

bool TerminalBackend::show_state(const HostState& state) {
    if (audio_) audio_->set_paused(state.held);
    paused_by_key_ = state.paused_by_key;
    // The notice comes and goes with the next picture.
    return true;
}

void TerminalBackend::show_best(std::string_view text) { best_ = text; }

void TerminalBackend::suspend() {
    session_->suspend();              // back here after fg, or woken only to end
    if (!session_->active()) return;  // the stop signal that woke it is taken next
    display_->invalidate();
    fit();
}

}  // namespace warptrail
