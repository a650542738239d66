// SPDX-License-Identifier: MIT
// The whole game in the window backend, played by someone who reads the screen and presses keys when the game
// waits for one: the keys travel as SDL events, and at every wait the picture in the window is the screen.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "backends/window/private/sdl_host.h"
#include "pc/host_relay.h"
#include "pc/picture.h"
#include "pc/screen.h"
#include "runner/run_program.h"
#include "sdl/sdl_test_support.h"

namespace warptrail {
namespace {

using testing_sdl::first_difference;
using testing_sdl::press;
using testing_sdl::scaled;

void type_line(const std::string& text) {
    for (const char c : text) {
        const char typed[2] = {c, '\0'};
        if (c >= '0' && c <= '9') {
            const auto scancode =
                c == '0' ? SDL_SCANCODE_0 : static_cast<SDL_Scancode>(SDL_SCANCODE_1 + (c - '1'));
            press(scancode, c, KMOD_NONE, typed);
        } else {
            press(static_cast<SDL_Scancode>(SDL_SCANCODE_A + (c - 'a')), c, KMOD_NONE, typed);
        }
    }
    press(SDL_SCANCODE_RETURN, SDLK_RETURN);
}

bool shows(const Screen& screen, std::string_view text) {
    for (const std::string& row : text_rows(screen))
        if (row.find(text) != std::string::npos) return true;
    return false;
}

// The window backend with a player in front of it.
class Player final : public HostRelay {
  public:
    explicit Player(RealtimeHost& window) : HostRelay(window), window_(window) {}

    void connect(InputSink& input, const Screen& screen) override {
        screen_ = &screen;
        HostRelay::connect(input, screen);
    }
    void wait_for_input() override {
        // Look at the window first: what is shown must be the screen the game has drawn. The window shows it
        // once a picture falls due (the game's clock may be catching up with it first: waits whose moments
        // have passed return at once), so the player looks until it does; a machine busy with other work may
        // hold that up for long, so only a picture that never comes is a difference.
        // Square pixels at scale 2: 640x400, from 320x200 in graphics mode and 640x200 in text mode.
        const Image picture = render(*screen_);
        const Image expected = scaled(picture, 640 / picture.width, 400 / picture.height);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::string difference = first_difference(window_backend(window_).last_presented_frame(), expected);
        while (!difference.empty() && std::chrono::steady_clock::now() < give_up) {
            window_.wait_until(window_.now_ns() + 5'000'000);
            difference = first_difference(window_backend(window_).last_presented_frame(), expected);
        }
        if (!difference.empty()) differences.push_back(difference);
        answer();
        HostRelay::wait_for_input();
    }

    std::vector<std::string> differences;  // pictures that were not the screen
    std::vector<std::string> seen;         // what the player answered, in order

  private:
    void answer() {
        const Screen& s = *screen_;
        if (++answers_ > 40) {  // lost: end the run the way a player would, by closing the window
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
            seen.push_back("closed");
        } else if (shows(s, "hit any key")) {
            press(SDL_SCANCODE_X, SDLK_x, KMOD_NONE, "x");
            seen.push_back("title");
        } else if (shows(s, "1 is hardest")) {
            type_line("1");
            seen.push_back("skill");
        } else if (shows(s, "BACKground")) {
            type_line("1");
            seen.push_back("background");
        } else if (shows(s, "pallette")) {
            type_line("0");
            seen.push_back("palette");
        } else if (shows(s, "initials")) {
            type_line("ab");
            seen.push_back("initials");
        } else if (shows(s, "play again?")) {
            press(SDL_SCANCODE_N, SDLK_n, KMOD_NONE, "n");
            seen.push_back("play again");
        } else if (s.mode() == Mode::Graphics) {
            press(SDL_SCANCODE_UP, SDLK_UP);  // the round waits for its first direction
            seen.push_back("first key");
        }
    }

    RealtimeHost& window_;
    const Screen* screen_ = nullptr;
    int answers_ = 0;
};

TEST(SdlGame, ARoundPlayedWithKeyEventsShowsEveryScreenAndEndsNormally) {
    SdlConfig config;
    RealtimeConfig realtime;
    realtime.mute = true;
    config.square_pixels = true;
    config.scale = 2;
    config.keep_presented_frames = true;
    realtime.count_ns = 50'000;  // a fast game: the steps and the pauses are counts
    std::string error;
    auto window = SdlBackend::open(realtime, config, error);
    ASSERT_NE(window, nullptr) << error;
    Player player(*window);

    ProgramEnd end{EndReason::Fatal, "did not end"};
    RunHooks hooks;
    hooks.ended = [&](const Pc&, const ProgramEnd& e) { end = e; };
    EXPECT_EQ(run_program(player, hooks), 0);
    EXPECT_EQ(end.reason, EndReason::Normal) << end.message;
    ASSERT_GE(player.seen.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(player.seen.begin(), player.seen.begin() + 5),
              (std::vector<std::string>{"title", "skill", "background", "palette", "first key"}));
    EXPECT_EQ(player.seen.back(), "play again") << testing::PrintToString(player.seen);
    EXPECT_EQ(player.differences, std::vector<std::string>{});
}

}  // namespace
}  // namespace warptrail
