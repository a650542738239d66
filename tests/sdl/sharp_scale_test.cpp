// SPDX-License-Identifier: MIT
#include "backends/window/private/sharp_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace warptrail {
namespace {

// Checks SharpScaler by comparing its output with pictures worked out separately. Source pixels
// are packed with an opaque alpha byte, scaled into a target buffer, then unpacked one colour
// channel at a time. Fractional sizes are held to a slow floating-point model within a small
// tolerance, while exact multiples must match the source bit for bit.
std::uint32_t argb(int r, int g, int b) {
    return 0xFF000000u | (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) |
           static_cast<std::uint32_t>(b);
}
int channel(std::uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// The two passes spelled out: enlarge by whole multiples with nearest neighbour, then bilinear down with
// pixel centres aligned, in floating point.
std::vector<double> reference(const std::vector<std::uint32_t>& src, int sw, int sh, int tw, int th,
                              int shift) {
    // Rounds the ratio up, so the enlarged picture is never smaller than the target: 16 to 37
    // gives 3 and a width of 48, and 16 to 11 gives 1.
    const int kx = (tw + sw - 1) / sw, ky = (th + sh - 1) / sh;
    const int ew = sw * kx, eh = sh * ky;
    const auto enlarged = [&](int x, int y) {
        // The right and lower neighbours can fall one past the edge, as at the last column when
        // the enlarged and target widths are equal, so the edge pixel is repeated.
        x = std::clamp(x, 0, ew - 1);
        y = std::clamp(y, 0, eh - 1);
        return static_cast<double>(channel(src[static_cast<std::size_t>((y / ky) * sw + x / kx)], shift));
    };
    std::vector<double> out;
    for (int y = 0; y < th; ++y) {
        for (int x = 0; x < tw; ++x) {
            const double u = std::max(0.0, (x + 0.5) * ew / tw - 0.5),
                         v = std::max(0.0, (y + 0.5) * eh / th - 0.5);
            const int i = static_cast<int>(u), j = static_cast<int>(v);
            const double fu = u - i, fv = v - j;
            const double top = enlarged(i, j) * (1 - fu) + enlarged(i + 1, j) * fu;
            const double bottom = enlarged(i, j + 1) * (1 - fu) + enlarged(i + 1, j + 1) * fu;
            out.push_back(top * (1 - fv) + bottom * fv);
        }
    }
    return out;
}

struct ScaleCase {
    int sw, sh, tw, th;
};

TEST(SharpScaler, MatchesEnlargingByWholeMultiplesThenSmoothingDown) {
    // A checkerboard of strong colours: every pixel edge is a seam that could be blurred or misplaced.
    const int sw = 16, sh = 10;
    std::vector<std::uint32_t> src;
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x)
            src.push_back((x + y) % 2 ? argb(255, 0, 170) : argb(0, 85 * (x % 4), 255));

    // The sizes cover a fraction in one direction only (32x24), in both, exact multiples (48x30)
    // and shrinking (11x7).
    for (const ScaleCase c : {ScaleCase{16, 10, 32, 24}, ScaleCase{16, 10, 37, 29}, ScaleCase{16, 10, 48, 30},
                              ScaleCase{16, 10, 11, 7}, ScaleCase{16, 10, 100, 75}}) {
        const int pitch = c.tw + 3;  // rows of the target need not be packed
        std::vector<std::uint32_t> target(static_cast<std::size_t>(pitch * c.th), 0);
        SharpScaler scaler;
        scaler.scale(src, c.sw, c.sh, target.data(), c.tw, c.th, pitch);
        for (const int shift : {16, 8, 0}) {
            const auto want = reference(src, c.sw, c.sh, c.tw, c.th, shift);
            for (int y = 0; y < c.th; ++y) {
                for (int x = 0; x < c.tw; ++x) {
                    const std::uint32_t got = target[static_cast<std::size_t>(y * pitch + x)];
                    // The target starts as zeros, so a pixel the scaler never wrote fails here on
                    // its alpha.
                    ASSERT_EQ(got >> 24, 0xFFu);
                    ASSERT_NEAR(channel(got, shift), want[static_cast<std::size_t>(y * c.tw + x)], 2.0)
                        << c.tw << "x" << c.th << " at " << x << "," << y << " channel " << shift;
                }
            }
        }
    }
}

// Going from 2x2 to 6x4 repeats pixels three times across and twice down, so target (4,3) must
// equal source (1,1), with no tolerance.
TEST(SharpScaler, WholeMultiplesAreHardEdgedCopies) {
    const std::vector<std::uint32_t> src = {argb(1, 2, 3), argb(200, 100, 50), argb(9, 9, 9),
                                            argb(255, 255, 255)};
    std::vector<std::uint32_t> target(6 * 4);
    SharpScaler scaler;
    scaler.scale(src, 2, 2, target.data(), 6, 4, 6);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(target[static_cast<std::size_t>(y * 6 + x)],
                      src[static_cast<std::size_t>((y / 2) * 2 + x / 3)]);
}

}  // namespace
}  // namespace warptrail
