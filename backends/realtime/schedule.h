// SPDX-License-Identifier: MIT
// The real-time schedule's rules, apart from any clock: the moment the PC reads, when a pressed key enters,
// when a replayed key enters, where a film ends, and where a run asked to end stops. It is handed the
// clock's readings (the pacer's platform time) and never reads a clock, so every rule is tested over a table
// (tests/realtime/schedule_test.cpp). RealtimeHost sleeps, shows pictures and feeds the PC around it.
// docs/time-model.md ("Real time on the virtual schedule") states the rules.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "formats/script/script.h"
#include "pc/errors.h"
#include "pc/host.h"

namespace warptrail {

class Schedule final {
  public:
    // What a wait does after a look.
    struct Step {
        enum class Kind {
            Return,  // the wait is over (its deadline reached, or keys entered): take entering()
            Sleep,   // sleep toward the platform moment `until_ns`, then look again
            End,     // the run ends with `reason` at now_ns()
        };
        Kind kind = Kind::Return;
        std::int64_t until_ns = 0;
        EndReason reason = EndReason::Normal;
        friend bool operator==(const Step&, const Step&) = default;
    };

    // A key's moment is taken to a whole multiple of `key_grain_ns` (at least 1) where one lies in its range:
    // a clock of coarse or noisy grain (the page's) then writes moments the recording states exactly.
    explicit Schedule(std::int64_t key_grain_ns = 1) : key_grain_ns_(key_grain_ns > 0 ? key_grain_ns : 1) {}

    // The moment the PC reads: the deadlines waited for and the moments keys entered. Never goes back.
    std::int64_t now_ns() const { return now_ns_; }

    // Keys come from `keys` (in time order) instead of press(); with `end` (a format-2 recording) the film
    // ends at the first look past end->at_ns, else when the keys are used up and the game waits for input.
    void replay(std::vector<ScriptEvent> keys, std::optional<ScriptEnd> end);
    bool replaying() const { return replaying_; }

    // A key, or Ctrl-Break, seen when the clock read `seen_ns`; it enters at the next look that moves the
    // schedule. Ignored in a film.
    void press(Key key, std::int64_t seen_ns) { press(key, false, seen_ns); }
    void press_break(std::int64_t seen_ns) { press(Key{}, true, seen_ns); }
    bool has_pressed() const { return !pressed_.empty(); }

    // The run is asked to end (the window closed, the quit key, a stop signal, Esc in a film), seen when the
    // clock read `seen_ns`; the first ask counts. It ends at the next look that would move the schedule (a
    // wait), never at an operation that does not: so every operation the run did at the end's moment is one
    // a replay of its recording does too.
    void ask_end(EndReason reason, std::int64_t seen_ns);
    bool end_asked() const { return end_.has_value(); }

    // As an operation begins: the replayed keys whose moment has come enter (entering()).
    void at_operation();
    // A look inside a wait from now_ns() to deadline_ns (after now_ns()), the clock reading clock_ns:
    // - an end asked: the run ends at the moment it was seen, inside the wait: at least now_ns(), at most
    //   deadline_ns - 1, as a replay's end line then ends the replay inside the same wait;
    // - keys pressed: they enter at the moment the first was seen, within now_ns() + 1 ... deadline_ns, and
    //   the wait returns there;
    // - a film: its next key at its moment (the wait returns there), or its end inside the wait (the clock
    //   stops there, and the film ends);
    // - else the deadline once the clock has reached it.
    Step wait_look(std::int64_t deadline_ns, std::int64_t clock_ns);
    // A look while the game waits for input (nothing else moves the schedule), the clock reading clock_ns:
    // - an end asked: the run ends at the moment it was seen (not before now_ns());
    // - keys pressed: they enter at the moment the first was seen (at least now_ns() + 1);
    // - a film: its next key, or its end, once the clock reached it (Sleep toward it before); a film without
    //   an end line ends (EndReason::Script) when its keys are used up;
    // - else Sleep with until_ns == now_ns(): the host waits for events.
    Step input_look(std::int64_t clock_ns);
    // The keys the last look let enter, in order, each at its moment; emptied by the call.
    std::vector<ScriptEvent> entering();

  private:
    struct Pressed {
        Key key;
        bool is_break = false;
        std::int64_t seen_ns = 0;
    };
    struct Asked {
        EndReason reason = EndReason::Normal;
        std::int64_t seen_ns = 0;
    };

    void press(Key key, bool is_break, std::int64_t seen_ns);
    // Pressed keys enter at at_ns.
    void enter_pressed(std::int64_t at_ns);
    void enter_replayed();
    // Where a key seen at at_ns enters, between low_ns and high_ns: on the key grain where one lies between.
    std::int64_t on_key_grain(std::int64_t at_ns, std::int64_t low_ns, std::int64_t high_ns) const;

    std::int64_t now_ns_ = 0;
    std::int64_t key_grain_ns_ = 1;
    std::vector<Pressed> pressed_;
    std::vector<ScriptEvent> entering_;
    std::optional<Asked> end_;
    std::vector<ScriptEvent> replay_keys_;
    std::optional<ScriptEnd> replay_end_;
    std::size_t next_replay_ = 0;
    bool replaying_ = false;
};

}  // namespace warptrail
