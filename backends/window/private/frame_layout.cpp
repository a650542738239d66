// SPDX-License-Identifier: MIT
#include "backends/window/private/frame_layout.h"

#include <algorithm>

namespace warptrail {

namespace {
// Integer arithmetic that fits a picture of a given shape into an output, and picks a window scale
// for a desktop. Both scale functions measure their candidates with window_size_for_scale, so they
// judge a scale by the same window size. No state is kept between calls.
constexpr int kScreenW = 320;

int ceil_div(int a, int b) { return (a + b - 1) / b; }
}  // namespace

FrameLayout layout_frame(int output_w, int output_h, int source_w, int source_h, DisplayShape shape,
                         int max_w, int max_h) {
    FrameLayout layout;
    if (output_w <= 0 || output_h <= 0 || source_w <= 0 || source_h <= 0) return layout;
    // As wide as the output (and the limit) allows, unless that makes it too tall.
    const int room_w = std::min(output_w, std::max(max_w, 1));
    const int room_h = std::min(output_h, std::max(max_h, 1));
    int w = room_w;
    // In a 1000x600 output at 4:3, full width would need 750 rows, so h drops to 600 and w to 800,
    // with 100 black columns each side.
    int h = static_cast<int>(static_cast<long long>(w) * shape.h / shape.w);
    if (h > room_h) {
        h = room_h;
        w = std::min(room_w, static_cast<int>(static_cast<long long>(h) * shape.w / shape.h));
    }
    w = std::max(w, 1);
    h = std::max(h, 1);
    layout.shown = PixelRect{(output_w - w) / 2, (output_h - h) / 2, w, h};
    // Rounded up, never down: 320 source columns shown 800 wide go through 960 (three times).
    layout.upscaled_w = source_w * std::max(1, ceil_div(w, source_w));
    layout.upscaled_h = source_h * std::max(1, ceil_div(h, source_h));
    return layout;
}

WindowSize window_size_for_scale(int scale, DisplayShape shape) {
    const int w = kScreenW * scale;
    return WindowSize{w, w * shape.h / shape.w};
}

int fitting_scale(int asked, int desktop_w, int desktop_h, DisplayShape shape) {
    int scale = std::max(asked, 1);
    while (scale > 1) {
        const WindowSize size = window_size_for_scale(scale, shape);
        if (size.w <= desktop_w && size.h <= desktop_h) break;
        --scale;
    }
    return scale;
}

int default_scale(int desktop_w, int desktop_h, DisplayShape shape) {
    int scale = 1;
    for (int next = 2; next <= 16; ++next) {
        const WindowSize size = window_size_for_scale(next, shape);
        // On 1920x1080 at 4:3, scale 4 (1280x960) passes and 5 (1600x1200) stops the search.
        if (size.w * 10 > desktop_w * 9 || size.h * 10 > desktop_h * 9) break;
        scale = next;
    }
    return scale;
}

}  // namespace warptrail
