// SPDX-License-Identifier: MIT
// Everything the game knows, in one record. Every number is a single-precision real; coordinates, scores and
// counts hold whole numbers and are rounded where they reach the platform.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace warptrail {

struct GameState final {
    // ---- Shared by the screens, the round and the crash ----
    float high_score = 0.0f;        // best score of this run: 77 from start-up
    std::string high_initials;      // its holder: "VOR" from start-up, at most 3 characters after an entry
    std::string menu_key;           // last key read at the title, "play again?" or "same setup?"
    float loop_counter = 0.0f;      // counter of every counted loop; first holds the typed skill level
    float step_delay = 0.0f;        // counts of the wait after every step: skill x 20, 0.5 less per target
    float background_color = 0.0f;  // as typed at setup
    float palette = 0.0f;           // as typed at setup
    float pause_pitch = 0.0f;       // the inaudible pause tone: 30000 from the first round start on
    float probe_color = 0.0f;       // colour at a spiral centre or at a target candidate's top-left pixel
    float probe_color2 = 0.0f;      // colour at a target candidate's bottom-right pixel
    float player_x = 0.0f;          // top-left pixel of the player's square; even during a round
    float player_y = 0.0f;
    float lookahead_color = 0.0f;                   // colour of the pixel a step is about to enter
    float score = 0.0f;                             // this round's score
    std::array<std::uint8_t, 404> square_sprite{};  // the square's image, captured once a round
    std::string key_text;                           // key last read during a round, cut to its last character
    float key_code = 0.0f;                          // character code of key_text
    float target_x = 0.0f;                          // top-left pixel of the target's cell; even
    float target_y = 0.0f;

    // ---- Working values of single routines; nothing carries from one use to the next ----
    // Seeding from the clock.
    std::string clock_text;
    float clock_seed = 0.0f;
    // The spirals of a round start.
    float spiral_count = 0.0f;
    float spiral_x = 0.0f;
    float spiral_y = 0.0f;
    float spiral_pitch = 0.0f;
    float arc_turn = 0.0f;
    float arc_radius = 0.0f;
    float arc_start = 0.0f;
    float arc_end = 0.0f;
    // The hyperspace jump.
    float sweep_pass = 0.0f;
    // The crash.
    float spark1_x = 0.0f;
    float spark1_y = 0.0f;
    float spark2_x = 0.0f;
    float spark2_y = 0.0f;
    float spark3_x = 0.0f;
    float spark3_y = 0.0f;
    float spark4_x = 0.0f;
    float spark4_y = 0.0f;
    float spark_pitch_span = 0.0f;
    float game_over_repeat = 0.0f;
};

}  // namespace warptrail
