// The PC's keys as names and (character, scan code) pairs: the names scripts and traces use, and the scan
// code the US keyboard gives each printable character.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/host.h"

namespace warptrail {

struct NamedKey {
    std::string_view name;  // as written in scripts and traces: "Up", "Enter", "F1", "CtrlBreak"
    Key key;
    bool is_break = false;  // Ctrl-Break sets the break flag instead of entering the buffer
};

// Every named key, in a fixed order.
std::span<const NamedKey> named_keys();
// The named key, compared without regard to case ("pgup" finds PgUp).
std::optional<NamedKey> find_named_key(std::string_view name);
// The name of a key as the game would see it: the exact pair first (Ctrl-Break is Key{3, 0}), then for an
// ordinary key its character alone (Enter from any Enter key), for an extended key its scan code alone.
std::optional<std::string_view> name_of_key(Key key);
// A key as scripts, recordings and traces write it: its name (Up, Enter), a printable character in double
// quotes, "ext N" for another extended key, "chr N" for another character code.
std::string script_key(Key key);

// Scan code of the US-layout key that types the printable ASCII character c (shifted or not); 0 for any
// other character.
std::uint8_t scan_code_for_char(char c);

}  // namespace warptrail
