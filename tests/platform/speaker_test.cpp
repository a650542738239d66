// SPDX-License-Identifier: MIT
#include "pc/speaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "pc/host.h"
#include "pc/host_clock.h"
#include "pc/keyboard.h"
#include "tests/param_name.h"

namespace warptrail {
namespace {

// A clock that only the speaker's waits move, and a record of what the speaker told the host.
class FakeHost final : public Host {
  public:
    // The arguments of one tone_scheduled call, kept in the order of the calls.
    struct Tone {
        std::int64_t start_ns = 0;
        std::int64_t end_ns = 0;
        int freq_hz = 0;
        std::uint16_t divisor = 0;
        int fast_ticks = 0;
    };

    void connect(InputSink&, const Screen&) override {}
    std::int64_t now_ns() override { return now; }
    void begin_operation() override {}
    // The hook runs before the clock moves, so a test can raise a break in the middle of a wait.
    // The clock does not go back: a deadline already past leaves it where it is.
    void wait_until(std::int64_t deadline_ns) override {
        ++waits;
        if (on_wait) on_wait();
        now = std::max(now, deadline_ns + oversleep_ns);
    }
    void wait_for_input() override {}
    WallClock wall_clock() override { return {}; }
    std::int64_t count_ns() const override { return 1'000'000; }
    void tone_scheduled(std::int64_t start_ns, std::int64_t end_ns, int freq_hz, std::uint16_t divisor,
                        int fast_ticks) override {
        tones.push_back(Tone{start_ns, end_ns, freq_hz, divisor, fast_ticks});
    }
    void tones_silenced(std::int64_t at_ns) override { silences.push_back(at_ns); }
    void key_taken(Key, std::int64_t) override {}
    void finish(const ProgramEnd&) override {}

    std::int64_t now = 0;
    std::int64_t oversleep_ns = 0;  // a real clock wakes a little after the deadline
    int waits = 0;
    // Called at each wait when set; an empty function is skipped.
    std::function<void()> on_wait;
    std::vector<Tone> tones;
    std::vector<std::int64_t> silences;
};

// The order of the members matters: they are built from top to bottom, and the clock refers to the
// host and the speaker to the clock and keyboard. Each test gets a fresh set, with time at 0.
class SpeakerTest : public ::testing::Test {
  protected:
    FakeHost host;
    HostClock clock{host};
    Keyboard keyboard;
    Speaker speaker{clock, keyboard};
};

struct LengthCase {
    float ticks;
    int fast_ticks;
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.ticks << " ticks"; }

class FastTicks : public ::testing::TestWithParam<LengthCase> {};

TEST_P(FastTicks, AreThirtyTwoAClockTickRoundedHalvesAwayAndCapped) {
    // The length is ticks times 32: 0.1 gives 3.2 and so 3, 0.05 gives 1.6 and so 2.
    EXPECT_EQ(fast_ticks_for(GetParam().ticks), GetParam().fast_ticks);
}

// Half a fast tick must become 1, which rounding to even would turn into 0. 2048 ticks make 65536
// and are capped to 65535, while 2047.9 make 65532.8 and round to 65533. The sign of a negative
// length is dropped, so -0.5 gives 16 like 0.5.
INSTANTIATE_TEST_SUITE_P(Cases, FastTicks,
                         ::testing::Values(LengthCase{0.5f, 16}, LengthCase{0.1f, 3}, LengthCase{0.05f, 2},
                                           LengthCase{2.0f, 64}, LengthCase{18.2f, 582}, LengthCase{0.01f, 0},
                                           LengthCase{0.015625f, 1},  // 0.5 fast ticks
                                           LengthCase{0.046875f, 2},  // 1.5 fast ticks
                                           LengthCase{2047.9f, 65533}, LengthCase{2048.0f, 65535},
                                           LengthCase{65535.9f, 65535}, LengthCase{-0.5f, 16}),
                         ParamName{});

TEST_F(SpeakerTest, ToneLastsItsFastTicksAtTheDivisorOfItsFrequency) {
    // The timer's 1,193,182 Hz divided by the frequency, dropping the fraction; 32 fast ticks of 1,716,381 ns
    // to a clock tick, the length capped at 65535 of them.
    struct Case {
        int freq_hz;
        float ticks;
        std::uint16_t divisor;
        int fast_ticks;
    };
    // 37 and 32767 are the lowest and highest frequencies accepted. The fraction is dropped, not
    // rounded: 1,193,182 / 30000 is 39.77 and gives 39.
    for (const Case c : {Case{37, 2048.0f, 32248, 65535}, Case{1000, 0.5f, 1193, 16},
                         Case{30000, 0.1f, 39, 3}, Case{32767, 2.0f, 36, 64}}) {
        // 1000 seconds, well past the longest tone of about 112 seconds, so no case has to join
        // the tone before it.
        host.now += 1'000'000'000'000;  // each on a quiet speaker
        speaker.play_tone(c.freq_hz, c.ticks);
        const FakeHost::Tone& tone = host.tones.back();
        EXPECT_EQ(tone.divisor, c.divisor) << c.freq_hz;
        EXPECT_EQ(tone.fast_ticks, c.fast_ticks) << c.freq_hz;
        EXPECT_EQ(tone.start_ns, host.now);
        // Multiplied in 64 bits because 65535 fast ticks are about 112 billion nanoseconds, too
        // many for a 32-bit int.
        EXPECT_EQ(tone.end_ns - tone.start_ns, std::int64_t{c.fast_ticks} * 1'716'381) << c.freq_hz;
    }
}

TEST_F(SpeakerTest, OutOfRangeCallsAreFatalAndScheduleNothing) {
    struct Case {
        int freq_hz;
        float ticks;
    };
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // 36 and 32768 lie just outside the frequency range, and a length of 65536 is refused with
    // either sign. NaN compares false with every number, so a check that only asks whether the
    // length is too large would let it through.
    for (const Case c : {Case{36, 1.0f}, Case{0, 1.0f}, Case{-1000, 1.0f}, Case{32768, 1.0f},
                         Case{1000, 65536.0f}, Case{1000, -65536.0f}, Case{1000, kNan}, Case{1000, kInf}}) {
        EXPECT_THROW(speaker.play_tone(c.freq_hz, c.ticks), FatalError) << c.freq_hz << " " << c.ticks;
    }
    // A refused call must not touch the speaker at all, neither starting a tone nor silencing one.
    EXPECT_TRUE(host.tones.empty());
    EXPECT_TRUE(host.silences.empty());
}

TEST_F(SpeakerTest, ForegroundToneReturnsAtOnceAndTheNextJoinsItsEnd) {
    speaker.play_tone(1000, 18.2f);
    EXPECT_EQ(host.now, 0);
    EXPECT_FALSE(speaker.last_call_waited());

    speaker.play_tone(1000, 18.2f);
    // The second call waits for the first tone to end: 18.2 ticks are 582 fast ticks, or
    // 998,933,742 ns.
    EXPECT_EQ(host.now, 582 * kFastTickNs);  // about one second
    EXPECT_TRUE(speaker.last_call_waited());
    ASSERT_EQ(host.tones.size(), 2u);
    EXPECT_EQ(host.tones[1].start_ns, host.tones[0].end_ns);
}

TEST_F(SpeakerTest, ToneJoinsWithoutGapEvenWhenTheHostWakesLate) {
    // Each wait now ends 0.3 ms after its deadline. The starts below must follow from the end of
    // the tone before and not from the clock, or every join would leave a gap.
    host.oversleep_ns = 300'000;
    speaker.play_tone(1000, 1.0f);
    speaker.play_tone(500, 1.0f);
    speaker.play_tone(250, 1.0f);
    ASSERT_EQ(host.tones.size(), 3u);
    EXPECT_EQ(host.tones[1].start_ns, 32 * kFastTickNs);
    EXPECT_EQ(host.tones[2].start_ns, 64 * kFastTickNs);
}

TEST_F(SpeakerTest, BackgroundQueueHoldsTwoHundredFiftySixBehindTheSoundingTone) {
    speaker.play_melody("MB");
    std::vector<std::int64_t> returned_ns;
    for (int i = 0; i < 300; ++i) {
        speaker.play_tone(30000, 0.1f);
        returned_ns.push_back(host.now);
        // One sounding tone and 256 waiting behind it.
        ASSERT_LE(speaker.tones_held(), 257u);  // ended tones do not pile up
    }
    // The first 257 calls find room and return at time 0.
    for (int i = 0; i < 257; ++i) EXPECT_EQ(returned_ns[i], 0) << i;
    // From the 258th on, each call returns as a tone ends and the next starts: 3 fast ticks apart.
    for (int i = 257; i < 300; ++i) EXPECT_EQ(returned_ns[i], (i - 256) * 3 * kFastTickNs) << i;
    for (int i = 0; i < 300; ++i) EXPECT_EQ(host.tones[i].start_ns, i * 3 * kFastTickNs) << i;
    // The last call returned at 43 tone lengths, as 299 - 256 = 43. Tone 43 is then starting and
    // tones 44 to 299 wait, which makes 256.
    EXPECT_EQ(speaker.waiting(host.now), 256);
}

TEST_F(SpeakerTest, BackgroundToneOnAQuietSpeakerStartsAtOnce) {
    speaker.play_melody("mb");
    speaker.play_tone(1000, 1.0f);
    // The first tone lasted 32 fast ticks, so the speaker has long been quiet. The next tone must
    // start now and not at the old end.
    host.now = 100 * kFastTickNs;
    speaker.play_tone(1000, 1.0f);
    EXPECT_EQ(host.tones.back().start_ns, 100 * kFastTickNs);
    // A tone that is sounding does not count as waiting.
    EXPECT_EQ(speaker.waiting(host.now), 0);
}

TEST_F(SpeakerTest, LengthZeroCutsTheSoundingToneAndEmptiesTheQueue) {
    speaker.play_melody("MB");
    for (int i = 0; i < 10; ++i) speaker.play_tone(1000, 1.0f);
    // Each tone lasts 32 fast ticks, so 40 falls between 32 and 64.
    host.now = 40 * kFastTickNs;  // inside the second tone
    // 0.01 ticks are 0.32 fast ticks and round to 0, the length that silences instead of
    // scheduling a tone.
    speaker.play_tone(1000, 0.01f);
    EXPECT_EQ(host.silences, (std::vector<std::int64_t>{40 * kFastTickNs}));
    EXPECT_EQ(speaker.waiting(host.now), 0);
    EXPECT_EQ(speaker.quiet_at_ns(), host.now);
    // The ends of the dropped tones must be forgotten too, or this tone would start where the old
    // queue ended.
    speaker.play_tone(1000, 1.0f);
    EXPECT_EQ(host.tones.back().start_ns, host.now);
}

TEST_F(SpeakerTest, QuietSpeakerIsSilencedOnlyByACall) {
    speaker.silence();  // the end of a run with nothing sounding: nothing to report
    EXPECT_TRUE(host.silences.empty());
    speaker.play_tone(1000, 0.01f);  // the call itself is reported
    EXPECT_EQ(host.silences.size(), 1u);
    speaker.play_tone(1000, 1.0f);
    speaker.silence();
    EXPECT_EQ(host.silences.size(), 2u);
}

TEST_F(SpeakerTest, PendingBreakEndsTheCallBeforeItQueues) {
    keyboard.set_break();
    EXPECT_THROW(speaker.play_tone(1000, 1.0f), BreakError);
    EXPECT_TRUE(host.tones.empty());
    // Throwing the break uses it up, so the next call is not ended by the same one.
    EXPECT_FALSE(keyboard.break_pending());
}

TEST_F(SpeakerTest, BreakWhileWaitingEndsTheWait) {
    speaker.play_tone(1000, 18.2f);
    host.on_wait = [this] { keyboard.set_break(); };
    EXPECT_THROW(speaker.play_tone(1000, 1.0f), BreakError);
    // The break is noticed after the first wait, and the second tone is not scheduled although its
    // turn has come.
    EXPECT_EQ(host.waits, 1);
    EXPECT_EQ(host.tones.size(), 1u);
}

TEST_F(SpeakerTest, BackgroundWaitLooksAtTheBreakFlagToo) {
    speaker.play_melody("MB");
    // Fills the queue without a single wait, so the hook set next first runs in the 258th call.
    for (int i = 0; i < 257; ++i) speaker.play_tone(30000, 0.1f);
    host.on_wait = [this] { keyboard.set_break(); };
    EXPECT_THROW(speaker.play_tone(30000, 0.1f), BreakError);
    EXPECT_EQ(host.tones.size(), 257u);
}

TEST(Melody, ModeCommandsAreReadCaseInsensitivelySkippingBlanksAndSemicolons) {
    struct Case {
        const char* melody;
        bool background;
    };
    // The last command decides: "MBMF" ends in the foreground and "mb;mf;MB" in the background. An
    // empty melody leaves the foreground mode a new speaker starts in.
    for (const Case c : {Case{"MB", true}, Case{"mb", true}, Case{" m b ;", true}, Case{";MB;", true},
                         Case{"MBMF", false}, Case{"mb;mf;MB", true}, Case{"", false}}) {
        // Built anew for each melody, since the mode stays with the speaker from call to call.
        FakeHost host;
        HostClock clock{host};
        Keyboard keyboard;
        Speaker speaker(clock, keyboard);
        speaker.play_melody(c.melody);
        EXPECT_EQ(speaker.background_mode(), c.background) << '"' << c.melody << '"';
    }
}

TEST(Melody, AnyOtherCommandIsRefused) {
    // "M" lacks its second letter, and "MB X" and "MBC" begin with a good command but are still
    // refused for what follows.
    for (const char* melody : {"X", "M", "MX", "T120", "L4", "C", "O3", "MB X", "MN", "ML", "MBC"}) {
        FakeHost host;
        HostClock clock{host};
        Keyboard keyboard;
        Speaker speaker(clock, keyboard);
        EXPECT_THROW(speaker.play_melody(melody), FatalError) << '"' << melody << '"';
        EXPECT_TRUE(host.tones.empty());
    }
}

}  // namespace
}  // namespace warptrail
