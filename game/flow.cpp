// SPDX-License-Identifier: MIT
// Start-up, the title and instruction screens, setup, "play again?", "same setup?" and the exit.
#include "game/game.h"
#include "game/numbers.h"
#include "game/texts.h"

namespace warptrail {

void Game::start_up() {
    pc_.clear_screen();
    pc_.set_text_mode();
    seed_from_clock();
    s_.high_score = texts::kFirstHighScore;
    s_.high_initials = texts::kFirstHighInitials;
    next_ = &Game::title_screen;
}

void Game::title_screen() {
    pc_.locate(1, 1);
    for (const texts::Line& line : texts::kTitle) pc_.print_text(line.text, line.line_end);
    pc_.locate(25, 1);
    pc_.print_text(texts::kTitlePrompt, false);
    s_.menu_key = wait_for_key();
    next_ = (s_.menu_key == "i" || s_.menu_key == "I") ? &Game::instructions : &Game::setup;
}

void Game::instructions() {
    pc_.clear_screen();
    for (const texts::Line& line : texts::kInstructionsHead) pc_.print_text(line.text, line.line_end);
    pc_.print_text(texts::kInstructions, true);
    pc_.locate(25, 1);
    pc_.print_text(texts::kInstructionsPrompt, false);
    wait_for_key();  // any key will do; it is not kept
    next_ = &Game::setup;
}

void Game::setup() {
    pc_.set_graphics_mode();
    pc_.set_colors(8, 0);

    // The typed skill level lives in loop_counter only until it has made the step delay.
    do {
        pc_.clear_screen();
        pc_.print_text(texts::kSkillHeading, true);
        s_.loop_counter = pc_.input_number(texts::kSkillPrompt);
    } while (s_.loop_counter > 5.0f || s_.loop_counter < 1.0f);
    watcher_.skill_chosen(s_.loop_counter);
    s_.step_delay = s_.loop_counter * 20.0f;

    // An answer that rounds to 256 or more would be refused by set_colors at the round start and end the
    // program, so it is asked again like a negative one.
    do {
        pc_.clear_screen();
        pc_.locate(1, 1);
        s_.background_color = pc_.input_number(texts::kBackgroundPrompt);
    } while (s_.background_color < 0.0f || s_.background_color >= 255.5f);

    do {
        pc_.clear_screen();
        pc_.locate(1, 1);
        s_.palette = pc_.input_number(texts::kPalettePrompt);
    } while (s_.palette < 0.0f || s_.palette > 1.0f);

    next_ = &Game::round_start;
}

void Game::play_again() {
    pc_.clear_screen();
    pc_.locate(1, 1);
    pc_.print_text(texts::kPlayAgain, false);
    for (;;) {
        s_.menu_key = pc_.read_key();
        if (s_.menu_key == "N" || s_.menu_key == "n") {
            next_ = &Game::exit_game;
            return;
        }
        if (s_.menu_key == "Y" || s_.menu_key == "y") {
            next_ = &Game::same_setup;
            return;
        }
    }
}

void Game::same_setup() {
    // Written over "play again?", which has the same length, so nothing of it is left.
    pc_.locate(1, 1);
    pc_.print_text(texts::kSameSetup, false);
    for (;;) {
        s_.menu_key = pc_.read_key();
        if (s_.menu_key == "N" || s_.menu_key == "n") {
            next_ = &Game::setup;
            return;
        }
        if (s_.menu_key == "Y" || s_.menu_key == "y") {
            next_ = &Game::round_start;
            return;
        }
    }
}

void Game::exit_game() {
    pc_.set_text_mode();
    pc_.print_text(texts::kExit, true);
    counted_delay(4000.0f);
    pc_.clear_screen();
    pc_.end_program();
}

void Game::seed_from_clock() {
    // Only the seconds count: the tens digit's character code is the low byte, the units digit's the high.
    s_.clock_text = pc_.time_of_day();
    s_.clock_text = s_.clock_text.substr(s_.clock_text.size() - 2);
    s_.clock_seed = static_cast<float>(static_cast<unsigned char>(s_.clock_text[0])) +
                    static_cast<float>(static_cast<unsigned char>(s_.clock_text[1])) * 256.0f;
    pc_.seed_random(to_int(s_.clock_seed));
}

}  // namespace warptrail
