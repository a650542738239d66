// The speaker's tone queue, kept as a timeline on the platform clock: every tone has a start and an end in
// whole nanoseconds, so which tone sounds and how many wait is a function of the time alone.
#pragma once

#include <cstdint>
#include <deque>
#include <string_view>

namespace warptrail {

class Host;
class Keyboard;

inline constexpr std::int64_t kFastTickNs = 1'716'381;  // 2048 / 1193180 s
inline constexpr int kPitHz = 1193180;
inline constexpr int kBackgroundQueueCapacity = 256;

class Speaker final {
public:
    Speaker(Host& host, Keyboard& keyboard) : host_(host), keyboard_(keyboard) {}

    // The whole tone call: range checks (FatalError), the waits of foreground and background mode (sleeping on
    // the host), the break checks (BreakError), then the tone scheduled and reported to the host.
    void play_tone(int freq_hz, float duration_ticks);
    // "MB" and its kin; an unknown command throws FatalError.
    void play_melody(std::string_view melody);
    // Every tone sounding or waiting is cut off now.
    void silence();

    bool background_mode() const { return background_; }
    // Whether the last play_tone call had to wait for the queue.
    bool last_call_waited() const { return last_call_waited_; }
    // Tones that have not started yet at time now_ns.
    int waiting(std::int64_t now_ns) const;
    // When the last scheduled tone ends (now or earlier when the speaker is quiet).
    std::int64_t quiet_at_ns() const;

private:
    struct Tone {
        std::int64_t start_ns = 0;
        std::int64_t end_ns = 0;
    };
    void forget_before(std::int64_t now_ns);

    Host& host_;
    Keyboard& keyboard_;
    bool background_ = false;
    bool last_call_waited_ = false;
    std::deque<Tone> tones_;  // in order; tones that ended are dropped lazily
};

}  // namespace warptrail
