// SPDX-License-Identifier: MIT
// Text from outside the program (command lines, file names, scripts, the messages of libraries and of other
// programs) made safe to show: no control byte or broken character reaches a terminal, a log or a page. One
// helper; what differs between the places is the policy handed to it.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace warptrail {

// Enough to recognise any file name or key name a person typed, far short of flooding a terminal.
inline constexpr std::size_t kPrintableLimitBytes = 160;

struct PrintPolicy {
    // What a control character (C0 and DEL; with checked_utf8 also C1) becomes.
    enum class Control { Escape, Drop, Space };
    // Bytes outside ASCII: written as \xNN when true, else kept (as UTF-8 the caller trusts, or checked).
    bool ascii_only = true;
    // Non-ASCII text is read as UTF-8: a byte that starts no character becomes U+FFFD.
    bool checked_utf8 = false;
    Control control = Control::Escape;
    bool delete_is_control = true;  // DEL (0x7F) counts as a control character
    bool tab_as_space = false;      // a tab becomes a blank whatever `control` says
    bool first_line = false;        // the text ends at its first line end
    bool trim_end = false;          // no blanks at the end
    // The longest result: ASCII and escaped text is cut at this many bytes of the input and "..." added;
    // UTF-8 text at this many bytes of the output, on a character boundary and without a mark.
    std::size_t max_bytes = std::numeric_limits<std::size_t>::max();

    constexpr PrintPolicy at_most(std::size_t bytes) const {
        PrintPolicy cut = *this;
        cut.max_bytes = bytes;
        return cut;
    }
};

// File names, key names, option values in the program's messages: printable ASCII, the rest as \xNN, at most
// kPrintableLimitBytes.
inline constexpr PrintPolicy kAsciiText = PrintPolicy{}.at_most(kPrintableLimitBytes);
// A library's message or a folder's name from the environment: control bytes as \xNN, UTF-8 as it is.
inline constexpr PrintPolicy kControlsEscaped{false, false, PrintPolicy::Control::Escape, true, false,
                                              false, false};
// One line of another program's words to show or log: its first line, controls dropped, tabs as blanks,
// broken UTF-8 as U+FFFD, at most 300 bytes.
inline constexpr PrintPolicy kFirstLine =
    PrintPolicy{false, true, PrintPolicy::Control::Drop, true, true, true, false}.at_most(300);
// A message of several lines made one: every control character a blank, none at the end.
inline constexpr PrintPolicy kOneLine{false, false, PrintPolicy::Control::Space, false, false, false, true};

// The text made safe by `policy`.
std::string printable(std::string_view text, const PrintPolicy& policy = kAsciiText);

}  // namespace warptrail
