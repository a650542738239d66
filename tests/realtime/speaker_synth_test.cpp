// SPDX-License-Identifier: MIT
#include "backends/realtime/speaker_synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "pc/speaker.h"

namespace warptrail {
namespace {

// Loudness threshold: a square wave stays near plus or minus kAmplitude except at its edges, so a
// sample below half of that is either on an edge or in silence.
constexpr float kHalf = SpeakerSynth::kAmplitude / 2;
constexpr std::uint16_t k440 = kPitHz / 440;  // 2711: 440.12 Hz
// The division drops the remainder, giving 1807 here, so the pitch is slightly above 660 Hz. Tests
// compare against kPitHz divided by the divisor, not the nominal pitch.
constexpr std::uint16_t k660 = kPitHz / 660;
constexpr std::uint16_t k30000 = kPitHz / 30000;  // 39: about 30594 Hz

// The synth is const here, so a test can render the same range repeatedly. `first` may be
// negative, as in the slices test.
std::vector<float> render(const SpeakerSynth& synth, std::int64_t first, std::size_t count) {
    std::vector<float> out(count);
    synth.render(first, out);
    return out;
}

// Serves for moments and for lengths alike, since a length is measured as a moment counted from 0.
double expected_samples(std::int64_t ns) { return SpeakerSynth::sample_at(ns); }

// Upward zero crossings between the first and last sample given, with linear interpolation.
std::vector<double> rising_crossings(const std::vector<float>& s, std::size_t from, std::size_t to) {
    std::vector<double> at;
    // Samples of -0.3 and 0.1 put the crossing at i - 1 + 0.75. The strict test on the earlier
    // sample keeps the divisor from being zero. `to` is exclusive.
    for (std::size_t i = from + 1; i < to; ++i)
        if (s[i - 1] < 0 && s[i] >= 0)
            at.push_back(static_cast<double>(i - 1) + s[i - 1] / (s[i - 1] - s[i]));
    return at;
}

// Longest run of samples quieter than half the amplitude: a gap in the sound.
std::size_t longest_quiet_run(const std::vector<float>& s, std::size_t from, std::size_t to) {
    std::size_t best = 0, run = 0;
    for (std::size_t i = from; i < to; ++i) {
        // Any loud sample resets the run, so short dips at wave edges don't add up to a false gap.
        run = std::fabs(s[i]) < kHalf ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

TEST(SpeakerSynth, ToneHasItsPitchAndLengthWithinOneSample) {
    SpeakerSynth synth;
    // 32 fast ticks from an instant between two samples.
    const std::int64_t start = 10'000'123;
    const std::int64_t end = start + 32 * kFastTickNs;
    synth.add_tone(start, end, k440);
    const auto s = render(synth, 0, 4000);

    // 0 doubles as "not found yet" for `first`. That works because the tone starts 10 ms in, so
    // sample 0 is silent. `last` is inclusive, hence the last + 1 below.
    std::size_t first = 0, last = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (std::fabs(s[i]) < kHalf) continue;
        if (first == 0) first = i;
        last = i;
    }
    EXPECT_NEAR(static_cast<double>(first), expected_samples(start), 1.0);
    EXPECT_NEAR(static_cast<double>(last + 1), expected_samples(end), 1.0);
    EXPECT_NEAR(static_cast<double>(last + 1 - first), expected_samples(end - start), 1.0);

    const auto crossings = rising_crossings(s, first, last);
    ASSERT_GE(crossings.size(), 20u);
    // N crossings span N - 1 periods. Averaging over the whole span spreads the interpolation
    // error at its two ends, which the 0.2 Hz tolerance needs.
    const double period = (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
    EXPECT_NEAR(SpeakerSynth::kRateHz / period, static_cast<double>(kPitHz) / k440, 0.2);
}

TEST(SpeakerSynth, PitchAboveHearingIsExactSilence) {
    SpeakerSynth synth;
    synth.add_tone(0, 3 * kFastTickNs * 100, k30000);
    for (const float v : render(synth, 0, 20'000)) ASSERT_EQ(v, 0.0f);
}

TEST(SpeakerSynth, InaudibleToneBetweenTwoToneIsAPauseOfItsLength) {
    SpeakerSynth synth;
    const std::int64_t a = 1'000'000, b = a + 16 * kFastTickNs, c = b + 3 * kFastTickNs,
                       d = c + 16 * kFastTickNs;
    synth.add_tone(a, b, k440);
    synth.add_tone(b, c, k30000);
    synth.add_tone(c, d, k440);
    const auto s = render(synth, 0, 5000);
    // The two-sample margins leave out the silence before the first tone and after the last, which
    // would otherwise count as quiet runs themselves.
    const auto from = static_cast<std::size_t>(expected_samples(a)) + 2;
    const auto to = static_cast<std::size_t>(expected_samples(d)) - 2;
    EXPECT_NEAR(static_cast<double>(longest_quiet_run(s, from, to)), expected_samples(c - b), 1.0);
}

TEST(SpeakerSynth, JoinedTonesOfOnePitchAreOneUnbrokenWave) {
    // No click where they meet: the wave goes on as if it were one tone.
    SpeakerSynth joined, single;
    const std::int64_t start = 333'333;
    // The split is uneven, 7 ticks and then 25, and the second tone starts at the very instant the
    // first ends. A wave restarted at the join would drift from the single tone's samples.
    joined.add_tone(start, start + 7 * kFastTickNs, k440);
    joined.add_tone(start + 7 * kFastTickNs, start + 32 * kFastTickNs, k440);
    single.add_tone(start, start + 32 * kFastTickNs, k440);
    const auto a = render(joined, 0, 3000);
    const auto b = render(single, 0, 3000);
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-4f) << "sample " << i;
}

TEST(SpeakerSynth, JoinedTonesOfTwoPitchesLeaveNoGap) {
    SpeakerSynth synth;
    const std::int64_t a = 2'000'000, b = a + 5 * kFastTickNs, c = b + 5 * kFastTickNs;
    synth.add_tone(a, b, k440);
    synth.add_tone(b, c, k660);
    const auto s = render(synth, 0, 1200);
    const auto from = static_cast<std::size_t>(expected_samples(a)) + 2;
    const auto to = static_cast<std::size_t>(expected_samples(c)) - 2;
    // An edge of the wave can put one sample near zero; a gap would be many.
    EXPECT_LE(longest_quiet_run(s, from, to), 1u);
}

TEST(SpeakerSynth, SlicesRenderTheSameAsTheWhole) {
    // The audio callback renders in slices; the sound must not depend on where they are cut.
    SpeakerSynth synth;
    std::int64_t t = 123'457;
    // The mix puts audible, inaudible and very low pitches next to each other. The 37 Hz divisor
    // is about 32,000 and still fits in 16 bits.
    const std::uint16_t divisors[] = {k440, k660, k30000, kPitHz / 3000, kPitHz / 15000, kPitHz / 37, k440};
    for (const std::uint16_t divisor : divisors) {
        const std::int64_t next = t + 5 * kFastTickNs;
        synth.add_tone(t, next, divisor);
        t = next;
    }
    // A pause of 1 ms, then a tone cut short after 20 of its 64 ticks, so slices also cross a gap
    // and a silenced end.
    synth.add_tone(t + 1'000'000, t + 1'000'000 + 64 * kFastTickNs, k660);
    synth.silence_from(t + 1'000'000 + 20 * kFastTickNs);

    const std::size_t total = 6000;
    const auto whole = render(synth, -100, total);
    std::vector<float> sliced;
    for (std::size_t done = 0; done < total;) {
        // 6000 is 162 slices of 37 and a last one of 6, so the minimum keeps the final slice
        // inside the total. Starting at -100 covers samples before time zero too.
        const std::size_t n = std::min<std::size_t>(37, total - done);
        const auto part = render(synth, -100 + static_cast<std::int64_t>(done), n);
        sliced.insert(sliced.end(), part.begin(), part.end());
        done += n;
    }
    for (std::size_t i = 0; i < total; ++i) ASSERT_NEAR(sliced[i], whole[i], 1e-6f) << "sample " << i;
}

TEST(SpeakerSynth, SilenceCutsTheSoundAndDropsWhatWasToCome) {
    SpeakerSynth synth;
    synth.add_tone(0, 64 * kFastTickNs, k440);
    synth.add_tone(64 * kFastTickNs, 128 * kFastTickNs, k660);
    // The cut lies inside the first tone and off a tick boundary. The second tone starts later, at
    // tick 64, so it must vanish entirely.
    const std::int64_t cut = 20 * kFastTickNs + 777;
    synth.silence_from(cut);
    const auto s = render(synth, 0, 12'000);
    const auto after = static_cast<std::size_t>(expected_samples(cut)) + 2;
    for (std::size_t i = after; i < s.size(); ++i) ASSERT_EQ(s[i], 0.0f) << "sample " << i;
    // About two samples before the cut the tone must still sound, which catches a silence that
    // begins too early.
    EXPECT_GT(std::fabs(s[after - 4]), 0.0f);
}

// Energy of one frequency in a signal (Goertzel), for measuring what folds back below the rate's half.
double level_at(const std::vector<float>& s, double freq_hz) {
    // Radians per sample. The sums below correlate the signal with a cosine and a sine, so the
    // result doesn't depend on phase. It grows with the signal's length, so compare only levels
    // from equally long signals.
    const double w = 2.0 * std::numbers::pi * freq_hz / SpeakerSynth::kRateHz;
    double re = 0, im = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A Hann window keeps the strong harmonics from leaking into the measured bin.
        const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                                 static_cast<double>(s.size()));
        re += hann * s[i] * std::cos(w * static_cast<double>(i));
        im -= hann * s[i] * std::sin(w * static_cast<double>(i));
    }
    return std::hypot(re, im);
}

TEST(SpeakerSynth, HighTonesDoNotFoldBackIntoHearing) {
    // A 7 kHz square wave's 5th and 7th harmonics (35 and 49 kHz) fold back to 13 and 1 kHz when the edges
    // are hard steps; band-limited edges keep them far below.
    const std::uint16_t divisor = kPitHz / 7000;
    // The divisor is 170, which makes the real pitch about 7019 Hz. Measuring at exactly 7000
    // would miss the peak.
    const double freq_hz = static_cast<double>(kPitHz) / divisor;
    SpeakerSynth synth;
    synth.add_tone(0, 400 * kFastTickNs, divisor);
    // Starting at sample 1000 keeps the tone's onset out of the measurement.
    const auto s = render(synth, 1000, 16384);

    std::vector<float> hard(s.size());
    for (std::size_t i = 0; i < hard.size(); ++i) {
        // Phase counts in cycles from the same sample 1000; the first half of each cycle is high,
        // the second low.
        const double phase = (1000.0 + static_cast<double>(i)) * freq_hz / SpeakerSynth::kRateHz;
        hard[i] = (phase - std::floor(phase) < 0.5 ? 1.0f : -1.0f) * SpeakerSynth::kAmplitude;
    }
    const double fundamental = level_at(s, freq_hz);
    // A square wave has only odd harmonics, and the 3rd, near 21 kHz, is still below half the
    // rate. These are the first two that fold.
    for (const int harmonic : {5, 7}) {
        // The 5th, near 35.1 kHz, lands near 12.9 kHz. The 7th is above the rate itself, so the
        // difference is negative and needs the absolute value.
        const double folded = std::fabs(SpeakerSynth::kRateHz - harmonic * freq_hz);
        const double ours_db = 20 * std::log10(level_at(s, folded) / fundamental);
        // Each signal is measured against its own fundamental, so a difference in overall level
        // cancels out. The factor 20 fits because level_at returns a magnitude, not its square.
        const double hard_db = 20 * std::log10(level_at(hard, folded) / level_at(hard, freq_hz));
        EXPECT_LT(ours_db, hard_db - 10.0) << "harmonic " << harmonic;
    }
}

TEST(SpeakerSynth, ForgetsOnlyTonesThatEnded) {
    SpeakerSynth synth;
    synth.add_tone(0, 10 * kFastTickNs, k440);
    synth.add_tone(10 * kFastTickNs, 20 * kFastTickNs, k660);
    const auto before = render(synth, 1000, 600);
    // By sample 1000 the first tone has ended and the second is still sounding, so one tone must
    // remain.
    synth.forget_before(1000);
    EXPECT_EQ(synth.tones_kept(), 1u);
    // The comparison is exact: the remaining tone, which began where the dropped one ended, must
    // not change by dropping it.
    EXPECT_EQ(render(synth, 1000, 600), before);
}

}  // namespace
}  // namespace warptrail
