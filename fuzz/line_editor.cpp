// SPDX-License-Identifier: MIT
// The line editor fed any key sequence, in either screen mode, from any cursor position: no crash, no
// undefined behaviour, nothing written outside the screen. Bytes of the input:
//   0: bit 0 graphics mode, bit 1 Ctrl-Break once the keys run out (else Enter), bits 2-3 which operation
//      (the bare editor, the number input, the text input);
//   1, 2: the cursor row and column to start from;
//   then keys: 0 and the next byte is an extended key with that scan code, 0xE1 is Ctrl-Break, any other
//   byte is that character.
// A line the editor returns is at most 255 characters, and the editing mark is gone once it has returned.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "pc/errors.h"
#include "pc/line_input.h"
#include "pc/pc_keys.h"
#include "pc/screen.h"

namespace {

using namespace warptrail;

constexpr std::uint8_t kBreakByte = 0xE1;

class FuzzKeys final : public KeySource {
  public:
    FuzzKeys(std::span<const std::uint8_t> bytes, bool break_at_end)
        : bytes_(bytes), break_at_end_(break_at_end) {}

    Key wait_key() override {
        if (pos_ >= bytes_.size()) {
            if (break_at_end_) throw BreakError{};
            return Key{13, 28};
        }
        const std::uint8_t b = bytes_[pos_++];
        if (b == kBreakByte) throw BreakError{};
        if (b == 0) {
            const std::uint8_t scan = pos_ < bytes_.size() ? bytes_[pos_++] : 0;
            return Key{0, scan};
        }
        return Key{b, scan_code_for_char(static_cast<char>(b))};
    }
    void warn() override {}

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    bool break_at_end_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint8_t flags = data[0];
    Screen screen;
    if ((flags & 1) != 0) screen.set_graphics_mode();
    screen.locate(1 + data[1] % Screen::kRows, 1 + data[2] % screen.width_cols());
    FuzzKeys keys(std::span<const std::uint8_t>(data + 3, size - 3), (flags & 2) != 0);
    try {
        switch ((flags >> 2) & 3) {
            case 0:
            case 3: {
                const std::string line = read_line(screen, keys);
                if (line.size() > 255) std::abort();
                break;
            }
            case 1:
                input_number(screen, keys, "?");
                break;
            case 2:
                input_text(screen, keys, "name");
                break;
        }
    } catch (const BreakError&) {
        // Ctrl-C or Ctrl-Break: the editor gives up the line, as it should.
    }
    if (screen.edit_mark() != EditMark::None) std::abort();
    if (screen.cursor_row() < 1 || screen.cursor_row() > Screen::kRows) std::abort();
    if (screen.cursor_col() < 1 || screen.cursor_col() > screen.width_cols()) std::abort();
    return 0;
}
