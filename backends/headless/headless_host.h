// SPDX-License-Identifier: MIT
// The headless backend: no window, no terminal, no sound, and a virtual clock that only counts, tone waits
// and idle jumps advance. Keys come from a script; every run with the same script is the same run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/script/script.h"
#include "pc/host.h"

namespace warptrail {

struct HeadlessConfig {
    std::int64_t count_ns = kDefaultCountNs;  // one count of the counted delay
    WallClock clock = kDefaultClock;          // time of day at virtual time 0
    // --stop-at: the run ends (EndReason::Stop) as the first operation at or after it begins, or as a wait
    // would take the clock past it (the clock stops there).
    std::optional<std::int64_t> stop_at_ns;
    // A format-2 recording's end: the run ends at the first look at the clock strictly after it (inside a
    // wait too, the clock stopping there), with script_end->replay_reason(). When it comes first, the keys
    // used up no longer end the run (EndReason::Script).
    std::optional<ScriptEnd> script_end;
    int format = kScriptFormat;  // the game rules the run plays by (1 or 2): ScriptFile::rules_format()
};

// The headless backend writes no file: its outputs are the relays every backend gets (app/outputs.h).
class HeadlessHost final : public Host {
  public:
    HeadlessHost(HeadlessConfig config, std::vector<ScriptEvent> script);

    void connect(InputSink& input, const Screen& screen) override;
    std::int64_t now_ns() override;
    // Also ends the run (EndReason::Signal) once SIGINT or SIGTERM asked for it (stop_signal.h).
    void begin_operation() override;
    // Returns early, at its time, when a scripted event falls inside the wait, and delivers it. Ends the run
    // with the clock at the stop time or the recording's end when the deadline lies past it.
    void wait_until(std::int64_t deadline_ns) override;
    void wait_for_input() override;
    WallClock wall_clock() override;
    std::int64_t count_ns() const override;
    // The next scripted event, the stop time or just after the recording's end, whichever is first.
    std::int64_t quiet_until_ns() override;
    // The speaker and the keys taken are the outputs' (app/outputs.h): the backend itself does nothing.
    void tone_scheduled(std::int64_t, std::int64_t, int, std::uint16_t, int) override {}
    void tones_silenced(std::int64_t) override {}
    void key_taken(Key, std::int64_t) override {}
    void finish(const ProgramEnd&) override {}

  private:
    void deliver_due_events();
    // The latest moment the clock may reach (the stop time, the recording's end), and the end there.
    std::optional<std::int64_t> limit_ns() const;
    [[noreturn]] void end_at_limit();

    HeadlessConfig config_;
    std::vector<ScriptEvent> script_;
    std::size_t next_event_ = 0;
    std::int64_t now_ns_ = 0;
    InputSink* input_ = nullptr;
};

}  // namespace warptrail
