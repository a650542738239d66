// SPDX-License-Identifier: MIT
// The PC speaker as sound: the tone timeline the PC model decides, rendered as a band-limited square wave.
//
// The timeline is kept here, under a lock, so the game's thread can add to it while the audio thread renders
// from it. Rendering is a pure function of the timeline and the sample range asked for, so any slice can be
// rendered offline and the audio callback only picks which slice is due.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <span>

namespace warptrail {

class SpeakerSynth final {
  public:
    static constexpr int kRateHz = 48'000;
    // Pitches above this are not heard; such a tone is silence of its exact length.
    static constexpr double kAudibleLimitHz = 20'000.0;
    // Peak of the square wave; full scale is 1.
    static constexpr float kAmplitude = 0.2f;

    // Sample k of the output is the speaker at platform time k / kRateHz seconds.
    static double sample_at(std::int64_t time_ns) { return static_cast<double>(time_ns) * kRateHz / 1e9; }

    // A tone from start_ns to end_ns at 1193180 / divisor Hz. Tones come in time order; one that starts
    // exactly where the previous one ended continues its wave without a break.
    void add_tone(std::int64_t start_ns, std::int64_t end_ns, std::uint16_t divisor);
    // Everything sounding at at_ns stops there; nothing scheduled later sounds.
    void silence_from(std::int64_t at_ns);

    // Fills out with samples first_sample, first_sample + 1, ...
    void render(std::int64_t first_sample, std::span<float> out) const;
    // Drops tones that ended before this sample; slices before it can no longer be rendered.
    void forget_before(std::int64_t sample);

    // Tones kept (for tests of forgetting).
    std::size_t tones_kept() const;

  private:
    struct Tone {
        std::int64_t start_ns = 0;
        std::int64_t end_ns = 0;
        double freq_hz = 0.0;
        double start_phase = 0.0;  // in cycles, 0..1; 0 starts at the top of the wave
        bool audible = false;
    };
    struct Step {
        double at_sample = 0.0;
        float height = 0.0f;
    };

    void render_locked(std::int64_t first_sample, std::span<float> out) const;

    mutable std::mutex mutex_;
    std::deque<Tone> tones_;  // in time order, not overlapping
};

}  // namespace warptrail
