// SPDX-License-Identifier: MIT
// The line editor and the two input operations built on it.
#pragma once

#include <string>
#include <string_view>

#include "pc/host.h"

namespace warptrail {

class Screen;

// Where the line editor gets its keys and sounds its warnings.
class KeySource {
  public:
    virtual ~KeySource() = default;
    // Waits for the next key (the Pc sleeps on input meanwhile). Throws BreakError for a pending Ctrl-Break.
    virtual Key wait_key() = 0;
    // The refused-key warning: 1000 Hz for one clock tick, then 500 Hz for one clock tick.
    virtual void warn() = 0;
};

// Reads one line at the cursor with every editing key; returns the characters shown when Enter is pressed.
// Ctrl-C throws BreakError.
std::string read_line(Screen& screen, KeySource& keys);

// Prompt, line, line end, and the conversion; asks again until the line is acceptable.
float input_number(Screen& screen, KeySource& keys, std::string_view prompt);
std::string input_text(Screen& screen, KeySource& keys, std::string_view prompt);

}  // namespace warptrail
