// SPDX-License-Identifier: MIT
// The host as the PC's parts talk to it. While the host promises a quiet clock (Host::quiet_until_ns), the
// clock is mirrored here and an operation's begin is passed over, so an operation that only draws costs no
// call to the host; everything the host is told still reaches it, in its order. A host that promises
// nothing (any real clock) is asked every time, as if this were not here.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "pc/host.h"
#include "pc/stop_signal.h"

namespace warptrail {

class HostClock final {
  public:
    explicit HostClock(Host& host) : host_(host) {}
    HostClock(const HostClock&) = delete;
    HostClock& operator=(const HostClock&) = delete;

    Host& host() const { return host_; }

    // As every operation begins: the host's begin_operation, unless the host promised that it would only
    // advance the clock.
    void begin_operation() {
        if (!quiet()) begin_on_host();
    }
    // Whether the host promised that the next begin would only advance the clock. A stop asked for by a
    // signal breaks any promise: the host's begin ends the run.
    bool quiet() const { return now_ns_ < quiet_until_ns_ && stop_signal() == 0; }
    // The host's begin_operation, made without looking at the promise.
    void begin_on_host() {
        host_.begin_operation();
        learn();
    }
    // The clock and the waits need not look at the stop flag: a stop only ends the promise for begins (the
    // host's begin ends the run), while the clock the host promised moves only in waits whatever is asked, so
    // the mirror reads what the host would. A tone reads the clock and waits a few times in one operation.
    std::int64_t now_ns() { return promised() ? now_ns_ : host_.now_ns(); }
    // Host::wait_until. One that ends inside the promise only moves the clock to its deadline.
    void wait_until(std::int64_t deadline_ns) {
        if (promised() && deadline_ns < quiet_until_ns_) {
            host_.wait_until(deadline_ns);
            now_ns_ = std::max(now_ns_, deadline_ns);
            return;
        }
        forget();
        host_.wait_until(deadline_ns);
        learn();
    }
    void wait_for_input() {
        forget();
        host_.wait_for_input();
        learn();
    }
    // The host's promise as last heard: the time before which begins and waits only advance the clock.
    std::int64_t quiet_until_ns() const { return quiet_until_ns_; }

  private:
    bool promised() const { return now_ns_ < quiet_until_ns_; }
    // Before a call in which the host may move its clock and feed input (a Ctrl-Break silences the speaker
    // at the host's time): nothing is promised until it returns.
    void forget() { quiet_until_ns_ = std::numeric_limits<std::int64_t>::min(); }
    void learn() {
        quiet_until_ns_ = host_.quiet_until_ns();
        // A host that promises nothing is never quiet, whatever its clock reads.
        if (quiet_until_ns_ != std::numeric_limits<std::int64_t>::min()) now_ns_ = host_.now_ns();
    }

    Host& host_;
    std::int64_t now_ns_ = 0;
    // Nothing promised until the host is first asked, at the first begin.
    std::int64_t quiet_until_ns_ = std::numeric_limits<std::int64_t>::min();
};

}  // namespace warptrail
