// SPDX-License-Identifier: MIT
// What the PC receives for what terminals send: escape sequences, control characters and text, through the
// decoder and the shared key table. No terminal needed.
#include "backends/terminal/private/terminal_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backends/terminal/private/key_decoder.h"
#include "realtime/key_policy_rows.h"

namespace warptrail {
namespace {

KeyOutcome ext(std::uint8_t scan) { return {KeyAction::Deliver, Key{0, scan}}; }
KeyOutcome chr(std::uint8_t ch, std::uint8_t scan) { return {KeyAction::Deliver, Key{ch, scan}}; }
const KeyOutcome kBreak{KeyAction::Break, {}};
const KeyOutcome kPause{KeyAction::Pause, {}};

// Everything the bytes give the PC once the terminal has gone quiet; ignored keys are left out.
std::vector<KeyOutcome> pc_keys(const std::vector<std::string>& reads) {
    KeyDecoder decoder;
    std::vector<TerminalKey> keys;
    for (const std::string& bytes : reads) decoder.feed(bytes, keys);
    decoder.flush(keys);
    std::vector<KeyOutcome> out;
    for (const TerminalKey& key : keys) {
        const KeyOutcome outcome = pc_key_for(key);
        if (outcome.action != KeyAction::Ignore) out.push_back(outcome);
    }
    return out;
}

std::string shown(const std::string& bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b == 0x1B) {
            out += "ESC";
        } else if (b < 0x20 || b >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

struct Case {
    std::string bytes;
    std::vector<KeyOutcome> keys;
};

// clang-format off
const Case kCases[] = {
    // Cursor keys in normal and application mode, and the other keys of the cursor block.
    {"\x1b[A", {ext(72)}},  {"\x1bOA", {ext(72)}},  {"\x1b[B", {ext(80)}},  {"\x1bOB", {ext(80)}},
    {"\x1b[D", {ext(75)}},  {"\x1b[C", {ext(77)}},
    {"\x1b[H", {ext(71)}},  {"\x1bOH", {ext(71)}},  {"\x1b[1~", {ext(71)}}, {"\x1b[7~", {ext(71)}},
    {"\x1b[F", {ext(79)}},  {"\x1bOF", {ext(79)}},  {"\x1b[4~", {ext(79)}}, {"\x1b[8~", {ext(79)}},
    {"\x1b[5~", {ext(73)}}, {"\x1b[6~", {ext(81)}}, {"\x1b[2~", {ext(82)}}, {"\x1b[3~", {ext(83)}},
    // Function keys: xterm, VT220, the Linux console.
    {"\x1bOP", {ext(59)}},  {"\x1b[11~", {ext(59)}}, {"\x1b[[A", {ext(59)}}, {"\x1bOS", {ext(62)}},
    {"\x1b[15~", {ext(63)}}, {"\x1b[[E", {ext(63)}}, {"\x1b[17~", {ext(64)}}, {"\x1b[21~", {ext(68)}},
    {"\x1b[23~", {ext(133)}}, {"\x1b[24~", {ext(134)}},
    // Modifiers: xterm's parameter, rxvt's own forms.
    {"\x1b[1;5D", {ext(115)}}, {"\x1b[1;5C", {ext(116)}}, {"\x1b[1;5H", {ext(119)}}, {"\x1b[1;5F", {ext(117)}},
    {"\x1b[5;5~", {ext(132)}}, {"\x1b[6;5~", {ext(118)}}, {"\x1bOd", {ext(115)}},     {"\x1b[8^", {ext(117)}},
    {"\x1b[1;2P", {ext(84)}},  {"\x1b[1;3P", {ext(104)}}, {"\x1b[21;5~", {ext(103)}}, {"\x1b[1;2A", {ext(72)}},
    {"\x1b[a", {ext(72)}},     {"\x1b\x1b[A", {ext(72)}}, {"\x1b[Z", {ext(15)}},
    // The keypad in application mode: cursor keys, as on the PC with Num Lock off; its operators type.
    {"\x1bOw", {ext(71)}}, {"\x1bOx", {ext(72)}}, {"\x1bOy", {ext(73)}}, {"\x1bOt", {ext(75)}},
    {"\x1bOv", {ext(77)}}, {"\x1bOq", {ext(79)}}, {"\x1bOr", {ext(80)}}, {"\x1bOs", {ext(81)}},
    {"\x1bOp", {ext(82)}}, {"\x1bOn", {ext(83)}}, {"\x1bOu", {}},        {"\x1b[E", {}},
    {"\x1bOM", {chr(13, 28)}}, {"\x1bOk", {chr('+', 78)}}, {"\x1bOm", {chr('-', 74)}},
    {"\x1bOj", {chr('*', 55)}}, {"\x1bOo", {chr('/', 53)}},
    // Control characters.
    {"\r", {chr(13, 28)}},  {"\n", {chr(10, 28)}},  {"\t", {chr(9, 15)}},   {"\x7f", {chr(8, 14)}},
    {"\x08", {chr(8, 14)}}, {"\x03", {chr(3, 46)}}, {"\x01", {chr(1, 30)}}, {"\x1a", {chr(26, 44)}},
    {"\x1d", {chr(29, 27)}}, {"\x1e", {chr(30, 7)}}, {"\x1f", {chr(31, 12)}}, {std::string(1, '\0'), {}},
    // Esc alone once nothing follows; Alt with a letter or digit.
    {"\x1b", {chr(27, 1)}}, {"\x1bx", {ext(45)}},  {"\x1b" "1", {ext(120)}}, {"\x1b" "0", {ext(129)}},
    // Text as typed, with the US key's scan code; outside ASCII the PC's character set.
    {"a", {chr('a', 30)}}, {"A", {chr('A', 30)}}, {"3", {chr('3', 4)}}, {" ", {chr(' ', 57)}},
    {"~", {chr('~', 41)}}, {"\xc3\xa9", {chr(0x82, 0)}}, {"\xe2\x82\xac", {}},
    // The machine's keys.
    {"\x1c", {kBreak}}, {"\x13", {kPause}},
    // Key protocols some terminals can be asked for: CSI u and xterm's modifyOtherKeys.
    {"\x1b[99;5u", {chr(3, 46)}}, {"\x1b[13u", {chr(13, 28)}}, {"\x1b[27;5;99~", {chr(3, 46)}},
    // Several keys in one read; reports that are not keys are dropped whole.
    {"\x1b[A\x1b[Bq", {ext(72), ext(80), chr('q', 16)}},
    {"\x1b[<0;10;5Mx", {chr('x', 45)}}, {"\x1b[I\x1b[O", {}}, {"\x1b[?1;2c", {}},
    // Broken bytes are skipped and the keys after them kept.
    {"\xff" "b", {chr('b', 48)}}, {"\xc3" "b", {chr('b', 48)}},
};
// clang-format on

TEST(TerminalKeys, SequencesBecomeThePcKeys) {
    for (const Case& c : kCases) {
        EXPECT_EQ(pc_keys({c.bytes}), c.keys) << shown(c.bytes);
    }
}

TEST(TerminalKeys, ASequenceSplitAcrossReadsIsOneKey) {
    EXPECT_EQ(pc_keys({"\x1b", "[", "1;5", "D"}), (std::vector{ext(115)}));
    EXPECT_EQ(pc_keys({"\xc3", "\xa9"}), (std::vector{chr(0x82, 0)}));
    EXPECT_EQ(pc_keys({"\x1b", "O", "P"}), (std::vector{ext(59)}));
}

TEST(KeyDecoder, HoldsALoneEscUntilTheTerminalGoesQuiet) {
    KeyDecoder decoder;
    std::vector<TerminalKey> keys;
    decoder.feed("\x1b", keys);
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(decoder.waiting());
    decoder.flush(keys);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].kind, TerminalKey::Kind::Key);
    EXPECT_EQ(keys[0].key, TermKey::Escape);
    EXPECT_FALSE(keys[0].alt);
    EXPECT_FALSE(decoder.waiting());

    // A sequence cut short stays held; the rest completes it.
    keys.clear();
    decoder.feed("\x1b[1;", keys);
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(decoder.waiting());
    decoder.feed("2B", keys);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].key, TermKey::Down);
    EXPECT_TRUE(keys[0].shift);
}

// The keys a terminal lacks (Break, Pause, and quitting as a window's close button) stand on Ctrl+\, Ctrl+S
// and Ctrl+Q, however the terminal sends them; the PC never sees the quit key.
TEST(KeyDecoder, TheMachinesKeysHoweverTheTerminalSendsThem) {
    using Kind = TerminalKey::Kind;
    struct KindCase {
        const char* bytes;
        Kind kind;
    };
    const KindCase cases[] = {
        {"\x1c", Kind::Break},          {"\x1b[92;5u", Kind::Break}, {"\x13", Kind::Pause},
        {"\x1b[115;5u", Kind::Pause},   {"\x11", Kind::Quit},        {"\x1b[113;5u", Kind::Quit},
        {"\x1b[27;5;113~", Kind::Quit}, {"\x1b\x11", Kind::Quit},    {"\x1b[81;6u", Kind::Quit},
        {"\x1bq", Kind::Char},          {"\x1b[113;3u", Kind::Char}, {"\x1b[99;5u", Kind::Char},
    };
    for (const KindCase& c : cases) {
        KeyDecoder decoder;
        std::vector<TerminalKey> keys;
        decoder.feed(c.bytes, keys);
        decoder.flush(keys);
        ASSERT_EQ(keys.size(), 1u) << shown(c.bytes);
        EXPECT_EQ(keys[0].kind, c.kind) << shown(c.bytes);
        if (c.kind == Kind::Quit) {
            EXPECT_EQ(pc_key_for(keys[0]).action, KeyAction::Ignore) << shown(c.bytes);
        }
    }
}

TEST(KeyDecoder, AnEndlessSequenceIsDroppedNotHeld) {
    KeyDecoder decoder;
    std::vector<TerminalKey> keys;
    decoder.feed("\x1b[" + std::string(200, '1'), keys);
    decoder.feed("x", keys);
    EXPECT_FALSE(decoder.waiting());
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.back().ch, U'x');
}

// The one key policy through the terminal's keys: Ctrl+\\ is Break, Ctrl+S Pause; a terminal sends no
// modifier alone.
TEST(TerminalKeys, TheKeyPolicyTableHoldsForTheTerminal) {
    using testing_policy::PlayerKey;
    testing_policy::expect_policy_rows([](PlayerKey key, Situation) -> std::vector<InputEvent> {
        TerminalKey decoded;
        switch (key) {
            case PlayerKey::Letter:
                decoded.ch = U'q';
                break;
            case PlayerKey::Esc:
                decoded.kind = TerminalKey::Kind::Key;
                decoded.key = TermKey::Escape;
                break;
            case PlayerKey::Break:
                decoded.kind = TerminalKey::Kind::Break;
                break;
            case PlayerKey::Pause:
                decoded.kind = TerminalKey::Kind::Pause;
                break;
            case PlayerKey::Shift:
                return {};
        }
        return {input_event_of(decoded)};
    });
    // The quit key is the close, wherever the game is.
    TerminalKey quit;
    quit.kind = TerminalKey::Kind::Quit;
    EXPECT_EQ(input_event_of(quit).kind, InputEvent::Kind::Close);
}

}  // namespace
}  // namespace warptrail
