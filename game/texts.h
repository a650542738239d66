// SPDX-License-Identifier: MIT
// Every text the game shows, as data. The screens print them as they stand: spelling, spacing and lengths
// are part of the layout (the 80-character credits line fills its row; the long instruction wraps by itself).
#pragma once

#include <array>
#include <string_view>

namespace warptrail::texts {

// One print_text call: the text and whether a line end follows it.
struct Line final {
    std::string_view text;
    bool line_end = true;
};

// Title screen, rows 1 to 13 from (1, 1). Row 7 fills all 80 columns, so the cursor is already on row 8
// without a line end.
inline constexpr std::array<Line, 13> kTitle{{
    {"dis here game writ by vor fenk, yup.", true},
    {"", true},
    {"if you can think of a neato name for this game, please tell me, because i cant.", true},
    {"", true},
    {"", true},
    {"", true},
    {"if you like this game, or even if you dont, send any spare cash you may have to:", false},
    {"", true},
    {"", true},
    {"vor fenk", true},
    {"1 nowhere lane", true},
    {"imaginary falls, xx", true},
    {"00000", true},
}};
inline constexpr std::string_view kTitlePrompt = "hit any key, or hit `i' for instructions...";

// Instructions: rows 1 to 3, then the long text from row 4, wrapping at column 80 onto rows 5 and 6.
inline constexpr std::array<Line, 3> kInstructionsHead{{
    {"real simple stuff:", true},
    {"", true},
    {"", true},
}};
inline constexpr std::string_view kInstructions =
    "the green arrow points to you; use the cursor keys to start moving, then use the"
    "cursor keys to turn (diagnals included).  hit any other key to jump to another  "
    "place (hyperspace style).";
inline constexpr std::string_view kInstructionsPrompt = "hit any key...";

// Setup questions.
inline constexpr std::string_view kSkillHeading = "enter skill level (1-5)";
inline constexpr std::string_view kSkillPrompt = "1 is hardest, 5 is easiest:";
inline constexpr std::string_view kBackgroundPrompt = "enter BACKground color:";
inline constexpr std::string_view kPalettePrompt = "enter pallette-(0 OR 1):";

// After a round. Both questions are 11 characters, so the second exactly covers the first.
inline constexpr std::string_view kPlayAgain = "play again?";
inline constexpr std::string_view kSameSetup = "same setup?";
inline constexpr std::string_view kExit = "coming soon:  two player version...";

// Crash and high score. The congratulation fills a whole 40-column row.
inline constexpr std::string_view kGameOver = "GAME OVER";
inline constexpr std::string_view kYourScore = "yer score be:";
inline constexpr std::string_view kBeatHighScore = "not bad -- you beat todays high score...";
inline constexpr std::string_view kInitialsPrompt = "enter yer initials:";

// Start-up values of the day's best.
inline constexpr float kFirstHighScore = 77.0f;
inline constexpr std::string_view kFirstHighInitials = "VOR";

// The one melody command: tones play on in the background from the first round on.
inline constexpr std::string_view kBackgroundMusic = "MB";

}  // namespace warptrail::texts
