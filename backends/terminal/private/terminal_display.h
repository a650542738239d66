// SPDX-License-Identifier: MIT
// Puts cell pictures on the terminal through curses: centred, in the terminal's best colours, writing only
// the cells that changed since the last picture (curses then sends only what differs on the screen).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "backends/terminal/private/cell_picture.h"
#include "backends/terminal/private/terminal_session.h"

namespace warptrail {

class TerminalDisplay final {
  public:
    explicit TerminalDisplay(const SessionInfo& info);

    // The picture centred on the terminal, with `hint` on the bottom row when a row is free below it. The
    // terminal must be at least the picture's size. Shown at once.
    void show(const CellPicture& picture, std::string_view hint);
    // A message alone in the middle of an otherwise blank terminal, wrapped to its width. Shown at once.
    void show_message(std::string_view text);
    // A one-line notice over the middle of the current picture until the next show(). Shown at once.
    void show_notice(std::string_view text);
    // The next show() draws every cell: the terminal was resized, or cleared while we were away.
    void invalidate();

  private:
    struct Style {
        short pair = 0;
        unsigned attrs = 0;
    };
    Style style_of(std::uint8_t fg, std::uint8_t bg);
    int terminal_color(std::uint8_t adapter) const;
    void put(int x, int y, const Cell& cell);

    SessionInfo info_;
    std::array<Style, 256> styles_{};  // by fg * 16 + bg; pair 0 until made
    std::array<bool, 256> styled_{};
    int next_pair_ = 1;

    std::uint8_t paper_ = 0;  // the picture's paper, which a terminal without colours leaves dark
    CellPicture last_;
    CellPos last_origin_;
    std::string last_hint_;
    bool valid_ = false;
};

}  // namespace warptrail
