// SPDX-License-Identifier: MIT
#include "pc/speaker.h"

#include <algorithm>
#include <cmath>

#include "pc/errors.h"
#include "pc/host.h"
#include "pc/keyboard.h"

namespace warptrail {

namespace {
constexpr int kHighestToneHz = 32767;  // the largest 16-bit argument
constexpr float kDurationLimitTicks = 65536.0f;

bool is_blank(char c) { return c == ' ' || c == ';'; }
}  // namespace

void Speaker::play_tone(int freq_hz, float duration_ticks) {
    last_call_waited_ = false;
    if (freq_hz < kLowestToneHz || freq_hz > kHighestToneHz) throw FatalError{};
    // Written so that a NaN fails it too.
    if (!(std::fabs(duration_ticks) < kDurationLimitTicks)) throw FatalError{};
    const int n = fast_ticks_for(duration_ticks);
    const auto divisor = static_cast<std::uint16_t>(kPitHz / freq_hz);

    if (n == 0) {
        const std::int64_t now = clock_.now_ns();
        clear_tones();
        quiet_at_ns_ = std::min(quiet_at_ns_, now);
        clock_.host().tones_silenced(now);
        return;
    }

    const std::int64_t now = background_ ? wait_for([this](std::int64_t at) {
        // Full while 256 tones have not started; room appears when the first of them starts. Tones never
        // overlap: with the ended ones dropped, only the first can have started.
        forget_before(at);
        const int started = count_ > 0 && tone_at(0).start_ns <= at ? 1 : 0;
        const int queued = static_cast<int>(count_) - started;
        if (queued < kBackgroundQueueCapacity) return at;
        return tone_at(count_ - static_cast<std::size_t>(queued)).start_ns;
    })
                                         : wait_for([this](std::int64_t at) {
                                               forget_before(at);
                                               return quiet_at_ns_;
                                           });
    // Both waits dropped the tones that ended before now.
    // Cannot happen (see kRingSize); were it to, the oldest tone, long started, is forgotten.
    if (count_ == kRingSize) {
        head_ = (head_ + 1) % kRingSize;
        --count_;
    }
    // A call that waited takes over the instant the tone before ends, even when the host woke a little late:
    // consecutive tones join without a gap.
    const std::int64_t start_ns = last_call_waited_ ? quiet_at_ns_ : std::max(now, quiet_at_ns_);
    const std::int64_t end_ns = start_ns + n * kFastTickNs;
    ring_[(head_ + count_) % kRingSize] = Tone{start_ns, end_ns};
    ++count_;
    quiet_at_ns_ = end_ns;
    clock_.host().tone_scheduled(start_ns, end_ns, freq_hz, divisor, n);
}

template <typename Deadline>
std::int64_t Speaker::wait_for(Deadline deadline_of) {
    for (;;) {
        if (keyboard_.break_pending() && keyboard_.take_break()) throw BreakError{};
        const std::int64_t now = clock_.now_ns();
        const std::int64_t deadline = deadline_of(now);
        if (now >= deadline) return now;
        last_call_waited_ = true;
        clock_.wait_until(deadline);
    }
}

void Speaker::play_melody(std::string_view melody) {
    std::size_t i = 0;
    const auto next_command_char = [&]() -> char {
        while (i < melody.size() && is_blank(melody[i])) ++i;
        if (i == melody.size()) return '\0';
        const char c = melody[i++];
        return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    };
    for (char c = next_command_char(); c != '\0'; c = next_command_char()) {
        // Only the music-mode commands are known; a note or any other command must not pass unnoticed.
        if (c != 'M') throw FatalError{};
        switch (next_command_char()) {
            case 'B':
                background_ = true;
                break;
            case 'F':
                background_ = false;
                break;
            default:
                throw FatalError{};
        }
    }
}

void Speaker::silence() {
    const std::int64_t now = clock_.now_ns();
    // Only a cut that stops something is news to the host; a quiet speaker stays quiet.
    const bool audible = quiet_at_ns_ > now;
    clear_tones();
    quiet_at_ns_ = std::min(quiet_at_ns_, now);
    if (audible) clock_.host().tones_silenced(now);
}

int Speaker::waiting(std::int64_t now_ns) const {
    // Starts are in order: the waiting ones are the last.
    std::size_t started = 0;
    while (started < count_ && tone_at(started).start_ns <= now_ns) ++started;
    return static_cast<int>(count_ - started);
}

void Speaker::forget_before(std::int64_t now_ns) {
    // In locals: the ring's times and the indices may alias to the compiler (signed and unsigned longs), so
    // the members would be stored on every tone dropped.
    std::size_t head = head_;
    std::size_t count = count_;
    while (count > 0 && ring_[head].end_ns <= now_ns) {
        head = (head + 1) % kRingSize;
        --count;
    }
    head_ = head;
    count_ = count;
}

}  // namespace warptrail
