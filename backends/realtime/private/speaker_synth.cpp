// SPDX-License-Identifier: MIT
#include "backends/realtime/speaker_synth.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "pc/speaker.h"

namespace warptrail {

namespace {

constexpr std::int64_t kKeepPastNs = 2'000'000'000;

// The square wave has edges at every half cycle: edge k is at phase k/2, and after an even edge the wave is
// up. Working with edge numbers instead of comparing phases keeps every edge counted exactly once, whichever
// slice of the timeline is rendered.
struct Wave {
    double start_sample = 0.0;
    double end_sample = 0.0;
    double cycles_per_sample = 0.0;
    double start_phase = 0.0;
    bool audible = false;

    double phase_at(double sample) const { return start_phase + (sample - start_sample) * cycles_per_sample; }
    std::int64_t first_edge() const { return static_cast<std::int64_t>(std::floor(2.0 * start_phase)); }
    // The last edge strictly before the sample (the start counts as the edge first_edge()).
    std::int64_t last_edge_before(double sample) const {
        const double at = std::min(sample, end_sample);
        const auto k = static_cast<std::int64_t>(std::ceil(2.0 * phase_at(at))) - 1;
        return std::max(k, first_edge());
    }
    double edge_sample(std::int64_t k) const {
        return start_sample + (static_cast<double>(k) * 0.5 - start_phase) / cycles_per_sample;
    }
    // Level in units of the amplitude after edge k.
    int level_after(std::int64_t k) const {
        if (!audible) return 0;
        return (k % 2 == 0) ? 1 : -1;
    }
};

// The two-sample polynomial band-limited step: added to the naive step it smooths the jump over the samples
// on either side, which takes away most of the aliasing a hard step would fold back into hearing.
double blep_residual(double d) {
    if (d >= 0.0 && d < 1.0) return -(1.0 - d) * (1.0 - d);
    if (d < 0.0 && d > -1.0) return (1.0 + d) * (1.0 + d);
    return 0.0;
}

}  // namespace

void SpeakerSynth::add_tone(std::int64_t start_ns, std::int64_t end_ns, std::uint16_t divisor) {
    if (end_ns <= start_ns) return;
    const double freq_hz = static_cast<double>(kPitHz) / (divisor == 0 ? 65536.0 : divisor);
    std::lock_guard lock(mutex_);
    if (!tones_.empty() && tones_.back().end_ns > start_ns) {
        // Out of order would mean overlapping tones; the later decision wins.
        for (Tone& tone : tones_) tone.end_ns = std::min(tone.end_ns, start_ns);
        std::erase_if(tones_, [](const Tone& t) { return t.end_ns <= t.start_ns; });
    }
    // The sound plays a few tens of milliseconds behind the game; tones long over can never be rendered
    // again, even if the device stopped asking for samples.
    while (!tones_.empty() && tones_.front().end_ns < start_ns - kKeepPastNs) tones_.pop_front();
    Tone tone{start_ns, end_ns, freq_hz, 0.0, freq_hz <= kAudibleLimitHz};
    if (!tones_.empty()) {
        const Tone& previous = tones_.back();
        // The speaker is not switched off between joined tones: the wave goes on from where it was.
        if (previous.end_ns == start_ns && previous.audible && tone.audible) {
            const double cycles =
                previous.start_phase +
                previous.freq_hz * static_cast<double>(previous.end_ns - previous.start_ns) / 1e9;
            tone.start_phase = cycles - std::floor(cycles);
        }
    }
    tones_.push_back(tone);
}

void SpeakerSynth::silence_from(std::int64_t at_ns) {
    std::lock_guard lock(mutex_);
    std::erase_if(tones_, [&](const Tone& t) { return t.start_ns >= at_ns; });
    for (Tone& tone : tones_) tone.end_ns = std::min(tone.end_ns, at_ns);
}

void SpeakerSynth::forget_before(std::int64_t sample) {
    std::lock_guard lock(mutex_);
    // Keep a margin: a step just before the slice still shapes its first sample.
    while (!tones_.empty() && sample_at(tones_.front().end_ns) < static_cast<double>(sample) - 2.0)
        tones_.pop_front();
}

std::size_t SpeakerSynth::tones_kept() const {
    std::lock_guard lock(mutex_);
    return tones_.size();
}

void SpeakerSynth::render(std::int64_t first_sample, std::span<float> out) const {
    std::lock_guard lock(mutex_);
    render_locked(first_sample, out);
}

void SpeakerSynth::render_locked(std::int64_t first_sample, std::span<float> out) const {
    struct UnitStep {
        double at_sample = 0.0;
        int units = 0;  // change of level in amplitudes
    };
    // Steps that shape this slice lie within one sample of it.
    const double lo = static_cast<double>(first_sample) - 1.0;
    const double hi = static_cast<double>(first_sample) + static_cast<double>(out.size()) + 1.0;

    int level_units = 0;  // just before lo
    std::vector<UnitStep> steps;
    for (const Tone& tone : tones_) {
        const Wave wave{sample_at(tone.start_ns), sample_at(tone.end_ns), tone.freq_hz / kRateHz,
                        tone.start_phase, tone.audible};
        if (wave.end_sample <= lo) continue;
        if (wave.start_sample >= hi) break;

        std::int64_t from_edge = wave.first_edge();
        if (wave.start_sample <= lo) {
            from_edge = wave.last_edge_before(lo);
            level_units = wave.level_after(from_edge);
        } else {
            steps.push_back({wave.start_sample, wave.level_after(from_edge)});
        }
        if (wave.audible) {
            const std::int64_t to_edge = wave.last_edge_before(hi);
            for (std::int64_t k = from_edge + 1; k <= to_edge; ++k)
                steps.push_back({wave.edge_sample(k), wave.level_after(k) - wave.level_after(k - 1)});
        }
        // Every tone ends by stepping to silence and starts from it; where two tones join, the two steps fall
        // on the same instant and add up to the one step between them (none at all when the wave goes on).
        if (wave.end_sample < hi)
            steps.push_back({wave.end_sample, -wave.level_after(wave.last_edge_before(wave.end_sample))});
    }
    std::size_t next = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double n = static_cast<double>(first_sample) + static_cast<double>(i);
        while (next < steps.size() && steps[next].at_sample <= n) level_units += steps[next++].units;
        out[i] = static_cast<float>(level_units) * kAmplitude;
    }
    for (const UnitStep& step : steps) {
        if (step.units == 0) continue;
        const auto base = static_cast<std::int64_t>(std::floor(step.at_sample));
        for (std::int64_t n = base; n <= base + 1; ++n) {
            const std::int64_t i = n - first_sample;
            if (i < 0 || i >= static_cast<std::int64_t>(out.size())) continue;
            const double d = static_cast<double>(n) - step.at_sample;
            out[static_cast<std::size_t>(i)] +=
                static_cast<float>(0.5 * step.units * kAmplitude * blep_residual(d));
        }
    }
}

}  // namespace warptrail
