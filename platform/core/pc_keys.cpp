/*
 * Converts between key pairs, their names and the text used in scripts, by way of two constant
 * tables. Named keys are found by a linear search, either by name or by pair; a second table,
 * indexed by character, gives scan codes. script_key() asks name_of_key() first and falls back to
 * quoted or numeric text only when no name matches.
 */
#include "platform/core/pc_keys.h"

#include <array>

namespace warptrail {

namespace {

// clang-format off
constexpr std::array<NamedKey, 29> kNamedKeys{{
    {"Up", {0, 72}},        {"Down", {0, 80}},      {"Left", {0, 75}},      {"Right", {0, 77}},
    {"Home", {0, 71}},      {"End", {0, 79}},       {"PgUp", {0, 73}},      {"PgDn", {0, 81}},
    {"Ins", {0, 82}},       {"Del", {0, 83}},       {"Enter", {13, 28}},    {"Esc", {27, 1}},
    {"Backspace", {8, 14}}, {"Tab", {9, 15}},       {"Space", {32, 57}},    {"F1", {0, 59}},
    {"F2", {0, 60}},        {"F3", {0, 61}},        {"F4", {0, 62}},        {"F5", {0, 63}},
    {"F6", {0, 64}},        {"F7", {0, 65}},        {"F8", {0, 66}},        {"F9", {0, 67}},
    {"F10", {0, 68}},       {"CtrlC", {3, 46}},     {"CtrlE", {5, 18}},     {"CtrlEnd", {0, 117}},
    {"CtrlBreak", {3, 0}, true},
}};
// clang-format on

// Printable ASCII from ' ' (32) to '~' (126): the key of the US layout that types it, shifted or not.
constexpr std::array<std::uint8_t, 95> kScanOfPrintable{
    57, 2,  40, 4,  5,  6,  8,  40, 10, 11, 9,  13, 51, 12, 52, 53,  //  !"#$%&'()*+,-./
    11, 2,  3,  4,  5,  6,  7,  8,  9,  10,                          // 0..9
    39, 39, 51, 13, 52, 53, 3,                                       // :;<=>?@
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,              // A..M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,              // N..Z
    26, 43, 27, 7,  12, 41,                                          // [\]^_`
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,              // a..m
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,              // n..z
    26, 43, 27, 41,                                                  // {|}~
};

// Folds ASCII letters only, so the result does not depend on the locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

std::span<const NamedKey> named_keys() { return kNamedKeys; }

std::optional<NamedKey> find_named_key(std::string_view name) {
    for (const NamedKey& named : kNamedKeys) {
        if (same_name(named.name, name)) return named;
    }
    return std::nullopt;
}

std::string script_key(Key key) {
    // Names win over the quoted form, so the space key is written as Space and not as a quoted
    // blank.
    if (const auto name = name_of_key(key)) return std::string(*name);
    if (key.ch >= 32 && key.ch < 127) {
        const char c = static_cast<char>(key.ch);
        // A quote or backslash gets a backslash before it, so it cannot be mistaken for the
        // closing quote.
        return (c == '"' || c == '\\') ? std::string{'"', '\\', c, '"'} : std::string{'"', c, '"'};
    }
    if (key.ch == 0) return "ext " + std::to_string(key.scan);
    return "chr " + std::to_string(key.ch);
}

std::optional<std::string_view> name_of_key(Key key) {
    // The exact pass must come first: {3, 0} is CtrlBreak, but by character alone it would read as
    // CtrlC.
    for (const NamedKey& named : kNamedKeys) {
        if (named.key == key) return named.name;
    }
    for (const NamedKey& named : kNamedKeys) {
        if (named.is_break) continue;
        // {13, 99} still reads as Enter because the character decides; with character 0 the scan
        // code must match too.
        const bool same =
            key.ch != 0 ? named.key.ch == key.ch : named.key.ch == 0 && named.key.scan == key.scan;
        if (same) return named.name;
    }
    return std::nullopt;
}

std::uint8_t scan_code_for_char(char c) {
    const auto code = static_cast<unsigned char>(c);
    // Keeps the index inside the table. 'A' is 65, so it reads entry 33, which is 30.
    if (code < 32 || code > 126) return 0;
    return kScanOfPrintable[code - 32];
}

}  // namespace warptrail
