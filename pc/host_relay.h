// SPDX-License-Identifier: MIT
// A Host that passes every call on to another one: derive from it to watch or steer a backend (record the
// tones it is told, press keys at its waits) and override only the calls that matter.
#pragma once

#include "pc/host.h"

namespace warptrail {

class HostRelay : public Host {
  public:
    explicit HostRelay(Host& inner) : inner_(inner) {}
    // Not copied: HostRelay(other_relay) would pass the calls to what the other relay passes them to,
    // skipping it, where a relay around it was meant.
    HostRelay(const HostRelay&) = delete;
    HostRelay& operator=(const HostRelay&) = delete;

    void connect(InputSink& input, const Screen& screen) override { inner_.connect(input, screen); }
    std::int64_t now_ns() override { return inner_.now_ns(); }
    void begin_operation() override { inner_.begin_operation(); }
    void wait_until(std::int64_t deadline_ns) override { inner_.wait_until(deadline_ns); }
    void wait_for_input() override { inner_.wait_for_input(); }
    WallClock wall_clock() override { return inner_.wall_clock(); }
    std::int64_t count_ns() const override { return inner_.count_ns(); }
    void tone_scheduled(std::int64_t start_ns, std::int64_t end_ns, int freq_hz, std::uint16_t divisor,
                        int fast_ticks) override {
        inner_.tone_scheduled(start_ns, end_ns, freq_hz, divisor, fast_ticks);
    }
    void tones_silenced(std::int64_t at_ns) override { inner_.tones_silenced(at_ns); }
    void key_taken(Key key, std::int64_t at_ns) override { inner_.key_taken(key, at_ns); }
    void finish(const ProgramEnd& end) override { inner_.finish(end); }
    bool outputs_ok() const override { return inner_.outputs_ok(); }

  private:
    Host& inner_;
};

}  // namespace warptrail
