// SPDX-License-Identifier: MIT
#include "backends/terminal/private/terminal_display.h"

#include <curses.h>

#include <algorithm>
#include <vector>

#include "pc/picture.h"
#include "text/text_codec.h"

namespace warptrail {

namespace {

// The adapter's colours by the ANSI numbers of a 16-colour terminal: blue is 1 on the adapter, 4 in ANSI.
// clang-format off
constexpr std::array<int, 16> kAnsiOfAdapter{0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
// clang-format on
constexpr int kBright = 8;

// The adapter's colours among the 256-colour terminal's fixed colours (the 6x6x6 cube 16-231 with levels 0,
// 95, 135, 175, 215, 255, and the grey ramp 232-255 from 8 in steps of 10), each the nearest: 0xAA is nearest
// 175, 0x55 nearest 95, and the two greys nearest the ramp's 168 and 88. The first 16 are left out: they are
// the user's theme, not fixed colours.
constexpr std::array<int, 16> kXterm256OfAdapter{16,  19, 34, 37, 124, 127, 130, 248,
                                                 240, 63, 83, 87, 203, 207, 227, 231};

// Splits text into lines of at most `width` characters at blanks (a word longer than that is cut).
std::vector<std::string> wrap(std::string_view text, int width) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    const auto w = static_cast<std::size_t>(std::max(width, 1));
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        std::string word(text.substr(at, end - at));
        at = end + 1;
        while (word.size() > w) {
            if (!line.empty()) lines.push_back(std::move(line));
            line.clear();
            lines.push_back(word.substr(0, w));
            word.erase(0, w);
        }
        if (!line.empty() && line.size() + 1 + word.size() > w) {
            lines.push_back(std::move(line));
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += word;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

// Prints UTF-8 text at a position in the terminal's default colours.
void put_text(int y, int x, std::string_view utf8) {
    const std::string copy(utf8);
    mvaddnstr(y, std::max(x, 0), copy.c_str(), static_cast<int>(copy.size()));
}

int display_width(std::string_view utf8) { return static_cast<int>(utf8_length(utf8)); }

}  // namespace

TerminalDisplay::TerminalDisplay(const SessionInfo& info) : info_(info) {}

int TerminalDisplay::terminal_color(std::uint8_t adapter) const {
    const Rgb c = kCgaColors[adapter];
    switch (info_.colors) {
        case ColorDepth::Direct: {
            // Direct-colour entries send values below 8 as the palette's first colours; black as (1, 1, 1)
            // stays black whatever the user's palette makes of colour 0.
            const int rgb = (c.r << 16) | (c.g << 8) | c.b;
            return rgb < 8 ? 0x010101 : rgb;
        }
        case ColorDepth::Palette256:
            return kXterm256OfAdapter[adapter];
        case ColorDepth::Palette16:
            return kAnsiOfAdapter[adapter];
        case ColorDepth::Palette8:
            return kAnsiOfAdapter[adapter] % kBright;
        case ColorDepth::None:
            return -1;
    }
    return -1;
}

TerminalDisplay::Style TerminalDisplay::style_of(std::uint8_t fg, std::uint8_t bg) {
    const std::size_t key = static_cast<std::size_t>(fg) * 16 + bg;
    if (styled_[key]) return styles_[key];
    Style style;
    if (info_.colors != ColorDepth::None) {
        if (info_.colors == ColorDepth::Palette8 && kAnsiOfAdapter[fg] >= kBright) style.attrs = A_BOLD;
        if (next_pair_ < COLOR_PAIRS &&
            init_extended_pair(next_pair_, terminal_color(fg), terminal_color(bg)) == OK) {
            style.pair = static_cast<short>(next_pair_++);
        }
    }
    styles_[key] = style;
    styled_[key] = true;
    return style;
}

void TerminalDisplay::put(int x, int y, const Cell& cell) {
    Cell shown = cell;
    if (!info_.utf8 && shown.ch >= 0x80) {
        // Without UTF-8 a block or dot cell becomes a blank in its ink, so small things stay visible.
        if (is_cell_drawing(shown.ch)) shown.bg = shown.fg;
        shown.ch = is_cell_drawing(shown.ch) ? U' ' : U'?';
    }
    Style style;
    if (info_.colors == ColorDepth::None) {
        const MonochromeCell mono = monochrome_cell(shown, paper_);
        shown.ch = mono.ch;
        style.attrs = mono.reverse ? A_REVERSE : A_NORMAL;
    } else {
        style = style_of(shown.fg, shown.bg);
    }
    const wchar_t text[2] = {static_cast<wchar_t>(shown.ch), L'\0'};
    cchar_t c{};
    setcchar(&c, text, style.attrs, style.pair, nullptr);
    mvadd_wch(y, x, &c);  // the bottom-right cell reports an error, yet is drawn
}

void TerminalDisplay::show(const CellPicture& picture, std::string_view hint) {
    const CellPos origin{(COLS - picture.size.cols) / 2, (LINES - picture.size.rows) / 2};
    const int hint_row = LINES - 1;
    const bool hint_fits = hint_row >= origin.row + picture.size.rows;
    const bool full =
        !valid_ || origin != last_origin_ || picture.size != last_.size || picture.paper != last_.paper;
    paper_ = picture.paper;
    if (full) {
        attrset(A_NORMAL);
        erase();
    }
    for (int row = 0; row < picture.size.rows; ++row) {
        for (int col = 0; col < picture.size.cols; ++col) {
            const Cell& cell = picture.at(col, row);
            if (full || cell != last_.at(col, row)) put(origin.col + col, origin.row + row, cell);
        }
    }
    if (hint_fits && (full || hint != last_hint_)) {
        attrset(A_NORMAL);
        move(hint_row, 0);
        clrtoeol();
        put_text(hint_row, (COLS - display_width(hint)) / 2, hint);
    }
    if (picture.cursor) {
        move(origin.row + picture.cursor->row, origin.col + picture.cursor->col);
        curs_set(picture.insert_cursor ? 2 : 1);
    } else {
        curs_set(0);
    }
    refresh();
    last_ = picture;
    last_origin_ = origin;
    last_hint_ = std::string(hint);
    valid_ = true;
}

void TerminalDisplay::show_message(std::string_view text) {
    attrset(A_NORMAL);
    erase();
    const std::vector<std::string> lines = wrap(text, COLS);
    const int top = std::max((LINES - static_cast<int>(lines.size())) / 2, 0);
    for (std::size_t i = 0; i < lines.size() && top + static_cast<int>(i) < LINES; ++i) {
        put_text(top + static_cast<int>(i), (COLS - display_width(lines[i])) / 2, lines[i]);
    }
    curs_set(0);
    refresh();
    valid_ = false;
}

void TerminalDisplay::show_notice(std::string_view text) {
    const std::string padded = " " + std::string(text) + " ";
    attrset(A_REVERSE);
    put_text(LINES / 2, (COLS - display_width(padded)) / 2, padded);
    attrset(A_NORMAL);
    curs_set(0);
    refresh();
    // The cells under the notice are no longer what the last picture says.
    valid_ = false;
}

void TerminalDisplay::invalidate() {
    valid_ = false;
    clearok(curscr, TRUE);
}

}  // namespace warptrail
