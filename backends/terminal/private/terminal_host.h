// SPDX-License-Identifier: MIT
// The terminal backend: the PC's screen in text cells through curses, its keyboard from the terminal's key
// sequences, its speaker through SDL's sound output when there is a device. The clock, the waits, what a key
// means and the speaker's timeline are RealtimeHost's; what stays here is the terminal's bytes and signals
// as the host's InputEvents, and the cells it shows.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "backends/realtime/realtime_config.h"
#include "backends/realtime/realtime_host.h"
#include "backends/terminal/private/cell_picture.h"
#include "backends/terminal/private/key_decoder.h"
#include "backends/terminal/private/terminal_session.h"
#include "backends/terminal/terminal_config.h"

namespace warptrail {

class TerminalDisplay;
class TerminalSound;

class TerminalBackend final : public RealtimeBackend {
  public:
    // An Esc with nothing after it for this long is the Esc key, not the start of a sequence.
    static constexpr auto kEscWait = std::chrono::milliseconds(30);
    // How long a wait for a key blocks when no picture is due. A key or a signal ends the terminal's waits at
    // once, so this can be far longer than the default few milliseconds: a tenth of the wake-ups while the
    // game waits at its title.
    static constexpr auto kIdleInputWait = RealtimeHost::kStopLookInterval;
    // The keys chosen for the PC's keys that terminals do not have, as --help and the screen name them.
    static constexpr const char* kKeysHint =
        "Ctrl+Q = quit    Ctrl+\\ = Break    Ctrl+S = Pause    Ctrl+Z = suspend";
    // The same, closer, with the player's best after it: 80 columns hold it with a best of six digits.
    static constexpr const char* kKeysHintBeside =
        "Ctrl+Q = quit   Ctrl+\\ = Break   Ctrl+S = Pause   Ctrl+Z = suspend   ";

    // The backend's maker, for RealtimeHost::open: takes over the terminal (sound first, so its one line
    // lands before the picture). No backend and the reason when the terminal cannot be had.
    static RealtimeHost::BackendMaker maker(const TerminalConfig& config);
    // The terminal on a host of its own (tests, benches).
    static std::unique_ptr<RealtimeHost> open(const RealtimeConfig& realtime, const TerminalConfig& config,
                                              std::string& error);
    ~TerminalBackend() override;
    TerminalBackend(const TerminalBackend&) = delete;
    TerminalBackend& operator=(const TerminalBackend&) = delete;

    // One sleep precise to the nanosecond, which a key or a signal ends; a lone Esc is told from a
    // sequence's start on time. Hidden when the terminal became too small, Shown when it is large enough.
    std::vector<InputEvent> wait(Clock::time_point until) override;
    // The picture, or while the terminal is too small the message that says so.
    void present(const Screen& screen) override;
    void tone_scheduled(std::int64_t start_ns, std::int64_t end_ns, int freq_hz,
                        std::uint16_t divisor) override;
    void tones_silenced(std::int64_t at_ns) override;
    std::chrono::milliseconds idle_input_wait() const override { return kIdleInputWait; }
    // Sound and the pause's notice follow the pause.
    bool show_state(const HostState& state) override;
    // In the hint row, after the keys (alone when they do not fit beside it).
    void show_best(std::string_view text) override;
    void suspend() override;
    // On the hint row while the game goes on (stderr is hidden behind the game), and on stderr once the
    // terminal is given back.
    void tell(const std::string& message) override;
    // Sound stops and the terminal is given back; a fatal message written meanwhile shows on the main screen.
    void finish(const ProgramEnd& end, const Screen* screen) override;

    bool sound_on() const { return audio_ != nullptr; }
    const SessionInfo& session_info() const { return session_->info(); }
    // How graphics are drawn at the terminal's current size; nothing while it is too small.
    std::optional<CellMapping> mapping() const { return mapping_; }
    // Pictures put on the terminal so far.
    std::uint64_t pictures_shown() const { return pictures_shown_; }

  private:
    TerminalBackend(const TerminalConfig& config, RealtimeParts parts);

    void print_told();
    // Blocks until the terminal has input or a signal came, or `until`.
    void wait_readable(Clock::time_point until);
    // Acts on the signals noticed since the last look; a stop signal is the host's to see (stop_signal.h).
    void handle_signals(std::vector<InputEvent>& out);
    // Reads what the terminal sent, as events. The terminal gone ends the run as if it had hung up.
    void read_input(std::vector<InputEvent>& out);
    // The terminal's size now, and the mapping it allows; Hidden or Shown when that changed.
    void fit();
    void report_size(std::vector<InputEvent>& out);
    void draw(const Screen& screen);

    TerminalConfig config_;
    RealtimeParts parts_;
    std::vector<std::string> told_;  // messages for the player, printed when the terminal is given back
    bool given_back_ = false;        // finish() gave the terminal back: a message goes straight to stderr
    std::unique_ptr<TerminalSound> audio_;
    std::unique_ptr<TerminalSession> session_;
    std::unique_ptr<TerminalDisplay> display_;
    KeyDecoder decoder_;
    Clock::time_point last_byte_at_{};
    std::optional<CellMapping> mapping_;
    bool hidden_told_ = false;  // the host was told that the terminal is too small
    bool paused_by_key_ = false;
    std::string best_;                // show_best()'s text
    const Screen* screen_ = nullptr;  // the one last shown, for a message drawn over it
    std::uint64_t pictures_shown_ = 0;
};

// The terminal backend of a host that open() made.
TerminalBackend& terminal_backend(RealtimeHost& host);

}  // namespace warptrail
