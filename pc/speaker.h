// SPDX-License-Identifier: MIT
// The speaker's tone queue, kept as a timeline on the platform clock: every tone has a start and an end in
// whole nanoseconds, so which tone sounds and how many wait is a function of the time alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pc/host_clock.h"
#include "pc/rounding.h"

namespace warptrail {

class Keyboard;

inline constexpr std::int64_t kFastTickNs = 1'716'381;  // 2048 / 1193180 s
inline constexpr int kPitHz = 1193180;
inline constexpr int kBackgroundQueueCapacity = 256;
inline constexpr int kLowestToneHz = 37;
inline constexpr int kMaxFastTicks = 65535;

// The tone length a duration in clock ticks asks for, in fast ticks: 32 per clock tick, halves away from
// zero, at most 65535. A negative duration counts by its magnitude (it has no meaning of its own; the range
// check already treats it so). The caller checks the range first. Inline: every tone comes here.
inline int fast_ticks_for(float duration_ticks) {
    const long n = round_half_away(32.0f * std::fabs(duration_ticks));
    return static_cast<int>(n < kMaxFastTicks ? n : kMaxFastTicks);
}

class Speaker final {
  public:
    Speaker(HostClock& clock, Keyboard& keyboard) : clock_(clock), keyboard_(keyboard) {}

    // The whole tone call: range checks (FatalError), the waits of foreground and background mode (sleeping
    // on the host), the break checks (BreakError), then the tone scheduled and reported to the host.
    void play_tone(int freq_hz, float duration_ticks);
    // "MB" (background) and "MF" (foreground); any other command throws FatalError.
    void play_melody(std::string_view melody);
    // Every tone sounding or waiting is cut off now (Ctrl-Break, the end of the program). The host hears of
    // it only when something was sounding or waiting.
    void silence();

    bool background_mode() const { return background_; }
    // Whether the last play_tone call had to wait for the queue.
    bool last_call_waited() const { return last_call_waited_; }
    // Tones that have not started yet at time now_ns.
    int waiting(std::int64_t now_ns) const;
    // When the last scheduled tone ends (now or earlier when the speaker is quiet).
    std::int64_t quiet_at_ns() const { return quiet_at_ns_; }
    // Tones still remembered (sounding, waiting, or ended but not yet dropped).
    std::size_t tones_held() const { return count_; }

  private:
    struct Tone {
        std::int64_t start_ns = 0;
        std::int64_t end_ns = 0;
    };
    void forget_before(std::int64_t now_ns);
    // Sleeps on the host until now_ns() reaches the deadline that deadline_of() gives (asked again after
    // every wake-up, since a Ctrl-Break can change the timeline); looks at the break flag before each sleep
    // and once more at the end. Returns the time when the deadline has passed: nothing moves the host's
    // clock between that reading and the caller's next call to it.
    template <typename Deadline>
    std::int64_t wait_for(Deadline deadline_of);

    HostClock& clock_;
    Keyboard& keyboard_;
    bool background_ = false;
    bool last_call_waited_ = false;
    std::int64_t quiet_at_ns_ = 0;
    // The tones in order of start, oldest at head_; tones that ended are dropped lazily. At most the 256
    // waiting, the one sounding and the one being added are ever held (ended ones go before each add), so
    // a fixed ring holds them.
    static constexpr std::size_t kRingSize = 512;
    const Tone& tone_at(std::size_t i) const { return ring_[(head_ + i) % kRingSize]; }
    void clear_tones() {
        head_ = 0;
        count_ = 0;
    }
    std::array<Tone, kRingSize> ring_{};
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

}  // namespace warptrail
