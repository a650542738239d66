// SPDX-License-Identifier: MIT
// The status row at 80x24 over every playfield the first round can have: the clock seeds only 60 ways, one
// for each second, so these are all of them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "backends/headless/headless_host.h"
#include "backends/terminal/private/cell_picture.h"
#include "formats/script/script.h"
#include "pc/pc.h"
#include "pc/picture.h"
#include "runner/run_program.h"
#include "text/text_codec.h"

namespace warptrail {
namespace {

// Skill 3, background 0, palette 1, then the round waits for its first key.
constexpr std::string_view kSetup = "500 Space\n1000 \"3\" Enter\n1500 \"0\" Enter\n2000 \"1\" Enter\n";
constexpr std::int64_t kPlayfieldDrawnNs = 12'000'000'000;

Screen first_playfield(int second) {
    HeadlessConfig config;
    config.clock = WallClock{10, 0, second, 0};
    config.stop_at_ns = kPlayfieldDrawnNs;
    auto script = std::get<std::vector<ScriptEvent>>(parse_script(kSetup));
    HeadlessHost host(config, std::move(script));
    Screen screen;
    RunHooks hooks;
    hooks.ended = [&](const Pc& pc, const ProgramEnd&) { screen = pc.screen(); };
    run_program(host, hooks);
    return screen;
}

std::u32string row_chars(const CellPicture& picture, int row) {
    std::u32string out;
    for (int col = 0; col < picture.size.cols; ++col) out += picture.at(col, row).ch;
    return out;
}

void fill_block(Screen& screen, int x, int y, int color) {
    for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) screen.set_px(x + dx, y + dy, color);
    }
}

class FirstPlayfields : public ::testing::TestWithParam<int> {};

TEST_P(FirstPlayfields, TheStatusRowIsWholeAndHidesNothingAt80x24) {
    Screen screen = first_playfield(GetParam());
    ASSERT_EQ(screen.mode(), Mode::Graphics);
    // Whole in --text, arcs of spirals across it or not.
    EXPECT_EQ(text_rows(screen)[24].substr(30), "77 VOR");
    const CellPicture before = draw_cells(screen, CellMapping::BrailleShort);
    const std::u32string bottom = row_chars(before, 23);
    const std::size_t at = bottom.find(U"77 VOR");
    ASSERT_NE(at, std::u32string::npos);
    const int first = static_cast<int>(at);
    for (int k = 0; k < 6; ++k) {
        // Over nothing but the frames the text is the text's colours.
        if (before.at(first + k, 23).bg == adapter_color(screen, 0)) {
            EXPECT_EQ(before.at(first + k, 23).fg, adapter_color(screen, 3)) << k;
        }
    }

    // A trail along y 184 and a target at y 186 under the day's best: still there, in the letters' colours.
    const int left_px = first * 4;  // four pixels across a braille cell
    for (int x = left_px; x < left_px + 8; x += 2) fill_block(screen, x, 184, 3);
    fill_block(screen, left_px + 16, 186, 1);
    const CellPicture after = draw_cells(screen, CellMapping::BrailleShort);
    EXPECT_EQ(row_chars(after, 23).substr(at, 6), U"77 VOR") << "the text stays whole";
    for (const int k : {0, 1}) {
        EXPECT_EQ(after.at(first + k, 23).bg, adapter_color(screen, 3)) << "trail under " << k;
        EXPECT_EQ(after.at(first + k, 23).fg, adapter_color(screen, 0)) << "trail under " << k;
    }
    EXPECT_EQ(after.at(first + 4, 23).bg, adapter_color(screen, 1)) << "the target under the O";
    EXPECT_EQ(after.at(first + 4, 23).fg, adapter_color(screen, 3));
}

INSTANTIATE_TEST_SUITE_P(EverySecond, FirstPlayfields, ::testing::Range(0, 60));

TEST(StatusRow, ACharacterAnArcCrossesStillReads) {
    Screen screen;
    screen.set_graphics_mode();
    screen.locate(25, 31);
    for (const char c : std::string_view("VOR")) screen.put_char(static_cast<std::uint8_t>(c));
    // An arc over the R: over some of its ink and some of its paper.
    for (int y = 192; y < 200; ++y) screen.set_px(8 * 32 + (y - 192), y, 2);
    EXPECT_EQ(text_rows(screen)[24].substr(30), "VOR");
    const CellPicture cells = draw_cells(screen, CellMapping::BrailleShort);
    EXPECT_NE(row_chars(cells, 23).find(U"VOR"), std::u32string::npos);
    // Above the status row an arc across a letter makes it pixels again: that is the playfield.
    screen.locate(5, 31);
    for (const char c : std::string_view("VOR")) screen.put_char(static_cast<std::uint8_t>(c));
    screen.set_px(8 * 32 + 1, 8 * 4 + 1, 2);
    EXPECT_EQ(text_rows(screen)[4].substr(30), "VO");
}

TEST(StatusRow, InitialsBeyondAsciiShowInTheTerminalAndInText) {
    Screen screen;
    screen.set_graphics_mode();
    screen.locate(25, 30);
    for (const std::uint8_t c :
         {std::uint8_t{'9'}, std::uint8_t{' '}, std::uint8_t{130}, std::uint8_t{219}, std::uint8_t{1}}) {
        screen.put_char(c);
    }
    EXPECT_EQ(text_rows(screen)[24].substr(29), "9 \u00E9\u2588\u263A");
    for (const CellMapping mapping :
         {CellMapping::HalfBlock, CellMapping::Braille, CellMapping::BrailleShort}) {
        const CellPicture cells = draw_cells(screen, mapping);
        std::u32string all;
        for (int row = 0; row < cells.size.rows; ++row) all += row_chars(cells, row);
        EXPECT_NE(all.find(U"9 \u00E9\u2588\u263A"), std::u32string::npos) << mapping_name(mapping);
    }
}

}  // namespace
}  // namespace warptrail
