// SPDX-License-Identifier: MIT
// Sharp scaling on the CPU, for renderers that draw on the CPU anyway: the same picture as enlarging by whole
// multiples with hard edges and then smoothly down to the size shown, in one pass.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace warptrail {

class SharpScaler final {
  public:
    // Scales a source_w x source_h picture (0xAARRGGBB) to target_w x target_h; rows of the target are
    // target_pitch pixels apart.
    void scale(std::span<const std::uint32_t> source, int source_w, int source_h, std::uint32_t* target,
               int target_w, int target_h, int target_pitch);

  private:
    // For each target column (or row): the two source pixels it lies between and how much of the second
    // it takes, in 256ths. Most take none: only the seams between enlarged pixels are blended.
    struct Tap {
        int first = 0;
        int second = 0;
        std::uint32_t weight = 0;
    };
    static void plan(std::vector<Tap>& taps, int source_n, int target_n);

    std::vector<Tap> columns_;
    std::vector<Tap> rows_;
    std::vector<std::uint32_t> blended_row_;
    int planned_source_w_ = 0, planned_source_h_ = 0, planned_target_w_ = 0, planned_target_h_ = 0;
};

}  // namespace warptrail
