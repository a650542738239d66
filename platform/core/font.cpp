// Placeholder.
#include "platform/core/font.h"
namespace warptrail {
// The glyph is a function-local static, so the returned reference stays valid after the call ends.
const Glyph& glyph(std::uint8_t) { static const Glyph g{}; return g; }
std::optional<std::uint8_t> recognise_glyph(const Glyph&) { return std::nullopt; }
std::string cp437_to_utf8(std::uint8_t code) { return std::string(1, static_cast<char>(code)); }
}  // namespace warptrail
