// SPDX-License-Identifier: MIT
#include "pc/keyboard.h"

#include <string>

namespace warptrail {

bool Keyboard::push(Key key) {
    // A key that finds the buffer full is lost, as typed-ahead keys are on the PC.
    if (count_ == kCapacity) return false;
    keys_[static_cast<std::size_t>((head_ + count_) % kCapacity)] = key;
    ++count_;
    return true;
}

std::optional<Key> Keyboard::pop() {
    if (count_ == 0) return std::nullopt;
    const Key key = keys_[static_cast<std::size_t>(head_)];
    head_ = (head_ + 1) % kCapacity;
    --count_;
    return key;
}

void Keyboard::flush() {
    head_ = 0;
    count_ = 0;
}

bool Keyboard::take_break() {
    const bool was = break_;
    break_ = false;
    return was;
}

std::string key_text(Key key) {
    if (key.ch != 0) return std::string(1, static_cast<char>(key.ch));
    return std::string{'\0', static_cast<char>(key.scan)};
}

}  // namespace warptrail
