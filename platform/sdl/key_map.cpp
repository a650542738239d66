/*
 * Turns an SDL key press into a PC key, an order to the machine, or a promise that text will
 * follow. translate_key tries the machine's own keys first, then the keypad and fixed-key tables
 * by physical key, then letters, digits and punctuation by the layout's keycode; whatever is left
 * is reported as Text with only its scan code filled in. The characters for those keys come
 * separately through pc_chars_from_utf8, which decodes UTF-8 and maps it to PC codes. The only
 * state is a reverse character table, built on first use and unchanged afterwards.
 */
#include "platform/sdl/key_map.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "platform/core/font.h"

namespace warptrail {

namespace {

// A result cell of the tables below; kNone means the PC keyboard gives nothing for that combination.
constexpr Key kNone{0, 0};
// An extended key has character 0, so the scan field alone identifies it. That field then holds
// the BIOS's extended code, which need not be the physical scan code: Ctrl+Left is 115, though the
// key itself is 75.
constexpr Key ext(std::uint8_t scan) { return Key{0, scan}; }
constexpr Key chr(std::uint8_t ch, std::uint8_t scan) { return Key{ch, scan}; }

// Physical keys and their PC scan codes (the first set, as the BIOS hands them on).
struct ScanRow {
    SDL_Scancode scancode;
    std::uint8_t pc_scan;
};
// clang-format off
constexpr ScanRow kScanCodes[] = {
    {SDL_SCANCODE_ESCAPE, 1},      {SDL_SCANCODE_1, 2},          {SDL_SCANCODE_2, 3},
    {SDL_SCANCODE_3, 4},           {SDL_SCANCODE_4, 5},          {SDL_SCANCODE_5, 6},
    {SDL_SCANCODE_6, 7},           {SDL_SCANCODE_7, 8},          {SDL_SCANCODE_8, 9},
    {SDL_SCANCODE_9, 10},          {SDL_SCANCODE_0, 11},         {SDL_SCANCODE_MINUS, 12},
    {SDL_SCANCODE_EQUALS, 13},     {SDL_SCANCODE_BACKSPACE, 14}, {SDL_SCANCODE_TAB, 15},
    {SDL_SCANCODE_Q, 16},          {SDL_SCANCODE_W, 17},         {SDL_SCANCODE_E, 18},
    {SDL_SCANCODE_R, 19},          {SDL_SCANCODE_T, 20},         {SDL_SCANCODE_Y, 21},
    {SDL_SCANCODE_U, 22},          {SDL_SCANCODE_I, 23},         {SDL_SCANCODE_O, 24},
    {SDL_SCANCODE_P, 25},          {SDL_SCANCODE_LEFTBRACKET, 26}, {SDL_SCANCODE_RIGHTBRACKET, 27},
    {SDL_SCANCODE_RETURN, 28},     {SDL_SCANCODE_LCTRL, 29},     {SDL_SCANCODE_A, 30},
    {SDL_SCANCODE_S, 31},          {SDL_SCANCODE_D, 32},         {SDL_SCANCODE_F, 33},
    {SDL_SCANCODE_G, 34},          {SDL_SCANCODE_H, 35},         {SDL_SCANCODE_J, 36},
    {SDL_SCANCODE_K, 37},          {SDL_SCANCODE_L, 38},         {SDL_SCANCODE_SEMICOLON, 39},
    {SDL_SCANCODE_APOSTROPHE, 40}, {SDL_SCANCODE_GRAVE, 41},     {SDL_SCANCODE_LSHIFT, 42},
    {SDL_SCANCODE_BACKSLASH, 43},  {SDL_SCANCODE_Z, 44},         {SDL_SCANCODE_X, 45},
    {SDL_SCANCODE_C, 46},          {SDL_SCANCODE_V, 47},         {SDL_SCANCODE_B, 48},
    {SDL_SCANCODE_N, 49},          {SDL_SCANCODE_M, 50},         {SDL_SCANCODE_COMMA, 51},
    {SDL_SCANCODE_PERIOD, 52},     {SDL_SCANCODE_SLASH, 53},     {SDL_SCANCODE_RSHIFT, 54},
    {SDL_SCANCODE_KP_MULTIPLY, 55}, {SDL_SCANCODE_LALT, 56},     {SDL_SCANCODE_SPACE, 57},
    {SDL_SCANCODE_CAPSLOCK, 58},   {SDL_SCANCODE_F1, 59},        {SDL_SCANCODE_F2, 60},
    {SDL_SCANCODE_F3, 61},         {SDL_SCANCODE_F4, 62},        {SDL_SCANCODE_F5, 63},
    {SDL_SCANCODE_F6, 64},         {SDL_SCANCODE_F7, 65},        {SDL_SCANCODE_F8, 66},
    {SDL_SCANCODE_F9, 67},         {SDL_SCANCODE_F10, 68},       {SDL_SCANCODE_NUMLOCKCLEAR, 69},
    {SDL_SCANCODE_SCROLLLOCK, 70}, {SDL_SCANCODE_KP_7, 71},      {SDL_SCANCODE_KP_8, 72},
    {SDL_SCANCODE_KP_9, 73},       {SDL_SCANCODE_KP_MINUS, 74},  {SDL_SCANCODE_KP_4, 75},
    {SDL_SCANCODE_KP_5, 76},       {SDL_SCANCODE_KP_6, 77},      {SDL_SCANCODE_KP_PLUS, 78},
    {SDL_SCANCODE_KP_1, 79},       {SDL_SCANCODE_KP_2, 80},      {SDL_SCANCODE_KP_3, 81},
    {SDL_SCANCODE_KP_0, 82},       {SDL_SCANCODE_KP_PERIOD, 83}, {SDL_SCANCODE_NONUSBACKSLASH, 86},
    {SDL_SCANCODE_F11, 87},        {SDL_SCANCODE_F12, 88},       {SDL_SCANCODE_RCTRL, 29},
    {SDL_SCANCODE_RALT, 56},       {SDL_SCANCODE_KP_ENTER, 28},  {SDL_SCANCODE_KP_DIVIDE, 53},
    {SDL_SCANCODE_HOME, 71},       {SDL_SCANCODE_UP, 72},        {SDL_SCANCODE_PAGEUP, 73},
    {SDL_SCANCODE_LEFT, 75},       {SDL_SCANCODE_RIGHT, 77},     {SDL_SCANCODE_END, 79},
    {SDL_SCANCODE_DOWN, 80},       {SDL_SCANCODE_PAGEDOWN, 81},  {SDL_SCANCODE_INSERT, 82},
    {SDL_SCANCODE_DELETE, 83},
};
// clang-format on

// Keys that never type text, as the BIOS reports them plain, with Shift, with Ctrl and with Alt. The grey
// cursor keys give the same codes as the keypad with Num Lock off.
struct FixedRow {
    SDL_Scancode scancode;
    Key plain, shifted, ctrl, alt;
};
// The columns follow FixedRow: plain, shifted, ctrl, alt. F1 therefore gives 59, 84, 94 and 104.
// Shift+Tab is an extended key rather than character 9, which lets a program tell the two apart.
constexpr FixedRow kFixedKeys[] = {
    {SDL_SCANCODE_UP, ext(72), ext(72), ext(72), ext(72)},
    {SDL_SCANCODE_DOWN, ext(80), ext(80), ext(80), ext(80)},
    {SDL_SCANCODE_LEFT, ext(75), ext(75), ext(115), ext(75)},
    {SDL_SCANCODE_RIGHT, ext(77), ext(77), ext(116), ext(77)},
    {SDL_SCANCODE_HOME, ext(71), ext(71), ext(119), ext(71)},
    {SDL_SCANCODE_END, ext(79), ext(79), ext(117), ext(79)},
    {SDL_SCANCODE_PAGEUP, ext(73), ext(73), ext(132), ext(73)},
    {SDL_SCANCODE_PAGEDOWN, ext(81), ext(81), ext(118), ext(81)},
    {SDL_SCANCODE_INSERT, ext(82), ext(82), ext(82), ext(82)},
    {SDL_SCANCODE_DELETE, ext(83), ext(83), ext(83), ext(83)},
    {SDL_SCANCODE_F1, ext(59), ext(84), ext(94), ext(104)},
    {SDL_SCANCODE_F2, ext(60), ext(85), ext(95), ext(105)},
    {SDL_SCANCODE_F3, ext(61), ext(86), ext(96), ext(106)},
    {SDL_SCANCODE_F4, ext(62), ext(87), ext(97), ext(107)},
    {SDL_SCANCODE_F5, ext(63), ext(88), ext(98), ext(108)},
    {SDL_SCANCODE_F6, ext(64), ext(89), ext(99), ext(109)},
    {SDL_SCANCODE_F7, ext(65), ext(90), ext(100), ext(110)},
    {SDL_SCANCODE_F8, ext(66), ext(91), ext(101), ext(111)},
    {SDL_SCANCODE_F9, ext(67), ext(92), ext(102), ext(112)},
    {SDL_SCANCODE_F10, ext(68), ext(93), ext(103), ext(113)},
    {SDL_SCANCODE_F11, ext(133), ext(135), ext(137), ext(139)},
    {SDL_SCANCODE_F12, ext(134), ext(136), ext(138), ext(140)},
    {SDL_SCANCODE_RETURN, chr(13, 28), chr(13, 28), chr(10, 28), kNone},
    {SDL_SCANCODE_ESCAPE, chr(27, 1), chr(27, 1), chr(27, 1), kNone},
    {SDL_SCANCODE_BACKSPACE, chr(8, 14), chr(8, 14), chr(127, 14), kNone},
    {SDL_SCANCODE_TAB, chr(9, 15), ext(15), kNone, kNone},
    {SDL_SCANCODE_KP_ENTER, chr(13, 28), chr(13, 28), chr(10, 28), kNone},
};

// The keypad: its character with Num Lock on, its cursor key with Num Lock off (Shift swaps the two, as on
// the PC), and Ctrl. The operator keys type their character either way.
struct KeypadRow {
    SDL_Scancode scancode;
    Key num_lock_on, num_lock_off, ctrl;
};
// The columns are Num Lock on, Num Lock off and Ctrl. The 5 has no cursor function, so it gives
// nothing with Num Lock off. Keypad Enter is in kFixedKeys instead, because Num Lock does not
// affect it.
constexpr KeypadRow kKeypad[] = {
    {SDL_SCANCODE_KP_7, chr('7', 71), ext(71), ext(119)},
    {SDL_SCANCODE_KP_8, chr('8', 72), ext(72), ext(72)},
    {SDL_SCANCODE_KP_9, chr('9', 73), ext(73), ext(132)},
    {SDL_SCANCODE_KP_4, chr('4', 75), ext(75), ext(115)},
    {SDL_SCANCODE_KP_5, chr('5', 76), kNone, kNone},
    {SDL_SCANCODE_KP_6, chr('6', 77), ext(77), ext(116)},
    {SDL_SCANCODE_KP_1, chr('1', 79), ext(79), ext(117)},
    {SDL_SCANCODE_KP_2, chr('2', 80), ext(80), ext(80)},
    {SDL_SCANCODE_KP_3, chr('3', 81), ext(81), ext(118)},
    {SDL_SCANCODE_KP_0, chr('0', 82), ext(82), ext(82)},
    {SDL_SCANCODE_KP_PERIOD, chr('.', 83), ext(83), ext(83)},
    {SDL_SCANCODE_KP_DIVIDE, chr('/', 53), chr('/', 53), kNone},
    {SDL_SCANCODE_KP_MULTIPLY, chr('*', 55), chr('*', 55), kNone},
    {SDL_SCANCODE_KP_MINUS, chr('-', 74), chr('-', 74), kNone},
    {SDL_SCANCODE_KP_PLUS, chr('+', 78), chr('+', 78), kNone},
};

// The PC scan code of each letter's key, for Alt+letter; the letter is the one the layout gives.
constexpr std::array<std::uint8_t, 26> kLetterScan = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                                      49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// Ctrl with a punctuation key gives the control characters above 26.
struct CtrlPunctRow {
    SDL_Keycode keycode;
    Key ctrl;
};
// Matched by keycode, so the combination follows the character the layout puts on the key. The
// scan codes are fixed to the US positions, whichever physical key was pressed.
constexpr CtrlPunctRow kCtrlPunct[] = {
    {SDLK_LEFTBRACKET, chr(27, 26)},  {SDLK_BACKSLASH, chr(28, 43)},
    {SDLK_RIGHTBRACKET, chr(29, 27)}, {SDLK_6, chr(30, 7)},
    {SDLK_MINUS, chr(31, 12)},
};

// Linear search on one chosen member, which lets the four differently shaped tables share it. It
// returns the first match, or null when there is none; the pointer refers into the table itself.
template <typename Row, std::size_t N, typename Field, typename Value>
const Row* find_row(const Row (&table)[N], Field Row::*field, Value value) {
    const Row* row =
        std::find_if(std::begin(table), std::end(table), [&](const Row& r) { return r.*field == value; });
    return row == std::end(table) ? nullptr : row;
}

// Keeps an empty table cell from reaching the keyboard buffer as a key with character 0 and scan
// 0: kNone becomes Ignore.
KeyOutcome deliver(Key key) {
    if (key == kNone) return {KeyAction::Ignore, {}};
    return {KeyAction::Deliver, key};
}

bool is_modifier(SDL_Scancode scancode) {
    switch (scancode) {
        case SDL_SCANCODE_LSHIFT:
        case SDL_SCANCODE_RSHIFT:
        case SDL_SCANCODE_LCTRL:
        case SDL_SCANCODE_RCTRL:
        case SDL_SCANCODE_LALT:
        case SDL_SCANCODE_RALT:
        case SDL_SCANCODE_LGUI:
        case SDL_SCANCODE_RGUI:
        case SDL_SCANCODE_CAPSLOCK:
        case SDL_SCANCODE_NUMLOCKCLEAR:
        case SDL_SCANCODE_SCROLLLOCK:
        case SDL_SCANCODE_MODE:
            return true;
        default:
            return false;
    }
}

// Decodes one UTF-8 sequence at text[i]; returns the code point and advances i (U+FFFD for bad bytes).
char32_t next_code_point(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    // Reads without a bounds check, so i must be below text.size() on entry. At least one byte is
    // always consumed, even for a bad lead, which guarantees that a caller's loop makes progress.
    const unsigned char lead = byte(i++);
    int extra = 0;
    char32_t c = 0;
    if (lead < 0x80) return lead;
    // The lead byte's high bits give the number of continuation bytes, and its remaining bits
    // start the code point. A stray continuation byte matches none of the patterns and ends as
    // U+FFFD.
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        c = lead & 0x07;
    } else
        return 0xFFFD;
    for (int k = 0; k < extra; ++k) {
        // The byte that breaks a sequence is not consumed, so the next call decodes it afresh: a
        // cut-off sequence followed by "A" gives U+FFFD and then "A".
        if (i >= text.size() || (byte(i) & 0xC0) != 0x80) return 0xFFFD;
        // Each continuation byte adds six bits. C3 A9 starts with 3, then (3 << 6) | 0x29 gives
        // U+00E9.
        c = (c << 6) | (byte(i++) & 0x3F);
    }
    return c;
}

// The upper half of the PC character set, looked up by Unicode code point; built from the font's own table.
const std::unordered_map<char32_t, std::uint8_t>& upper_half() {
    // A function-local static is initialised once, on the first call, and that initialisation is
    // thread-safe in C++. Later calls return the same map.
    static const auto table = [] {
        std::unordered_map<char32_t, std::uint8_t> map;
        for (int code = 128; code < 256; ++code) {
            const std::string utf8 = cp437_to_utf8(static_cast<std::uint8_t>(code));
            std::size_t i = 0;
            // Codes with no text are skipped. If two codes had the same character, emplace would
            // keep the lower one.
            if (!utf8.empty()) map.emplace(next_code_point(utf8, i), static_cast<std::uint8_t>(code));
        }
        return map;
    }();
    return table;
}

}  // namespace

// The KMOD_SHIFT and KMOD_CTRL masks cover both the left and right keys. Caps Lock is not carried
// over.
PcModifiers PcModifiers::from_sdl(std::uint16_t sdl_mod) {
    return PcModifiers{(sdl_mod & KMOD_SHIFT) != 0, (sdl_mod & KMOD_CTRL) != 0, (sdl_mod & KMOD_LALT) != 0,
                       (sdl_mod & KMOD_NUM) != 0};
}

std::uint8_t pc_scan_code(SDL_Scancode scancode) {
    // The table cannot be inverted: Home and keypad 7 both give 71, and both Ctrl keys give 29.
    const ScanRow* row = find_row(kScanCodes, &ScanRow::scancode, scancode);
    return row ? row->pc_scan : 0;
}

KeyOutcome translate_key(SDL_Scancode scancode, SDL_Keycode keycode, PcModifiers mods) {
    // Keys that belong to the machine, not to the program.
    if (scancode == SDL_SCANCODE_PAUSE) return {mods.ctrl ? KeyAction::Break : KeyAction::Pause, {}};
    // Must come before is_modifier, which counts Scroll Lock as a modifier and would swallow
    // Ctrl+Scroll Lock.
    if (scancode == SDL_SCANCODE_CANCEL || (mods.ctrl && scancode == SDL_SCANCODE_SCROLLLOCK))
        return {KeyAction::Break, {}};
    if (scancode == SDL_SCANCODE_PRINTSCREEN || scancode == SDL_SCANCODE_SYSREQ)
        return {KeyAction::Screenshot, {}};
    // Tested ahead of kFixedKeys, whose Alt cells for both Enter keys are kNone and would make the
    // combination Ignore.
    if (mods.alt && (scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER))
        return {KeyAction::ToggleFullscreen, {}};
    if (is_modifier(scancode)) return {KeyAction::Modifier, {}};

    // From here on Alt wins over Ctrl, and Ctrl over Shift, in each group of keys.
    if (const KeypadRow* pad = find_row(kKeypad, &KeypadRow::scancode, scancode)) {
        if (mods.alt) return {KeyAction::Ignore, {}};
        if (mods.ctrl) return deliver(pad->ctrl);
        // The inequality acts as exclusive or. For keypad 8, Num Lock alone gives "8", Num Lock
        // with Shift gives cursor up, and Shift alone gives "8" again.
        return deliver(mods.num_lock != mods.shift ? pad->num_lock_on : pad->num_lock_off);
    }
    if (const FixedRow* row = find_row(kFixedKeys, &FixedRow::scancode, scancode)) {
        if (mods.alt) return deliver(row->alt);
        if (mods.ctrl) return deliver(row->ctrl);
        return deliver(mods.shift ? row->shifted : row->plain);
    }

    // Taken from the physical position, and used only by the final Text result; the Alt and Ctrl
    // branches below carry codes of their own.
    const std::uint8_t scan = pc_scan_code(scancode);
    // Letters go by keycode, so Ctrl+A is the key labelled A on any Latin layout. Without Alt or
    // Ctrl a letter passes through to Text, which leaves its case to the text event.
    if (keycode >= SDLK_a && keycode <= SDLK_z) {
        const int letter = keycode - SDLK_a;
        // The index is the letter's distance from a. Alt+C has index 2 and gives extended code 46;
        // Ctrl+C gives character 3 with the same scan code 46.
        if (mods.alt) return deliver(ext(kLetterScan[static_cast<std::size_t>(letter)]));
        if (mods.ctrl)
            return deliver(
                chr(static_cast<std::uint8_t>(letter + 1), kLetterScan[static_cast<std::size_t>(letter)]));
    }
    if (mods.alt) {
        // Alt with the digit row, - and =: the extended codes 120 to 131.
        if (keycode >= SDLK_1 && keycode <= SDLK_9)
            return deliver(ext(static_cast<std::uint8_t>(120 + (keycode - SDLK_1))));
        // Zero stands apart because it follows 9 on the keyboard but precedes 1 in keycode order:
        // 1 to 9 give 120 to 128, then 0 gives 129.
        if (keycode == SDLK_0) return deliver(ext(129));
        if (keycode == SDLK_MINUS) return deliver(ext(130));
        if (keycode == SDLK_EQUALS) return deliver(ext(131));
        return {KeyAction::Ignore, {}};
    }
    if (mods.ctrl) {
        // Ctrl+[ gives character 27, the same as Escape, but with scan code 26 instead of 1.
        if (const CtrlPunctRow* row = find_row(kCtrlPunct, &CtrlPunctRow::keycode, keycode))
            return deliver(row->ctrl);
        return {KeyAction::Ignore, {}};
    }
    // The character stays 0 because the layout, Shift and dead keys decide it; the scan code is 0
    // when the key is not in kScanCodes.
    return {KeyAction::Text, Key{0, scan}};
}

std::vector<std::uint8_t> pc_chars_from_utf8(std::string_view text) {
    std::vector<std::uint8_t> out;
    // The loop has no increment of its own: next_code_point moves i past what it read.
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = next_code_point(text, i);
        // Printable ASCII has the same codes in both sets. Values below 0x20 and 0x7F itself match
        // neither branch and are dropped.
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<std::uint8_t>(c));
        } else if (c >= 0x80) {
            const auto& table = upper_half();
            // A code point with no entry in the table adds nothing, so the output can be shorter
            // than the typed text, or empty.
            if (auto it = table.find(c); it != table.end()) out.push_back(it->second);
        }
    }
    return out;
}

}  // namespace warptrail
