// SPDX-License-Identifier: MIT
#include "pc/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "tests/param_name.h"

namespace warptrail {
namespace {

// Checks a random generator with a 24-bit state, and a clock time rounded to whole seconds as
// text. A draw advances the state and returns it divided by 2^24, so the tests can compare either
// one. Each test makes its own Random, which starts from state 5, so test order does not matter.
constexpr float kTwoTo24 = 16777216.0f;

TEST(Random, TheFirstValuesFollowFromTheStartState) {
    // Worked out by hand from the start state 5: each state is 214013 times the last plus 1744579, modulo
    // 2^24. The second product no longer fits in 32 bits.
    Random random;
    for (const std::uint32_t state : {0x2AF2B4u, 0x2D96A7u, 0x8B36CEu, 0x71B259u}) {
        // Exact comparison works because a 24-bit state fits a float and dividing by a power of
        // two loses nothing.
        EXPECT_EQ(random.next_unit(), static_cast<float>(state) / kTwoTo24);
        EXPECT_EQ(random.state(), state);
    }
}

struct SeedCase {
    int seed;
    bool step_first;  // one value drawn before seeding, so the low byte is not the start state's
    std::uint32_t state;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// SeedCase.
void PrintTo(const SeedCase& c, std::ostream* os) {
    *os << "seed " << c.seed << (c.step_first ? " after a draw" : "");
}

class RandomSeed : public ::testing::TestWithParam<SeedCase> {};

TEST_P(RandomSeed, PutsSixteenBitsAboveTheKeptLowByte) {
    Random random;
    if (GetParam().step_first) random.next_unit();  // state 0x2AF2B4
    random.seed(GetParam().seed);
    // The seed's low 16 bits land in bits 8 to 23: 0x1234 above the kept 0x05 gives 0x123405, and
    // -1 gives 0xFFFF05.
    EXPECT_EQ(random.state(), GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(Cases, RandomSeed,
                         ::testing::Values(SeedCase{0, false, 0x000005}, SeedCase{0x1234, false, 0x123405},
                                           SeedCase{-1, false, 0xFFFF05}, SeedCase{-32768, false, 0x800005},
                                           SeedCase{32767, false, 0x7FFF05}, SeedCase{1, true, 0x0001B4}),
                         ParamName{});

TEST(Random, SameSeedAndLowByteGiveTheSameSequence) {
    Random a;
    Random b;
    a.seed(-4242);
    b.seed(-4242);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(a.next_unit(), b.next_unit());

    Random c;
    c.next_unit();  // another low byte
    c.seed(-4242);
    Random d;
    d.seed(-4242);
    // The states differ in the low byte, 0xB4 against 0x05, and an odd multiplier modulo 2^24
    // keeps different states different.
    EXPECT_NE(c.next_unit(), d.next_unit());
}

TEST(Random, EveryValueIsBelowOneAndAMultipleOfTwoToMinus24) {
    Random random;
    for (int i = 0; i < (1 << 16); ++i) {
        const float r = random.next_unit();
        ASSERT_GE(r, 0.0f);
        ASSERT_LT(r, 1.0f);
        const float scaled = r * kTwoTo24;
        ASSERT_EQ(scaled, std::floor(scaled));
    }
}

struct ClockCase {
    WallClock clock;
    const char* text;
};

void PrintTo(const ClockCase& c, std::ostream* os) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%02d", c.clock.hours, c.clock.minutes, c.clock.seconds,
                  c.clock.hundredths);
    *os << text;
}

class TimeOfDay : public ::testing::TestWithParam<ClockCase> {};

TEST_P(TimeOfDay, RoundsTheHundredthsIntoTheSeconds) {
    EXPECT_EQ(time_of_day_text(GetParam().clock), GetParam().text);
}

// From 50 hundredths the second rounds up, and the carry can run through minutes and hours:
// 23:59:59.70 wraps to midnight.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeOfDay,
    ::testing::Values(ClockCase{{12, 34, 56, 50}, "12:34:57"}, ClockCase{{12, 34, 56, 49}, "12:34:56"},
                      ClockCase{{23, 59, 59, 70}, "00:00:00"}, ClockCase{{9, 59, 59, 50}, "10:00:00"},
                      ClockCase{{12, 59, 59, 99}, "13:00:00"}, ClockCase{{0, 0, 0, 0}, "00:00:00"},
                      ClockCase{{7, 5, 3, 1}, "07:05:03"}),
    ParamName{});

}  // namespace
}  // namespace warptrail
