// SPDX-License-Identifier: MIT
#include "backends/terminal/private/key_decoder.h"

#include <array>
#include <optional>

#include "text/text_codec.h"

namespace warptrail {

namespace {

constexpr char kEsc = '\x1b';
// A sequence longer than this is not a key; it is dropped rather than held on to.
constexpr std::size_t kLongestSequence = 48;

using Kind = TerminalKey::Kind;

TerminalKey key(TermKey k) { return TerminalKey{Kind::Key, k, 0, false, false, false}; }
TerminalKey character(char32_t c) { return TerminalKey{Kind::Char, TermKey::Escape, c, false, false, false}; }
TerminalKey ctrl_char(char32_t c) { return TerminalKey{Kind::Char, TermKey::Escape, c, false, true, false}; }

// xterm's modifier parameter: 1 + (1 shift, 2 alt, 4 ctrl, 8 meta, which counts as alt).
void apply_modifiers(TerminalKey& k, int parameter) {
    if (parameter < 2) return;
    const int bits = parameter - 1;
    k.shift = k.shift || (bits & 1) != 0;
    k.alt = k.alt || (bits & 2) != 0 || (bits & 8) != 0;
    k.ctrl = k.ctrl || (bits & 4) != 0;
}

// clang-format off
// Final letters of CSI and SS3 sequences that need no number: cursor keys in both modes, F1-F4, keypad 5.
struct LetterRow { char final; TermKey key; };
constexpr LetterRow kLetterKeys[] = {
    {'A', TermKey::Up},   {'B', TermKey::Down}, {'C', TermKey::Right}, {'D', TermKey::Left},
    {'H', TermKey::Home}, {'F', TermKey::End},  {'E', TermKey::Keypad5}, {'G', TermKey::Keypad5},
    {'P', TermKey::F1},   {'Q', TermKey::F2},   {'R', TermKey::F3},    {'S', TermKey::F4},
};
// The keypad in application mode: ESC O and a letter.
constexpr LetterRow kKeypadKeys[] = {
    {'p', TermKey::Keypad0}, {'q', TermKey::Keypad1}, {'r', TermKey::Keypad2}, {'s', TermKey::Keypad3},
    {'t', TermKey::Keypad4}, {'u', TermKey::Keypad5}, {'v', TermKey::Keypad6}, {'w', TermKey::Keypad7},
    {'x', TermKey::Keypad8}, {'y', TermKey::Keypad9}, {'n', TermKey::KeypadPeriod},
    {'M', TermKey::KeypadEnter}, {'k', TermKey::KeypadPlus}, {'m', TermKey::KeypadMinus},
    {'j', TermKey::KeypadMultiply}, {'o', TermKey::KeypadDivide}, {'l', TermKey::KeypadPlus},
};
// rxvt's modified cursor keys: Shift with CSI and a small letter, Ctrl with SS3 and a small letter.
constexpr LetterRow kRxvtArrows[] = {
    {'a', TermKey::Up}, {'b', TermKey::Down}, {'c', TermKey::Right}, {'d', TermKey::Left},
};
// ESC [ number ~ (xterm, VT220, rxvt, the Linux console, putty).
struct TildeRow { int number; TermKey key; };
constexpr TildeRow kTildeKeys[] = {
    {1, TermKey::Home},    {2, TermKey::Insert},  {3, TermKey::Delete}, {4, TermKey::End},
    {5, TermKey::PageUp},  {6, TermKey::PageDown}, {7, TermKey::Home},  {8, TermKey::End},
    {11, TermKey::F1},     {12, TermKey::F2},     {13, TermKey::F3},    {14, TermKey::F4},
    {15, TermKey::F5},     {17, TermKey::F6},     {18, TermKey::F7},    {19, TermKey::F8},
    {20, TermKey::F9},     {21, TermKey::F10},    {23, TermKey::F11},   {24, TermKey::F12},
};
// The Linux console's F1-F5: ESC [ [ A to E.
constexpr LetterRow kLinuxFunctionKeys[] = {
    {'A', TermKey::F1}, {'B', TermKey::F2}, {'C', TermKey::F3}, {'D', TermKey::F4}, {'E', TermKey::F5},
};
// clang-format on

template <std::size_t N>
std::optional<TermKey> find_letter(const LetterRow (&table)[N], char final) {
    for (const LetterRow& row : table) {
        if (row.final == final) return row.key;
    }
    return std::nullopt;
}

std::optional<TermKey> find_tilde(int number) {
    for (const TildeRow& row : kTildeKeys) {
        if (row.number == number) return row.key;
    }
    return std::nullopt;
}

// A control character on its own (not after Esc).
std::optional<TerminalKey> control_key(unsigned char byte) {
    switch (byte) {
        case 0x08:  // Backspace on terminals that send ^H for it
        case 0x7F:
            return key(TermKey::Backspace);
        case 0x09:
            return key(TermKey::Tab);
        case 0x0D:
            return key(TermKey::Enter);
        case 0x0A: {  // Ctrl+Enter (Ctrl+J): the PC's line feed
            TerminalKey k = key(TermKey::Enter);
            k.ctrl = true;
            return k;
        }
        case 0x1C:
            return ctrl_char(U'\\');
        case 0x1D:
            return ctrl_char(U']');
        case 0x1E:
            return ctrl_char(U'6');
        case 0x1F:
            return ctrl_char(U'-');
        default:
            break;
    }
    if (byte >= 0x01 && byte <= 0x1A) return ctrl_char(static_cast<char32_t>(U'a' + byte - 1));
    return std::nullopt;  // NUL (Ctrl+Space) has no PC key
}

// A key given by its character code (CSI u, and xterm's modifyOtherKeys): the control codes are keys.
std::optional<TerminalKey> code_key(int code) {
    switch (code) {
        case 13:
            return key(TermKey::Enter);
        case 27:
            return key(TermKey::Escape);
        case 9:
            return key(TermKey::Tab);
        case 8:
        case 127:
            return key(TermKey::Backspace);
        default:
            break;
    }
    if (code < 32 || code > 0x10FFFF) return std::nullopt;
    return character(static_cast<char32_t>(code));
}

// The keys a terminal lacks stand on three control keys, however the terminal sends them (a control
// character, CSI u, modifyOtherKeys; with Alt too, as Esc and the control character).
TerminalKey machine_key(TerminalKey k) {
    if (k.kind != Kind::Char || !k.ctrl) return k;
    const char32_t lower = k.ch >= U'A' && k.ch <= U'Z' ? k.ch - U'A' + U'a' : k.ch;
    if (lower == U'\\') k.kind = Kind::Break;
    if (lower == U's') k.kind = Kind::Pause;
    if (lower == U'q') k.kind = Kind::Quit;
    if (k.kind != Kind::Char) k.ch = 0;
    return k;
}

// One step of decoding at the front of the bytes.
struct Step {
    std::size_t used = 0;  // bytes taken; 0 with incomplete
    bool incomplete = false;
    std::optional<TerminalKey> key;  // nothing for bytes that were dropped
};
constexpr Step kIncomplete{0, true, std::nullopt};

Step with_alt(Step step, std::size_t extra) {
    if (step.incomplete) return step;
    step.used += extra;
    if (step.key) step.key->alt = true;
    return step;
}

// Numbers of a parameter string "1;5" (a sub-parameter after ':' is ignored); empty ones count as 0.
std::vector<int> parameters(std::string_view text) {
    std::vector<int> out{0};
    bool in_sub = false;
    for (const char c : text) {
        if (c == ';') {
            out.push_back(0);
            in_sub = false;
        } else if (c == ':') {
            in_sub = true;
        } else if (c >= '0' && c <= '9' && !in_sub) {
            int& value = out.back();
            if (value < 100000) value = value * 10 + (c - '0');
        }
    }
    return out;
}

int parameter(const std::vector<int>& p, std::size_t i) { return i < p.size() ? p[i] : 0; }

// After "ESC [".
Step read_csi(std::string_view rest, bool final) {
    constexpr std::size_t kIntro = 2;
    if (rest.empty()) {
        if (!final) return kIncomplete;
        TerminalKey k = character(U'[');
        k.alt = true;
        return Step{kIntro, false, k};
    }
    if (rest[0] == '[') {
        if (rest.size() < 2) return final ? Step{kIntro + 1, false, std::nullopt} : kIncomplete;
        const std::optional<TermKey> f = find_letter(kLinuxFunctionKeys, rest[1]);
        return Step{kIntro + 2, false, f ? std::optional(key(*f)) : std::nullopt};
    }
    std::size_t i = 0;
    const bool private_marker = rest[0] == '?' || rest[0] == '>' || rest[0] == '<' || rest[0] == '=';
    while (i < rest.size() && rest[i] >= 0x30 && rest[i] <= 0x3F) ++i;
    const std::string_view params = rest.substr(0, i);
    // rxvt ends a modified key with '$' (Shift); elsewhere '$' is an intermediate byte.
    if (i < rest.size() && rest[i] == '$' && !private_marker) {
        const std::vector<int> p = parameters(params);
        std::optional<TerminalKey> k;
        if (const auto t = find_tilde(parameter(p, 0))) {
            k = key(*t);
            k->shift = true;
        }
        return Step{kIntro + i + 1, false, k};
    }
    while (i < rest.size() && rest[i] >= 0x20 && rest[i] <= 0x2F) ++i;
    if (i >= rest.size()) {
        if (final || i > kLongestSequence) return Step{kIntro + i, false, std::nullopt};
        return kIncomplete;
    }
    const char last = rest[i];
    if (last < 0x40 || last > 0x7E) return Step{kIntro + i, false, std::nullopt};  // broken off: dropped
    const Step dropped{kIntro + i + 1, false, std::nullopt};
    if (private_marker || i > params.size()) return dropped;  // replies and anything with intermediates
    const std::vector<int> p = parameters(params);
    std::optional<TerminalKey> k;
    int modifiers = parameter(p, 1);
    if (last == '~' || last == '^' || last == '@') {
        if (parameter(p, 0) == 27 && p.size() >= 3) {
            k = code_key(parameter(p, 2));  // xterm's modifyOtherKeys: 27 ; modifiers ; code ~
        } else if (const auto t = find_tilde(parameter(p, 0))) {
            k = key(*t);
            if (last != '~') {
                k->ctrl = true;  // rxvt: '^' Ctrl, '@' Ctrl+Shift
                k->shift = last == '@';
            }
        }
    } else if (last == 'u') {
        k = code_key(parameter(p, 0));
    } else if (last == 'Z') {
        k = key(TermKey::Tab);
        k->shift = true;
    } else if (const auto letter = find_letter(kLetterKeys, last)) {
        k = key(*letter);
    } else if (const auto arrow = find_letter(kRxvtArrows, last)) {
        k = key(*arrow);
        k->shift = true;
    }
    if (k) apply_modifiers(*k, modifiers);
    return Step{kIntro + i + 1, false, k};
}

// After "ESC O".
Step read_ss3(std::string_view rest, bool final) {
    constexpr std::size_t kIntro = 2;
    std::size_t i = 0;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i;  // old xterm: ESC O 5 P is Ctrl+F1
    if (i >= rest.size()) {
        if (!final) return kIncomplete;
        if (i > 0) return Step{kIntro + i, false, std::nullopt};
        TerminalKey k = character(U'O');
        k.alt = true;
        return Step{kIntro, false, k};
    }
    const char last = rest[i];
    std::optional<TerminalKey> k;
    if (const auto letter = find_letter(kLetterKeys, last)) {
        k = key(*letter);
    } else if (const auto pad = find_letter(kKeypadKeys, last)) {
        k = key(*pad);
    } else if (const auto arrow = find_letter(kRxvtArrows, last)) {
        k = key(*arrow);
        k->ctrl = true;
    }
    if (k && i > 0) apply_modifiers(*k, parameters(rest.substr(0, i))[0]);
    return Step{kIntro + i + 1, false, k};
}

// UTF-8 text: one character; a broken sequence is dropped.
Step read_text(std::string_view bytes, bool final) {
    const Utf8Char next = decode_utf8(bytes);
    switch (next.status) {
        case Utf8Char::Status::Complete:
            return Step{next.used, false, character(next.ch)};
        case Utf8Char::Status::Truncated:
            if (!final) return kIncomplete;
            break;
        case Utf8Char::Status::Invalid:
            break;
    }
    return Step{next.used, false, std::nullopt};
}

Step read_one(std::string_view bytes, bool final) {
    const auto first = static_cast<unsigned char>(bytes[0]);
    if (first == static_cast<unsigned char>(kEsc)) {
        if (bytes.size() == 1) return final ? Step{1, false, key(TermKey::Escape)} : kIncomplete;
        const char second = bytes[1];
        if (second == '[') return read_csi(bytes.substr(2), final);
        if (second == 'O') return read_ss3(bytes.substr(2), final);
        if (second == kEsc && bytes.size() == 2) {
            // ESC ESC and a sequence is rxvt's Alt with a special key (below); ESC ESC alone is Alt+Esc.
            if (!final) return kIncomplete;
            TerminalKey k = key(TermKey::Escape);
            k.alt = true;
            return Step{2, false, k};
        }
        return with_alt(read_one(bytes.substr(1), final), 1);
    }
    if (first < 0x20 || first == 0x7F) return Step{1, false, control_key(first)};
    return read_text(bytes, final);
}

}  // namespace

void KeyDecoder::decode(bool final, std::vector<TerminalKey>& out) {
    std::size_t at = 0;
    while (at < pending_.size()) {
        const Step step = read_one(std::string_view(pending_).substr(at), final);
        if (step.incomplete) break;
        if (step.key) out.push_back(machine_key(*step.key));
        at += step.used;
    }
    pending_.erase(0, at);
    if (pending_.size() > kLongestSequence) pending_.clear();
}

void KeyDecoder::feed(std::string_view bytes, std::vector<TerminalKey>& out) {
    pending_.append(bytes);
    decode(false, out);
}

void KeyDecoder::flush(std::vector<TerminalKey>& out) { decode(true, out); }

}  // namespace warptrail
