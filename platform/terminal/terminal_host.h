// SPDX-License-Identifier: MIT
// The terminal backend: the PC's screen in text cells through curses, its keyboard from the terminal's key
// sequences, its speaker through SDL's sound output when there is a device, and the real clock. The clock,
// the waits and the speaker's timeline are RealtimeHost's; what stays here is what the terminal means.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/realtime/realtime_config.h"
#include "platform/realtime/realtime_host.h"
#include "platform/terminal/cell_picture.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/terminal_config.h"
#include "platform/terminal/terminal_session.h"

namespace warptrail {

class TerminalDisplay;
class TerminalSound;

class TerminalHost final : public RealtimeHost {
  public:
    // An Esc with nothing after it for this long is the Esc key, not the start of a sequence.
    static constexpr auto kEscWait = std::chrono::milliseconds(30);
    // How long a wait for a key blocks when no picture is due. A key or a signal ends the terminal's waits at
    // once, so this can be far longer than the base's few milliseconds: a tenth of the wake-ups while the
    // game waits at its title.
    static constexpr auto kIdleInputWait = kStopLookInterval;
    // The keys chosen for the PC's keys that terminals do not have, as --help and the screen name them.
    static constexpr const char* kKeysHint =
        "Ctrl+Q = quit    Ctrl+\\ = Break    Ctrl+S = Pause    Ctrl+Z = suspend";

    // Takes over the terminal (sound first, so its one line lands before the picture). nullptr and the
    // reason when the terminal cannot be had.
    static std::unique_ptr<TerminalHost> open(const RealtimeConfig& realtime, const TerminalConfig& config,
                                              std::string& error);
    ~TerminalHost() override;
    TerminalHost(const TerminalHost&) = delete;
    TerminalHost& operator=(const TerminalHost&) = delete;

    // Sound stops and the terminal is given back; a fatal message written meanwhile shows on the main screen.
    void finish(const ProgramEnd& end) override;
    bool sound_on() const override { return audio_ != nullptr; }

    const SessionInfo& session_info() const { return session_->info(); }
    // How graphics are drawn at the terminal's current size; nothing while it is too small.
    std::optional<CellMapping> mapping() const { return mapping_; }
    // Pictures put on the terminal so far.
    std::uint64_t pictures_shown() const { return pictures_shown_; }

  private:
    TerminalHost(const RealtimeConfig& realtime, const TerminalConfig& config);

    void take_events() override;
    void wait_for_events(std::chrono::milliseconds timeout) override;
    void sleep_until(Clock::time_point at) override;
    void present(const Screen& screen) override;
    std::chrono::milliseconds idle_input_wait() const override { return kIdleInputWait; }
    // Sound and the pause's notice follow the pause.
    void pause_changed() override;
    // On the hint row while the game goes on (stderr is hidden behind the game), and on stderr once the
    // terminal is given back.
    void tell(const std::string& message) override;
    void print_told();

    // Blocks until the terminal has input or a signal came, or `until`; true when something is there.
    bool wait_readable(std::optional<Clock::time_point> until);
    // Acts on the signals noticed since the last look (true when there were any); throws ProgramEnd for
    // SIGTERM, SIGHUP and SIGINT.
    bool handle_signals();
    // Reads what the terminal sent; decoded keys are appended to `keys`. Throws ProgramEnd when the terminal
    // is gone, and with EndReason::Quit (as a window closed) when the quit key came, wherever the game was.
    void read_input(std::vector<TerminalKey>& keys);
    void act_on(const TerminalKey& key);
    // The terminal's size now, and the mapping it allows.
    void fit();
    // Holds picture, sound and clock while the terminal is too small, until it is large enough again.
    void wait_until_large_enough();
    void suspend();
    void draw(const Screen& screen);

    TerminalConfig config_;
    std::vector<std::string> told_;  // messages for the player, printed when the terminal is given back
    bool given_back_ = false;        // finish() gave the terminal back: a message goes straight to stderr
    std::unique_ptr<TerminalSound> audio_;
    std::unique_ptr<TerminalSession> session_;
    std::unique_ptr<TerminalDisplay> display_;
    KeyDecoder decoder_;
    Clock::time_point last_byte_at_{};
    std::optional<CellMapping> mapping_;
    std::uint64_t pictures_shown_ = 0;
};

}  // namespace warptrail
