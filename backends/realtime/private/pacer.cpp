// SPDX-License-Identifier: MIT
#include "backends/realtime/pacer.h"

#include <algorithm>

namespace warptrail {

// Keeps platform time as steady time since started_at_, less paused_total_, scaled by the speed.
// Ended pauses, slides and speed changes all work by adjusting paused_total_, so platform_ns_at()
// and its inverse steady_at() need only one formula. The mutex guards the pause fields and is not
// recursive, so methods that need the current time read it before they lock. The picture fields
// are used without the lock.
RealtimePacer::RealtimePacer(Clock::time_point started_at) : started_at_(started_at) {}

std::int64_t RealtimePacer::platform_ns_at(Clock::time_point at) const {
    Clock::duration left_out{};
    int speed = 1000;
    {
        const std::lock_guard lock(mutex_);
        left_out = paused_total_;
        speed = speed_permille_;
        // A moment inside the pause counts as its beginning, which is what holds the clock still.
        if (paused_) at = std::min(at, pause_began_);
    }
    const std::int64_t steady_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(at - started_at_ - left_out).count();
    // With 10 s since the start, 2 s left out and speed 2000, this gives 8 s * 2 = 16 s.
    return speed == 1000 ? steady_ns : steady_ns * speed / 1000;
}

// The permille must be above zero, as it is a divisor here. Rounding up matters: at 3000, platform
// time 10 ns needs 4 steady ns (12), since 3 would give 9 and step back.
void RealtimePacer::change_speed_permille(int permille, Clock::time_point now) {
    const std::int64_t platform_ns = platform_ns_at(now);
    const std::lock_guard lock(mutex_);
    if (paused_) now = std::min(now, pause_began_);
    // The steady time that reaches platform_ns at the new pace, rounded up: the clock never goes back.
    const std::int64_t steady_ns = (platform_ns * 1000 + permille - 1) / permille;
    // Solves the clock's formula for the time left out. Going from 1000 to 2000 after 10 s leaves
    // out 5 s, as 5 s * 2 is still 10 s; going to 500 needs 20 s, so the total becomes -10 s.
    paused_total_ =
        now - started_at_ - std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(steady_ns));
    speed_permille_ = permille;
}

int RealtimePacer::speed_permille() const {
    const std::lock_guard lock(mutex_);
    return speed_permille_;
}

RealtimePacer::Clock::time_point RealtimePacer::steady_at(std::int64_t platform_ns,
                                                          Clock::time_point now) const {
    Clock::duration left_out{};
    int speed = 1000;
    {
        const std::lock_guard lock(mutex_);
        left_out = paused_total_;
        speed = speed_permille_;
        // The running pause is not yet in paused_total_, so its length up to now is added; the
        // result moves later as the pause goes on.
        if (paused_) left_out += now - pause_began_;
    }
    const std::int64_t steady_ns = speed == 1000 ? platform_ns : platform_ns * 1000 / speed;
    return started_at_ + left_out +
           std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(steady_ns));
}

void RealtimePacer::begin_pause(Clock::time_point at) {
    const std::lock_guard lock(mutex_);
    if (paused_) return;
    paused_ = true;
    pause_began_ = at;
}

void RealtimePacer::end_pause(Clock::time_point at) {
    const std::lock_guard lock(mutex_);
    if (!paused_) return;
    paused_ = false;
    // An end earlier than the beginning counts as no pause, so the total does not shrink.
    paused_total_ += std::max(at - pause_began_, Clock::duration::zero());
}

void RealtimePacer::slide_to(std::int64_t platform_ns, Clock::time_point now) {
    const std::int64_t ahead_ns = platform_ns_at(now) - platform_ns;
    // A target at or after the present changes nothing: the clock is not pushed forward.
    if (ahead_ns <= 0) return;
    const std::lock_guard lock(mutex_);
    // The lead is in platform time but the total is in steady time: 6 s ahead at speed 2000 leaves
    // out 3 s.
    paused_total_ += std::chrono::nanoseconds(ahead_ns * 1000 / speed_permille_);
}

bool RealtimePacer::paused() const {
    const std::lock_guard lock(mutex_);
    return paused_;
}

void RealtimePacer::presented(std::uint64_t screen_version, Clock::time_point at) {
    last_present_at_ = at;
    presented_version_ = screen_version;
    force_present_ = false;
}

RealtimePacer::Clock::time_point RealtimePacer::wake_at(Clock::time_point deadline,
                                                        std::uint64_t screen_version,
                                                        Clock::time_point now) const {
    if (!present_wanted(screen_version)) return deadline;
    // An overdue picture wakes the wait at now, not at a moment already past.
    return std::min(deadline, std::max(next_present_at(), now));
}

std::chrono::milliseconds RealtimePacer::input_wait(std::chrono::milliseconds longest,
                                                    std::uint64_t screen_version,
                                                    Clock::time_point now) const {
    if (!present_wanted(screen_version)) return longest;
    // Rounded up so the wait does not end just before the picture may be shown: 16.2 ms becomes
    // 17.
    const auto until_picture = std::chrono::ceil<std::chrono::milliseconds>(next_present_at() - now);
    // The upper bound is raised to 1 ms because std::clamp needs its low bound not above its high
    // one, even when longest is 0.
    return std::clamp(until_picture, std::chrono::milliseconds(1),
                      std::max(longest, std::chrono::milliseconds(1)));
}

}  // namespace warptrail
