// Placeholder.
#include "platform/core/picture.h"
namespace warptrail {
const std::array<Rgb, 16> kCgaColors{};
Image render(const Screen&) { return {}; }
Rgb shown_color(const Screen&, int) { return {}; }
bool write_png(const std::string&, const Image&) { return false; }
bool write_pgm(const std::string&, const Screen&) { return false; }
std::array<std::string, 25> text_rows(const Screen&) { return {}; }
}  // namespace warptrail
