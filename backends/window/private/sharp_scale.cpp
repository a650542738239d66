// SPDX-License-Identifier: MIT
#include "backends/window/private/sharp_scale.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace warptrail {

namespace {

// a and b mixed, w/256 of b; all three colour channels at once.
std::uint32_t mix(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
    // Red and blue share a word because each product needs at most 16 bits (255 * 256) and green's
    // place between them is masked out. Blue 0 and 200 with w = 64 gives 200 * 64 / 256 = 50.
    const std::uint32_t rb = (((a & 0xFF00FFu) * (256 - w) + (b & 0xFF00FFu) * w) >> 8) & 0xFF00FFu;
    const std::uint32_t g = (((a & 0x00FF00u) * (256 - w) + (b & 0x00FF00u) * w) >> 8) & 0x00FF00u;
    return 0xFF000000u | rb | g;
}

}  // namespace

// Works along one axis, without building the enlarged picture. For 2 source pixels on 3 target
// ones, k is 2 and enlarged_n 4; u is about 0.17, 1.5 and 2.83, which gives source pixel 0, an
// even mix of 0 and 1 (weight 128), and source pixel 1.
void SharpScaler::plan(std::vector<Tap>& taps, int source_n, int target_n) {
    taps.assign(static_cast<std::size_t>(target_n), Tap{});
    // Rounded up, so the enlarged picture is never smaller than an enlarged target; when the
    // target is smaller than the source, k stays 1.
    const int k = std::max(1, (target_n + source_n - 1) / source_n);  // the whole multiple
    const int enlarged_n = source_n * k;
    for (int x = 0; x < target_n; ++x) {
        // Where the target pixel's centre falls in the enlarged picture, in its pixels' centres.
        const double u = (x + 0.5) * enlarged_n / target_n - 0.5;
        const int i = std::clamp(static_cast<int>(std::floor(u)), 0, enlarged_n - 1);
        const double f = std::clamp(u - i, 0.0, 1.0);
        // Dividing by k turns an enlarged index into a source index; at the far edge the last
        // pixel stands in for its missing neighbour.
        Tap tap{i / k, std::min(i + 1, enlarged_n - 1) / k, static_cast<std::uint32_t>(std::lround(f * 256))};
        // Plain copies all get weight 0 and equal indices, so scale() can skip the mixing and
        // recognise repeated rows by comparing taps.
        if (tap.first == tap.second || tap.weight == 0) tap = Tap{tap.first, tap.first, 0};
        if (tap.weight >= 256) tap = Tap{tap.second, tap.second, 0};
        taps[static_cast<std::size_t>(x)] = tap;
    }
}

void SharpScaler::scale(std::span<const std::uint32_t> source, int source_w, int source_h,
                        std::uint32_t* target, int target_w, int target_h, int target_pitch) {
    if (source_w <= 0 || source_h <= 0 || target_w <= 0 || target_h <= 0) return;
    if (source.size() < static_cast<std::size_t>(source_w) * static_cast<std::size_t>(source_h)) return;
    // Each axis is planned again only when its own sizes change. The stored sizes start at 0,
    // which the check above rejects, so the first picture plans both.
    if (source_w != planned_source_w_ || target_w != planned_target_w_) plan(columns_, source_w, target_w);
    if (source_h != planned_source_h_ || target_h != planned_target_h_) plan(rows_, source_h, target_h);
    planned_source_w_ = source_w;
    planned_source_h_ = source_h;
    planned_target_w_ = target_w;
    planned_target_h_ = target_h;
    blended_row_.resize(static_cast<std::size_t>(source_w));

    const Tap* previous = nullptr;
    for (int y = 0; y < target_h; ++y) {
        std::uint32_t* out = target + static_cast<std::ptrdiff_t>(y) * target_pitch;
        const Tap& row = rows_[static_cast<std::size_t>(y)];
        // Rows inside one enlarged pixel row are all the same.
        if (previous != nullptr && previous->first == row.first && previous->second == row.second &&
            previous->weight == row.weight) {
            // The row above in the target is already finished, either drawn or itself a copy. Only
            // target_w pixels are copied, so any padding up to the pitch is left alone.
            std::memcpy(out, out - target_pitch, static_cast<std::size_t>(target_w) * sizeof(std::uint32_t));
            continue;
        }
        previous = &row;
        const std::uint32_t* in = source.data() + static_cast<std::ptrdiff_t>(row.first) * source_w;
        // Rows are mixed first, at source width, so the column pass below reads a single row
        // whether or not it lies on a seam.
        if (row.weight != 0) {
            const std::uint32_t* below = source.data() + static_cast<std::ptrdiff_t>(row.second) * source_w;
            for (int x = 0; x < source_w; ++x)
                blended_row_[static_cast<std::size_t>(x)] = mix(in[x], below[x], row.weight);
            in = blended_row_.data();
        }
        for (int x = 0; x < target_w; ++x) {
            const Tap& column = columns_[static_cast<std::size_t>(x)];
            out[x] = column.weight == 0 ? in[column.first]
                                        : mix(in[column.first], in[column.second], column.weight);
        }
    }
}

}  // namespace warptrail
