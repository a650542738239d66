// Placeholder.
#include "platform/core/keyboard.h"
#include <string>
namespace warptrail {
// Holds no keys: push turns each one away with false, and pop always returns an empty optional.
bool Keyboard::push(Key) { return false; }
std::optional<Key> Keyboard::pop() { return std::nullopt; }
void Keyboard::flush() {}
bool Keyboard::take_break() { return false; }
std::string key_text(Key) { return {}; }
}  // namespace warptrail
