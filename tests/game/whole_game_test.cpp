// SPDX-License-Identifier: MIT
// A whole game played by the program itself from a script, headless, from the title to the exit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program.h"
#include "tests/support/scratch_dir.h"

namespace warptrail {
namespace {

std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(WholeGame, ScriptedGameEndsAtTheExit) {
    const ScratchDir dir("whole_game_test");
    const std::string script = dir.file("script.txt");
    const std::string trace = dir.file("trace.txt");
    const std::string text = dir.file("text.txt");
    {
        // Straight up until something stops the square. Whether or not the score beats 77, "ABC" Enter is
        // either the initials or keys that "play again?" drops; then "n" ends the program.
        std::ofstream out(script);
        out << "# title, setup: skill 1, background 0, palette 1\n"
               "10 \"a\"\n"
               "+10 \"1\" Enter\n"
               "+10 \"0\" Enter\n"
               "+10 \"1\" Enter\n"
               "+10 Up\n"
               "100000 \"ABC\" Enter\n"
               "+10 \"n\"\n";
    }
    const std::string command = std::string(program_path()) + " --headless --script " + script +
                                " --count-us 1 --clock 12:00:07.00 --trace " + trace + " --text " + text;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const std::vector<std::string> lines = read_lines(trace);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(" end normal"), std::string::npos) << lines.back();
    bool took_up = false;
    bool took_n = false;
    for (const std::string& line : lines) {
        took_up = took_up || line.find(" key Up") != std::string::npos;
        took_n = took_n || line.find(" key \"n\"") != std::string::npos;
    }
    EXPECT_TRUE(took_up);
    EXPECT_TRUE(took_n);
    // The exit leaves the text screen cleared.
    const std::vector<std::string> rows = read_lines(text);
    ASSERT_EQ(rows.size(), 25u);
    for (const std::string& row : rows) EXPECT_EQ(row, "");
}

}  // namespace
}  // namespace warptrail
