// SPDX-License-Identifier: MIT
#include "text/printable.h"

#include <cstdio>

#include "text/text_codec.h"

namespace warptrail {

namespace {

void append_escaped(std::string& out, unsigned char byte) {
    char escaped[8];
    // Four characters and the closing NUL fit in the buffer: byte 0x1B gives \x1B.
    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(byte));
    out += escaped;
}

// What a control character becomes under `policy`, appended to `out`.
void append_control(std::string& out, std::string_view bytes, const PrintPolicy& policy) {
    // `bytes` is one whole character, so U+0085 (C2 85) under Escape becomes \xC2\x85, byte by
    // byte, but under Space a single blank.
    switch (policy.control) {
        case PrintPolicy::Control::Escape:
            for (const char c : bytes) append_escaped(out, static_cast<unsigned char>(c));
            break;
        case PrintPolicy::Control::Drop:
            break;
        case PrintPolicy::Control::Space:
            out += ' ';
            break;
    }
}

void trim_end(std::string& out, const PrintPolicy& policy) {
    if (!policy.trim_end) return;
    while (!out.empty() && out.back() == ' ') out.pop_back();
}

// The text read as UTF-8, a character at a time, cut on a character boundary.
std::string checked_utf8(std::string_view text, const PrintPolicy& policy) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const Utf8Char read = decode_utf8(text.substr(at));
        const char32_t code = read.ch;
        if (policy.first_line && read.status == Utf8Char::Status::Complete && (code == '\n' || code == '\r'))
            break;
        std::size_t length = read.used;
        std::string piece;
        if (!is_well_formed(read)) {
            // Stepping over one byte, not all that was read, gives the next byte its own chance:
            // C3 followed by "b" yields U+FFFD and then "b".
            piece = "\xef\xbf\xbd";  // U+FFFD for a byte that does not start a character
            length = 1;
        } else if (code == '\t' && policy.tab_as_space) {
            piece = " ";
        } else if (code < 0x20 || (code == 0x7f && policy.delete_is_control) ||
                   (code >= 0x80 && code < 0xa0)) {
            append_control(piece, text.substr(at, length), policy);
        } else {
            piece = text.substr(at, length);
        }
        // A piece goes in whole or not at all, so neither a character nor an escape is split: with
        // a limit of 300 and 299 bytes written, a three-byte character ends the text at 299.
        if (out.size() + piece.size() > policy.max_bytes) break;
        out += piece;
        at += length;
    }
    trim_end(out, policy);
    return out;
}

}  // namespace

std::string printable(std::string_view text, const PrintPolicy& policy) {
    if (policy.checked_utf8) return checked_utf8(text, policy);
    const bool cut = text.size() > policy.max_bytes;
    if (cut) text = text.substr(0, policy.max_bytes);
    std::string out;
    out.reserve(text.size() + 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the test for control
        // characters below.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (policy.first_line && (byte == '\n' || byte == '\r')) break;
        if (byte == '\t' && policy.tab_as_space) {
            out += ' ';
        } else if (byte < 0x20 || (byte == 0x7f && policy.delete_is_control)) {
            append_control(out, text.substr(i, 1), policy);
        } else if (byte >= 0x7f && policy.ascii_only) {
            // The range starts at 0x7F, so DEL is still escaped here when the policy does not
            // count it as a control character.
            append_escaped(out, byte);
        } else {
            out += static_cast<char>(byte);
        }
    }
    // Trimming comes before the mark, so "ab  " cut there reads "ab...".
    trim_end(out, policy);
    if (cut) out += "...";
    return out;
}

}  // namespace warptrail
