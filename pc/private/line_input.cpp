// SPDX-License-Identifier: MIT
#include "pc/line_input.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pc/errors.h"
#include "pc/private/number_format.h"
#include "pc/screen.h"

namespace warptrail {

namespace {

constexpr std::size_t kMaxLineChars = 255;
constexpr int kTabStop = 8;

// Character codes of the editing keys.
constexpr std::uint8_t kCtrlC = 3;
constexpr std::uint8_t kCtrlE = 5;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kBlank = ' ';

// Control characters that move the cursor on the PC's full-screen editor; a single line has no use for them.
constexpr std::uint8_t kRefusedControls[] = {2, 6, 10, 11, 12, 30, 31};

// Scan codes of the extended keys with an editing meaning; every other extended key is refused.
constexpr std::uint8_t kScanLeft = 75;
constexpr std::uint8_t kScanRight = 77;
constexpr std::uint8_t kScanEnd = 79;
constexpr std::uint8_t kScanIns = 82;
constexpr std::uint8_t kScanDel = 83;
constexpr std::uint8_t kScanCtrlEnd = 117;

struct Cell {
    int row = 1;
    int col = 1;
};

// One line being typed. The line starts at the cursor and runs on over as many rows as it needs; each row
// piece keeps the screen row it landed on, because scrolling moves earlier pieces up (and leaves a piece on
// the bottom row where it is) while the line grows.
class LineEditor final {
  public:
    LineEditor(Screen& screen, KeySource& keys)
        : screen_(screen), keys_(keys), start_col_(screen.cursor_col()), piece_rows_{screen.cursor_row()} {}

    std::string run() {
        try {
            return edit();
        } catch (const BreakError&) {
            // Ctrl-C, or a Ctrl-Break taken while a key was awaited or a warning tone sounded.
            leave_cursor_after_line();
            throw;
        }
    }

  private:
    std::string edit() {
        for (;;) {
            const Key key = next_key();
            if (key.ch == 0) {
                extended_key(key.scan);
            } else if (key.ch == kEnter) {
                insert_ = false;
                leave_cursor_after_line();
                return line_;
            } else if (key.ch == kCtrlC) {
                throw BreakError{};
            } else {
                char_key(key.ch);
            }
        }
    }

    // Shows the editing mark while waiting and removes it before the key takes effect, or before a break
    // unwinds. When the run itself ends during the wait (script used up, stop time, window closed), the
    // mark stays: it is on the screen at that moment, and the saved pictures show it.
    Key next_key() {
        place_cursor(pos_);
        screen_.show_edit_mark(insert_);
        Key key;
        try {
            key = keys_.wait_key();
        } catch (const ProgramEnd&) {
            throw;
        } catch (...) {
            screen_.hide_edit_mark();
            throw;
        }
        screen_.hide_edit_mark();
        return key;
    }

    void extended_key(std::uint8_t scan) {
        switch (scan) {
            case kScanLeft:
                insert_ = false;
                if (pos_ > 0) --pos_;
                break;
            case kScanRight:
                insert_ = false;
                if (pos_ < line_.size()) ++pos_;
                break;
            case kScanEnd:
                insert_ = false;
                pos_ = line_.size();
                break;
            case kScanIns:
                insert_ = !insert_;
                break;
            case kScanDel:
                if (pos_ < line_.size()) erase(pos_, 1);
                break;
            case kScanCtrlEnd:
                erase_to_end();
                break;
            default:
                keys_.warn();
                break;
        }
    }

    void char_key(std::uint8_t ch) {
        if (std::find(std::begin(kRefusedControls), std::end(kRefusedControls), ch) !=
            std::end(kRefusedControls)) {
            keys_.warn();
            return;
        }
        switch (ch) {
            case kBackspace:
                if (pos_ > 0) {
                    --pos_;
                    erase(pos_, 1);
                }
                return;
            case kEsc: {
                insert_ = false;
                pos_ = 0;
                erase(0, line_.size());
                return;
            }
            case kCtrlE:
                erase_to_end();
                return;
            case kTab:
                tab();
                return;
            default:
                break;
        }
        const std::size_t old_len = line_.size();
        if (insert_ || pos_ == old_len) {
            if (old_len >= kMaxLineChars) {
                keys_.warn();
                return;
            }
            line_.insert(pos_, 1, static_cast<char>(ch));
        } else {
            line_[pos_] = static_cast<char>(ch);
        }
        ++pos_;
        redraw(pos_ - 1, old_len);
    }

    // Blanks are inserted (in either mode) up to the column after the next tab stop; a tab that does not fit
    // in the line is refused as a whole.
    void tab() {
        const int col = cell_of(pos_).col;
        const auto blanks = static_cast<std::size_t>(kTabStop - (col - 1) % kTabStop);
        const std::size_t old_len = line_.size();
        if (old_len + blanks > kMaxLineChars) {
            keys_.warn();
            return;
        }
        line_.insert(pos_, blanks, static_cast<char>(kBlank));
        pos_ += blanks;
        redraw(pos_ - blanks, old_len);
    }

    void erase_to_end() {
        insert_ = false;
        erase(pos_, line_.size() - pos_);
    }

    void erase(std::size_t from, std::size_t count) {
        const std::size_t old_len = line_.size();
        line_.erase(from, count);
        redraw(from, old_len);
    }

    // Shows the line from index `from` on, and blanks the cells it no longer covers.
    void redraw(std::size_t from, std::size_t old_len) {
        grow_rows_to(line_.size());
        const std::size_t end = std::max(old_len, line_.size());
        for (std::size_t i = from; i < end; ++i) {
            const Cell cell = cell_of(i);
            const auto code = i < line_.size() ? static_cast<std::uint8_t>(line_[i]) : kBlank;
            screen_.draw_char(cell.row, cell.col, code);
        }
    }

    // Makes sure the cell after the line's last character has a row: a line that fills its last row takes
    // the next one at once, by a line end, as printing does.
    void grow_rows_to(std::size_t length) {
        const auto needed = static_cast<std::size_t>(offset_of(length) / screen_.width_cols()) + 1;
        while (piece_rows_.size() < needed) {
            const int last = piece_rows_.back();
            screen_.locate(std::max(last, 1), 1);
            const bool scrolls = last >= Screen::kScrollRows;
            screen_.line_end();
            if (scrolls) {
                for (int& row : piece_rows_) {
                    if (row <= Screen::kScrollRows) --row;
                }
            }
            piece_rows_.push_back(screen_.cursor_row());
        }
    }

    int offset_of(std::size_t index) const { return start_col_ - 1 + static_cast<int>(index); }

    Cell cell_of(std::size_t index) const {
        const int width = screen_.width_cols();
        const int offset = offset_of(index);
        return Cell{piece_rows_[static_cast<std::size_t>(offset / width)], offset % width + 1};
    }

    void place_cursor(std::size_t index) {
        const Cell cell = cell_of(index);
        // A piece can only leave the top of the screen for a line longer than the scrolling window; keep the
        // cursor on the screen regardless.
        screen_.locate(std::max(cell.row, 1), cell.col);
    }

    void leave_cursor_after_line() { place_cursor(line_.size()); }

    Screen& screen_;
    KeySource& keys_;
    std::string line_;
    std::size_t pos_ = 0;  // editing position: index into line_, 0..size
    bool insert_ = false;
    int start_col_ = 1;
    std::vector<int> piece_rows_;  // screen row of each row-long piece of the line, first piece first
};

void print_line(Screen& screen, std::string_view text) {
    screen.print_item(text);
    screen.line_end();
}

}  // namespace

std::string read_line(Screen& screen, KeySource& keys) { return LineEditor(screen, keys).run(); }

float input_number(Screen& screen, KeySource& keys, std::string_view prompt) {
    for (;;) {
        screen.print_item(prompt);
        const std::string line = read_line(screen, keys);
        screen.line_end();
        const ParsedNumber number = parse_number(line);
        if (number.status == ParseStatus::Ok) return number.value;
        if (number.status == ParseStatus::Overflow) print_line(screen, "Overflow");
        print_line(screen, "?Redo from start");
    }
}

std::string input_text(Screen& screen, KeySource& keys, std::string_view prompt) {
    for (;;) {
        screen.print_item(prompt);
        const std::string line = read_line(screen, keys);
        screen.line_end();
        ParsedText text = parse_text(line);
        if (text.ok) return std::move(text.text);
        print_line(screen, "?Redo from start");
    }
}

}  // namespace warptrail
