// SPDX-License-Identifier: MIT
// The real-time clock of a backend that plays in real time (window, browser, terminal): platform time on the
// steady clock with the time spent paused left out, deadlines of that time as steady moments to sleep to, and
// when a picture is due. It never sleeps itself: each backend sleeps with its own primitive (waiting for
// window events, poll(), the browser's event loop) until the moments this gives.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

namespace warptrail {

class RealtimePacer final {
  public:
    using Clock = std::chrono::steady_clock;

    // Platform time 0 is `started_at`.
    explicit RealtimePacer(Clock::time_point started_at = Clock::now());

    // ---- Platform time. Safe from any thread (an audio callback reads it). ----

    // Nanoseconds since the start, less the time spent paused; stands still during a pause. Never goes back.
    std::int64_t now_ns() const { return platform_ns_at(Clock::now()); }
    // The platform time at a steady moment (at or after the start, and after any pause that has ended).
    std::int64_t platform_ns_at(Clock::time_point at) const;
    // The steady moment at which platform time reaches platform_ns, provided no pause comes between. During a
    // pause, as if the pause ended now.
    Clock::time_point steady_at(std::int64_t platform_ns) const {
        return steady_at(platform_ns, Clock::now());
    }
    Clock::time_point steady_at(std::int64_t platform_ns, Clock::time_point now) const;

    // Platform time stands still from begin_pause until end_pause. A second begin while paused, or an end
    // while not paused, changes nothing.
    void begin_pause(Clock::time_point at = Clock::now());
    void end_pause(Clock::time_point at = Clock::now());
    bool paused() const;
    // Platform time at `now` becomes platform_ns (not later than it is): the time between is left out, like a
    // pause. For a schedule that fell behind and starts afresh instead of rushing.
    void slide_to(std::int64_t platform_ns, Clock::time_point now = Clock::now());
    // Platform time runs this many thousandths as fast as the steady clock (a replay's --speed); 1000 at
    // first. Set before the clock is read.
    void set_speed_permille(int permille) { speed_permille_ = permille; }
    // The same while the clock runs (a film's speed chosen as it plays): platform time goes on from where it
    // stands at `now` at the new pace, without a jump either way.
    void change_speed_permille(int permille, Clock::time_point now = Clock::now());
    int speed_permille() const;

    // ---- Pictures. From the game's thread only. ----

    // How often the display can show a new picture (from its refresh rate); the default is 60 Hz.
    void set_refresh_interval(Clock::duration interval) { refresh_interval_ = interval; }
    Clock::duration refresh_interval() const { return refresh_interval_; }
    // The next picture is wanted whatever the screen's version (a window exposed, resized, its device reset).
    void force_present() { force_present_ = true; }
    // A picture is wanted when the screen changed since the last one shown, or one was forced.
    bool present_wanted(std::uint64_t screen_version) const {
        return force_present_ || screen_version != presented_version_;
    }
    // No more than one picture per refresh interval: the next may be shown from this moment on.
    Clock::time_point next_present_at() const { return last_present_at_ + refresh_interval_; }
    // Wanted, and its moment has come. Showing a picture never holds up the game, nor the game the display.
    bool present_due(std::uint64_t screen_version, Clock::time_point now) const {
        return present_wanted(screen_version) && now >= next_present_at();
    }
    // The picture of this screen version was shown (or could not be, which counts the same: a wait must not
    // wake for it again until the screen changes or a present is forced).
    void presented(std::uint64_t screen_version, Clock::time_point at);

    // ---- Waiting ----

    // When a wait for `deadline` should wake: the deadline, or earlier when a picture becomes due before it
    // (never earlier than now).
    Clock::time_point wake_at(Clock::time_point deadline, std::uint64_t screen_version,
                              Clock::time_point now) const;
    // How long a wait for input may block: `longest`, or less so that a wanted picture is shown on time (at
    // least one millisecond, so the wait does not spin).
    std::chrono::milliseconds input_wait(std::chrono::milliseconds longest, std::uint64_t screen_version,
                                         Clock::time_point now) const;

  private:
    const Clock::time_point started_at_;
    mutable std::mutex mutex_;         // the pause fields below; the audio thread reads the clock
    Clock::duration paused_total_{};   // pauses that have ended
    Clock::time_point pause_began_{};  // the current pause, when paused_
    bool paused_ = false;
    int speed_permille_ = 1000;  // under mutex_ once the clock runs

    Clock::duration refresh_interval_ = std::chrono::microseconds(16'667);
    Clock::time_point last_present_at_{};
    std::uint64_t presented_version_ = 0;
    bool force_present_ = true;  // the first picture is always shown
};

}  // namespace warptrail
