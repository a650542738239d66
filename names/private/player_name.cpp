// SPDX-License-Identifier: MIT
#include "names/player_name.h"

#include <unicase.h>
#include <unictype.h>
#include <uninorm.h>

#include <cstdlib>
#include <memory>

#include "text/text_codec.h"

namespace warptrail {
namespace {

// Turns a raw name into the one form the board takes, or says why it cannot, and folds names into
// keys for comparison. checked_name trims, refuses bad UTF-8 and control characters, normalises,
// and only then counts and judges, because NFC can merge a letter and its mark into one code point
// and the limits apply to what is returned. name_key makes none of these checks itself.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::optional<std::string> checked_name(std::string_view raw, std::string& error) {
    constexpr std::string_view kSpace = " \t\r\n";
    const std::size_t first = raw.find_first_not_of(kSpace);
    // Returned without an error, so a caller can tell no name from a refused one. Going on would
    // make substr throw, as npos lies past the end.
    if (first == std::string_view::npos) return std::string();
    const std::string_view trimmed = raw.substr(first, raw.find_last_not_of(kSpace) - first + 1);
    for (std::string_view rest = trimmed; !rest.empty();) {
        const Utf8Char read = decode_utf8(rest);
        if (!is_well_formed(read)) {
            error = "the name is not valid UTF-8";
            return std::nullopt;
        }
        if (is_control(read.ch)) {
            error = "the name holds a control character";
            return std::nullopt;
        }
        rest.remove_prefix(read.used);
    }
    std::size_t normal_bytes = 0;
    // Given no buffer, u8_normalize allocates the result with malloc, so it has to be released
    // with free.
    std::unique_ptr<uint8_t, decltype(&std::free)> normal(
        u8_normalize(UNINORM_NFC, reinterpret_cast<const uint8_t*>(trimmed.data()), trimmed.size(), nullptr,
                     &normal_bytes),
        &std::free);
    if (!normal) {
        error = "the name cannot be read";
        return std::nullopt;
    }
    const std::string name(reinterpret_cast<const char*>(normal.get()), normal_bytes);
    std::size_t count = 0;
    std::size_t marks_in_a_row = 0;
    bool shows_something = false;
    // Counts code points of the normalised name: "e" followed by U+0301 has become one "é" and
    // counts once, while a mark that NFC cannot merge counts as one more.
    for (std::string_view rest = name; !rest.empty(); ++count) {
        const Utf8Char read = decode_utf8(rest);
        rest.remove_prefix(read.used);
        const bool mark = uc_is_general_category(read.ch, UC_CATEGORY_M);
        // Any character that is not a mark starts the run again, so the limit holds for each
        // character and not for the name as a whole.
        marks_in_a_row = mark ? marks_in_a_row + 1 : 0;
        if (marks_in_a_row > kMaxMarksPerChar) {
            error = "the name stacks more than " + std::to_string(kMaxMarksPerChar) +
                    " combining marks on a character";
            return std::nullopt;
        }
        const bool invisible = uc_is_property_default_ignorable_code_point(read.ch) ||
                               uc_is_general_category(read.ch, UC_CATEGORY_Cf) || uc_is_space(read.ch);
        // One character that is neither invisible nor a mark is enough; marks alone do not make a
        // name visible.
        shows_something = shows_something || (!invisible && !mark);
    }
    if (count > kMaxNameChars) {
        error = "the name is longer than " + std::to_string(kMaxNameChars) + " characters";
        return std::nullopt;
    }
    if (!shows_something) {
        error = "the name shows nothing: it holds only invisible characters";
        return std::nullopt;
    }
    return name;
}

std::string name_key(std::string_view name) {
    std::size_t folded_bytes = 0;
    std::unique_ptr<uint8_t, decltype(&std::free)> folded(
        u8_casefold(reinterpret_cast<const uint8_t*>(name.data()), name.size(), nullptr, UNINORM_NFC, nullptr,
                    &folded_bytes),
        &std::free);
    if (!folded) return std::string(name);  // out of memory: compared as it stands
    return std::string(reinterpret_cast<const char*>(folded.get()), folded_bytes);
}

}  // namespace warptrail
