// SPDX-License-Identifier: MIT
#include "pc/keyboard.h"

#include <gtest/gtest.h>

#include <string>

#include "scripted_pc.h"

namespace warptrail {
namespace {

using testing::ScriptedPc;

// Checks the key buffer at two levels: Keyboard alone, for order, capacity and the break flag, and
// then read_key on a scripted PC, which turns waiting keys into the program's strings. Script
// events at time 0 are already due at the first operation, so these tests need no waiting.
TEST(KeyText, OrdinaryKeysAreTheirCharacterExtendedKeysNulAndScanCode) {
    EXPECT_EQ(key_text(Key{'i', 23}), "i");
    EXPECT_EQ(key_text(Key{13, 28}), "\r");
    // The explicit length is needed because a plain literal would end at the NUL.
    EXPECT_EQ(key_text(Key{0, 72}), std::string("\0\x48", 2));  // Up
    EXPECT_EQ(key_text(Key{0, 59}), std::string("\0;", 2));     // F1
}

TEST(Keyboard, KeepsOrderAcrossTheEndOfItsRing) {
    Keyboard keyboard;
    // Ten in, ten out, twice over: the ring's positions wrap around.
    for (int round = 0; round < 3; ++round) {
        // Ten is below the limit of fifteen, so no push may be refused here.
        for (std::uint8_t i = 0; i < 10; ++i)
            ASSERT_TRUE(keyboard.push(Key{static_cast<std::uint8_t>('a' + i), 0}));
        for (std::uint8_t i = 0; i < 10; ++i)
            EXPECT_EQ(keyboard.pop(), (Key{static_cast<std::uint8_t>('a' + i), 0}));
    }
    EXPECT_EQ(keyboard.pop(), std::nullopt);
}

TEST(Keyboard, FifteenKeysWaitAndTheSixteenthIsDropped) {
    Keyboard keyboard;
    for (std::uint8_t i = 0; i < 15; ++i)
        EXPECT_TRUE(keyboard.push(Key{static_cast<std::uint8_t>('a' + i), 0}));
    EXPECT_FALSE(keyboard.push(Key{'z', 44}));
    // Room again after one is read.
    EXPECT_EQ(keyboard.pop(), (Key{'a', 0}));
    EXPECT_TRUE(keyboard.push(Key{'y', 21}));
    // Starts at 1 because 'a' has been read; the late 'y' must come out after 'o', and the refused
    // 'z' not at all.
    for (std::uint8_t i = 1; i < 15; ++i)
        EXPECT_EQ(keyboard.pop(), (Key{static_cast<std::uint8_t>('a' + i), 0}));
    EXPECT_EQ(keyboard.pop(), (Key{'y', 21}));
    EXPECT_TRUE(keyboard.empty());
}

TEST(Keyboard, FlushEmptiesTheBufferButKeepsTheBreakFlag) {
    Keyboard keyboard;
    keyboard.push(Key{'a', 30});
    keyboard.set_break();
    keyboard.flush();
    EXPECT_EQ(keyboard.pop(), std::nullopt);
    EXPECT_TRUE(keyboard.take_break());
    // take_break clears the flag as it reports it, so one press is seen once.
    EXPECT_FALSE(keyboard.take_break());
}

TEST(ReadKey, GivesTextsInTypedOrderAndEmptyWhenNoneWait) {
    ScriptedPc run(R"(0 Up "i" F1 Enter)");
    EXPECT_EQ(run.pc.read_key(), std::string("\0\x48", 2));
    EXPECT_EQ(run.pc.read_key(), "i");
    EXPECT_EQ(run.pc.read_key(), std::string("\0;", 2));
    EXPECT_EQ(run.pc.read_key(), "\r");
    // A single empty read does not wait. A second in a row, with no key left in the script, would
    // end the run.
    EXPECT_EQ(run.pc.read_key(), "");
    EXPECT_EQ(run.host.trace(),
              (std::vector<std::string>{"0 key Up", "0 key \"i\"", "0 key F1", "0 key Enter"}));
}

TEST(ReadKey, FlushDiscardsTypedAheadKeys) {
    ScriptedPc run(R"(0 "abc")");
    run.pc.flush_keyboard();
    EXPECT_EQ(run.pc.read_key(), "");
}

TEST(ReadKey, KeysBeyondFifteenTypedAheadAreLost) {
    ScriptedPc run(R"(0 "abcdefghijklmnopq")");
    std::string typed;
    // Seventeen keys are typed, so p and q are lost. The sixteenth read is the one empty read
    // allowed before the run would end.
    for (int i = 0; i < 16; ++i) typed += run.pc.read_key();
    EXPECT_EQ(typed, "abcdefghijklmno");
}

TEST(ReadKey, CtrlBreakComesBackAsCodeThreeBeforeWaitingKeys) {
    ScriptedPc run("0 \"a\" CtrlBreak\n");
    EXPECT_EQ(run.pc.read_key(), "\x03");
    EXPECT_EQ(run.pc.read_key(), "a");
    // The trace follows the order in which keys are taken, not typed, so the break comes first.
    EXPECT_EQ(run.host.trace(), (std::vector<std::string>{"0 key CtrlBreak", "0 key \"a\""}));
}

}  // namespace
}  // namespace warptrail
