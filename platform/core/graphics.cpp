// Placeholder.
#include "platform/core/graphics.h"
namespace warptrail {
void Graphics::draw_line(int, int, int, int, int) {}
void Graphics::draw_box(int, int, int, int, int) {}
void Graphics::fill_box(int, int, int, int, int) {}
void Graphics::set_pixel(int, int, int) {}
int Graphics::read_pixel(int, int) const { return -1; }
void Graphics::draw_arc(int, int, int, int, std::optional<float>, std::optional<float>, std::optional<float>) {}
void Graphics::capture_sprite(int, int, int, int, std::span<std::uint8_t>) {}
void Graphics::put_sprite(std::span<const std::uint8_t>, int, int, Place, PutMode) {}
}  // namespace warptrail
