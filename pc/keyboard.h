// SPDX-License-Identifier: MIT
// The PC's keyboard buffer: at most 15 keys waiting, first in first out, and the Ctrl-Break flag.
#pragma once

#include <array>
#include <optional>

#include "pc/host.h"

namespace warptrail {

class Keyboard final {
  public:
    static constexpr int kCapacity = 15;

    // False (and the key is dropped) when 15 keys are already waiting.
    bool push(Key key);
    std::optional<Key> pop();
    void flush();
    bool empty() const { return count_ == 0; }
    int size() const { return count_; }

    void set_break() { break_ = true; }
    // True once per Ctrl-Break: reading the flag clears it.
    bool take_break();
    bool break_pending() const { return break_; }

  private:
    std::array<Key, kCapacity> keys_{};
    int head_ = 0;
    int count_ = 0;
    bool break_ = false;
};

// The key text read_key returns for a key: one character, or NUL plus the scan code of an extended key.
std::string key_text(Key key);

}  // namespace warptrail
