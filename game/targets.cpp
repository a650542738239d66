// SPDX-License-Identifier: MIT
// The target routine: a new target on a free cell, and the bonus for the one just reached.
#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "game/game.h"
#include "game/numbers.h"
#include "game/playfield.h"

namespace warptrail {

namespace {

// Far more random candidates than any real playfield needs; only a playfield with hardly a free cell left
// gets to the scan.
constexpr int kRandomCandidates = 10000;

// The bonus flash: bright white behind palette 0, whatever palette the player chose.
constexpr int kFlashBackground = 15;
constexpr int kFlashPalette = 0;

}  // namespace

void Game::place_target() {
    const bool found = draw_free_cell() || scan_free_cell();

    // The bonus is paid even when no cell is left for a new target.
    s_.step_delay -= 0.5f;
    if (s_.step_delay < 0.0f) s_.step_delay = 0.0f;
    s_.score += 100.0f;  // shown by the next step

    // The flash lasts ten counts, then the player's own colours come back.
    pc_.set_colors(kFlashBackground, kFlashPalette);
    counted_delay(10.0f);
    pc_.set_colors(to_int(s_.background_color), to_int(s_.palette));

    for (s_.loop_counter = 100.0f; s_.loop_counter <= 500.0f; s_.loop_counter += 50.0f) {
        pc_.play_tone(to_int(s_.loop_counter), 0.1f);
    }
    pc_.play_tone(to_int(s_.pause_pitch), 0.1f);

    if (found) {
        pc_.fill_box(to_int(s_.target_x), to_int(s_.target_y), to_int(s_.target_x + 1.0f),
                     to_int(s_.target_y + 1.0f), color_of(Ink::Target));
    }
    // The box left the reference point on the target; the caller's next relative put is measured from the
    // square. This also paints the square's corner.
    pc_.set_pixel(to_int(s_.player_x), to_int(s_.player_y), kDefaultColor);
}

bool Game::draw_free_cell() {
    // Both probes must be background: a target, a spiral, the frame, a wall, the trail or the square on the
    // candidate's top-left or bottom-right pixel refuses it. The other two pixels are not looked at.
    for (int tries = 0; tries < kRandomCandidates; ++tries) {
        s_.target_x = 5.0f + whole_part(pc_.random_unit() * 310.0f);
        s_.target_y = 5.0f + whole_part(pc_.random_unit() * 180.0f);
        if (is_odd(s_.target_x) || is_odd(s_.target_y)) continue;
        s_.probe_color = static_cast<float>(pc_.read_pixel(to_int(s_.target_x), to_int(s_.target_y)));
        s_.probe_color2 =
            static_cast<float>(pc_.read_pixel(to_int(s_.target_x + 1.0f), to_int(s_.target_y + 1.0f)));
        if (!is_taken(s_.probe_color) && !is_taken(s_.probe_color2)) return true;
    }
    return false;
}

bool Game::scan_free_cell() {
    // Same candidates and the same test as the random draws, then one draw picks among the free ones, so a
    // run stays repeatable.
    std::vector<std::pair<float, float>> free_cells;
    for (float y = 6.0f; y <= 184.0f; y += 2.0f) {
        for (float x = 6.0f; x <= 314.0f; x += 2.0f) {
            const auto top_left = static_cast<float>(pc_.read_pixel(to_int(x), to_int(y)));
            const auto bottom_right = static_cast<float>(pc_.read_pixel(to_int(x + 1.0f), to_int(y + 1.0f)));
            if (!is_taken(top_left) && !is_taken(bottom_right)) free_cells.emplace_back(x, y);
        }
    }
    if (free_cells.empty()) return false;
    const auto pick =
        std::min(static_cast<std::size_t>(pc_.random_unit() * static_cast<float>(free_cells.size())),
                 free_cells.size() - 1);
    s_.target_x = free_cells[pick].first;
    s_.target_y = free_cells[pick].second;
    s_.probe_color = 0.0f;
    s_.probe_color2 = 0.0f;
    return true;
}

}  // namespace warptrail
