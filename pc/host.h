// SPDX-License-Identifier: MIT
// What a backend gives the PC model: a clock, waiting, input, and somewhere to show the screen and play the
// speaker. The PC's behaviour lives in the core; a Host only carries it to a window, a terminal or a test.
#pragma once

#include <cstdint>
#include <limits>

#include "pc/errors.h"

namespace warptrail {

class Screen;

// A key as the PC's keyboard buffer holds it: character code and scan code. ch == 0 marks an extended key.
struct Key {
    std::uint8_t ch = 0;
    std::uint8_t scan = 0;
    friend bool operator==(const Key&, const Key&) = default;
};

// Local time as the operating system gives it.
struct WallClock {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int hundredths = 0;
};

// The PC model side that a Host feeds with input.
class InputSink {
  public:
    virtual ~InputSink() = default;
    // A key typed; dropped (false) when 15 keys are already waiting.
    virtual bool key_pressed(Key key) = 0;
    // Ctrl-Break: silences the speaker, empties the tone queue and sets the break flag.
    virtual void break_pressed() = 0;
};

class Host {
  public:
    virtual ~Host() = default;

    // Called once by the Pc before anything else: where input goes and which screen to show.
    virtual void connect(InputSink& input, const Screen& screen) = 0;

    // Platform clock in nanoseconds since program start; steady, never goes back.
    virtual std::int64_t now_ns() = 0;
    // Called as every platform operation begins (and while the line editor waits): takes in due input, may
    // present the screen, and may end the run by throwing ProgramEnd (stop time, window closed).
    virtual void begin_operation() = 0;
    // Sleeps until now_ns() >= deadline_ns. May return early when input arrived; callers loop.
    virtual void wait_until(std::int64_t deadline_ns) = 0;
    // Nothing can happen until input arrives: a real backend blocks for events a few milliseconds; the
    // headless one jumps its clock to the next scripted key, or ends the run (ProgramEnd) when none is left.
    virtual void wait_for_input() = 0;
    // Local time of day now.
    virtual WallClock wall_clock() = 0;
    // Length of one count of the game's counted delay.
    virtual std::int64_t count_ns() const = 0;
    // A virtual clock's promise: every begin_operation() that starts, and every wait_until() that ends,
    // before this time only advances the clock (no input, no stop), so the Pc may pass over a run of counts
    // with one wait_until(), and over begin_operation() itself (pc/host_clock.h). While it holds, the clock
    // moves only in waits, and wait_until(deadline) before it leaves now_ns() at the later of now and the
    // deadline. It is asked again after every begin_operation() and wait, the only calls that may change
    // it (what the host is told, a tone or a key taken, must not); a stop asked for by a signal ends it too.
    // A real clock promises nothing: the default, the lowest time there is.
    virtual std::int64_t quiet_until_ns() { return std::numeric_limits<std::int64_t>::min(); }

    // The speaker's timeline, as the Pc decides it: a tone sounds from start_ns to end_ns at 1193180/divisor
    // Hz.
    virtual void tone_scheduled(std::int64_t start_ns, std::int64_t end_ns, int freq_hz,
                                std::uint16_t divisor, int fast_ticks) = 0;
    // Every tone sounding or queued is cut off at at_ns.
    virtual void tones_silenced(std::int64_t at_ns) = 0;
    // A key left the keyboard buffer (read_key or the line editor). Ctrl-Break taken by read_key is Key{3,
    // 0}.
    virtual void key_taken(Key key, std::int64_t at_ns) = 0;

    // The run is over (any EndReason): write what was asked for, show a fatal message until a key, close.
    virtual void finish(const ProgramEnd& end) = 0;
    // False once an output file the run was asked for could not be written (the reason is already on
    // stderr). Looked at before the run, which then does not start, and after finish().
    virtual bool outputs_ok() const { return true; }
};

}  // namespace warptrail
