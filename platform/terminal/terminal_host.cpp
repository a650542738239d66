// SPDX-License-Identifier: MIT
#include "platform/terminal/terminal_host.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <iostream>

#include "platform/core/printable.h"
#include "platform/core/screen.h"
#include "platform/core/stop_signal.h"
#include "platform/terminal/terminal_display.h"
#include "platform/terminal/terminal_keys.h"
#include "platform/terminal/terminal_sound.h"

namespace warptrail {

TerminalHost::TerminalHost(const RealtimeConfig& realtime, const TerminalConfig& config)
    : RealtimeHost(realtime.count_ns, realtime.clock), config_(config) {
    pacer().set_speed_permille(realtime.speed_permille);
}

TerminalHost::~TerminalHost() {
    // Sound first: its callback reads the clock and the timeline of the base.
    audio_.reset();
    session_.reset();
    print_told();
}

void TerminalHost::tell(const std::string& message) {
    told_.push_back(message);
    if (given_back_) {
        print_told();
    } else if (screen() != nullptr) {
        draw(*screen());
    }
}

void TerminalHost::print_told() {
    for (const std::string& message : told_) std::cerr << message << "\n";
    told_.clear();
}

std::unique_ptr<TerminalHost> TerminalHost::open(const RealtimeConfig& realtime, const TerminalConfig& config,
                                                 std::string& error) {
    std::unique_ptr<TerminalHost> host(new TerminalHost(realtime, config));
    if (::isatty(config.in_fd) == 0 || ::isatty(config.out_fd) == 0) {
        error = "standard input and output are not a terminal";
        return nullptr;
    }
    // Sound before the picture: its one line on stderr must stay readable, not be drawn over.
    if (realtime.mute) {
        std::cerr << "warptrail: sound off (--mute); the game keeps its pace\n";
    } else if (realtime.speed_permille != 1000) {
        // Tones played faster or slower than they were would only be noise.
        std::cerr << "warptrail: sound off while the replay runs at another speed than 1\n";
    } else {
        std::string sound_error;
        host->audio_ = open_terminal_sound(host->synth(), host->pacer(), realtime.verbose, sound_error);
        if (!host->audio_)
            std::cerr << "warptrail: no sound (" << sound_error << "); the game plays on at its pace\n";
    }
    host->session_ = TerminalSession::open(config.in_fd, config.out_fd, error);
    if (!host->session_) return nullptr;
    host->display_ = std::make_unique<TerminalDisplay>(host->session_->info());
    host->fit();
    if (realtime.verbose) {
        // Shown after the end, with anything else written on stderr meanwhile.
        const SessionInfo& info = host->session_->info();
        std::cerr << "warptrail: terminal " << printable(info.terminal_name, kControlsEscaped) << ", "
                  << depth_name(info.colors)
                  << (info.utf8 ? ", UTF-8" : ", no UTF-8: blocks as coloured blanks") << ", "
                  << host->session_->cols() << "x" << host->session_->rows() << " cells\n";
    }
    return host;
}

void TerminalHost::finish(const ProgramEnd& end) {
    end_recording(end);
    audio_.reset();
    if (session_) session_->restore();
    given_back_ = true;
    print_told();
}

// ---- Input and signals ----

bool TerminalHost::wait_readable(std::optional<Clock::time_point> until) {
    std::array<pollfd, 2> fds{{{config_.in_fd, POLLIN, 0}, {session_->wake_fd(), POLLIN, 0}}};
    timespec timeout{};
    timespec* timeout_ptr = nullptr;
    if (until) {
        const auto left = std::max(*until - Clock::now(), Clock::duration::zero());
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timeout.tv_sec = static_cast<std::time_t>(ns / 1'000'000'000);
        timeout.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        timeout_ptr = &timeout;
    }
    const int ready = ::ppoll(fds.data(), fds.size(), timeout_ptr, nullptr);
    if (ready <= 0) return false;  // the time is up, or a signal came (its flag is looked at next)
    if (fds[1].revents != 0) session_->drain_wake();
    return true;
}

bool TerminalHost::handle_signals() {
    bool acted = false;
    for (;; acted = true) {
        switch (session_->take_event()) {
            case SessionEvent::None:
                return acted;
            case SessionEvent::Quit:
                throw ProgramEnd{EndReason::Signal, ""};
            case SessionEvent::Suspend:
                suspend();
                break;
            case SessionEvent::Continued:
                session_->reclaim();
                display_->invalidate();
                fit();
                pacer().force_present();
                break;
            case SessionEvent::Resized:
                session_->update_size();
                display_->invalidate();
                fit();
                pacer().force_present();
                break;
        }
    }
}

void TerminalHost::read_input(std::vector<TerminalKey>& keys) {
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
            throw ProgramEnd{EndReason::Signal, ""};
        }
    }
    if (decoder_.waiting() && Clock::now() - last_byte_at_ >= kEscWait) decoder_.flush(keys);
    for (const TerminalKey& key : keys) {
        if (key.kind == TerminalKey::Kind::Quit) throw ProgramEnd{EndReason::Quit, ""};
    }
}

void TerminalHost::act_on(const TerminalKey& key) {
    const KeyOutcome outcome = pc_key_for(key);
    if (replaying()) {
        // The film's keys come from the recording; the keyboard only steers the film.
        steer_replay(outcome.action, outcome.key);
        return;
    }
    switch (outcome.action) {
        case KeyAction::Deliver:
            press_key(outcome.key);
            break;
        case KeyAction::Break:
            press_break();
            break;
        case KeyAction::Pause:
            pause();
            break;
        default:
            break;
    }
}

void TerminalHost::take_events() {
    handle_signals();
    std::vector<TerminalKey> keys;
    read_input(keys);
    if (paused_by_key() && !keys.empty()) {
        // The keys that end a pause are the machine's, not the game's, unless Break.
        resume(describe_key(pc_key_for(keys.front())));
        for (const TerminalKey& key : keys) {
            if (pc_key_for(key).action == KeyAction::Break) press_break();
        }
        return;
    }
    for (const TerminalKey& key : keys) act_on(key);
}

void TerminalHost::wait_for_events(std::chrono::milliseconds timeout) {
    handle_signals();
    Clock::time_point until = Clock::now() + timeout;
    if (decoder_.waiting()) until = std::min(until, last_byte_at_ + kEscWait);
    wait_readable(until);
    take_events();
}

void TerminalHost::sleep_until(Clock::time_point at) {
    // One sleep precise to the nanosecond, yet a key or a signal on the way ends it and is taken at once; a
    // lone Esc is told from a sequence's start on time.
    if (decoder_.waiting()) at = std::min(at, last_byte_at_ + kEscWait);
    wait_readable(at);
    take_events();
}

// ---- Picture ----

void TerminalHost::fit() { mapping_ = mapping_for(CellSize{session_->cols(), session_->rows()}); }

void TerminalHost::draw(const Screen& screen) {
    if (!mapping_) return;
    // The last message for the player stands in for the keys' hint: stderr is hidden behind the game.
    display_->show(draw_cells(screen, *mapping_), told_.empty() ? std::string_view(kKeysHint) : told_.back());
    ++pictures_shown_;
}

void TerminalHost::present(const Screen& screen) {
    if (!mapping_) wait_until_large_enough();
    draw(screen);
    if (paused_by_key() && mapping_) display_->show_notice("paused: press a key");
}

void TerminalHost::pause_changed() {
    if (audio_) audio_->set_paused(paused());
    // The notice comes and goes with the next picture.
    pacer().force_present();
}

void TerminalHost::wait_until_large_enough() {
    if (held(Hold::Hidden)) return;
    hold(Hold::Hidden);
    const std::string too_small =
        std::string("enlarge the terminal to at least ") + std::to_string(kSmallestTerminal.cols) +
        (session_->info().utf8 ? "\u00d7" : "x") + std::to_string(kSmallestTerminal.rows) + " (Ctrl+Q quits)";
    const auto resume = [&] {
        display_->invalidate();
        release(Hold::Hidden);
    };
    try {
        bool redraw = true;
        while (!mapping_) {
            if (redraw) display_->show_message(too_small);
            redraw = false;
            const bool ready = wait_readable(std::nullopt);
            if (handle_signals()) redraw = true;  // a resize, a return from suspend; or the end of the run
            if (!ready) continue;
            // Keys while the terminal is too small are lost, but for Break.
            std::vector<TerminalKey> keys;
            read_input(keys);
            for (const TerminalKey& key : keys) {
                if (pc_key_for(key).action == KeyAction::Break) press_break();
            }
        }
    } catch (...) {
        resume();
        throw;
    }
    resume();
}

void TerminalHost::suspend() {
    // Inside a pause the clock and the sound stand still already, and stay so.
    hold(Hold::Suspended);
    session_->suspend();  // back here after fg, or woken only to end
    release(Hold::Suspended);
    if (!session_->active()) return;  // the stop signal that woke it is taken next
    display_->invalidate();
    fit();
    pacer().force_present();
}

}  // namespace warptrail
