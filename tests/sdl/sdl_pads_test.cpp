// SPDX-License-Identifier: MIT
// Game pads through SDL's game controller API, driven by SDL's virtual joystick: plugged in and out while
// the program runs, steering with the D-pad and the stick, answering with the buttons.
#include "backends/window/private/sdl_pads.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "backends/window/private/sdl_host.h"
#include "pc/pc.h"

namespace warptrail {

// Keys print as (character, scan code) in failure messages.
void PrintTo(const Key& key, std::ostream* out) {
    *out << "(" << int{key.ch} << ", " << int{key.scan} << ")";
}

namespace {

constexpr Key kUp{0, 72}, kDown{0, 80}, kLeft{0, 75}, kRight{0, 77};
constexpr Key kHome{0, 71}, kPgUp{0, 73}, kEnd{0, 79}, kPgDn{0, 81};
constexpr Key kY{'Y', 21}, kN{'N', 49}, kEnter{13, 28}, kEsc{27, 1};

// A virtual pad laid out as SDL's game controller: button and axis numbers are SDL's own.
class VirtualPad final {
  public:
    VirtualPad() {
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                    SDL_CONTROLLER_BUTTON_MAX, 0);
        if (index >= 0) joystick_ = SDL_JoystickOpen(index);
    }
    ~VirtualPad() { unplug(); }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    bool plugged() const { return joystick_ != nullptr; }
    void set(SDL_GameControllerButton button, bool down) {
        SDL_JoystickSetVirtualButton(joystick_, button, down ? 1 : 0);
    }
    void stick(Sint16 x, Sint16 y) {
        SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_LEFTX, x);
        SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_LEFTY, y);
    }
    void unplug() {
        if (joystick_ == nullptr) return;
        // Device numbers move up as other pads go, so find this one's by its instance.
        const SDL_JoystickID id = SDL_JoystickInstanceID(joystick_);
        SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
        }
    }

  private:
    SDL_Joystick* joystick_ = nullptr;
};

class Pads : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        pump();
    }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER); }

    // Takes what the pads did since the last call.
    std::vector<Key> pump() {
        SDL_JoystickUpdate();
        SDL_Event event;
        std::vector<Key> pressed;
        while (SDL_PollEvent(&event) != 0) {
            if (const auto keys = pads_.handle(event))
                pressed.insert(pressed.end(), keys->begin(), keys->end());
        }
        return pressed;
    }

    SdlPads pads_;
};

struct Step {
    const char* what;
    void (*act)(VirtualPad& pad);
    std::vector<Key> keys;
};

TEST_F(Pads, APadPluggedInSteersInEightDirectionsAndAnswersWithItsButtons) {
    VirtualPad pad;
    ASSERT_TRUE(pad.plugged()) << SDL_GetError();
    pump();
    ASSERT_EQ(pads_.open_pads(), 1u);

    using B = SDL_GameControllerButton;
    const Step steps[] = {
        {"D-pad up", [](VirtualPad& p) { p.set(B::SDL_CONTROLLER_BUTTON_DPAD_UP, true); }, {kUp}},
        {"held: no repeat", [](VirtualPad&) {}, {}},
        {"and right: a diagonal",
         [](VirtualPad& p) { p.set(B::SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true); },
         {kPgUp}},
        {"both let go",
         [](VirtualPad& p) {
             p.set(B::SDL_CONTROLLER_BUTTON_DPAD_UP, false);
             p.set(B::SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
         },
         {}},
        {"D-pad down and left",
         [](VirtualPad& p) {
             p.set(B::SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
             p.set(B::SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
         },
         {kEnd}},
        {"let go",
         [](VirtualPad& p) {
             p.set(B::SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
             p.set(B::SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
         },
         {}},
        {"stick a little: inside the dead zone", [](VirtualPad& p) { p.stick(9000, -9000); }, {}},
        {"stick full left", [](VirtualPad& p) { p.stick(-32768, 0); }, {kLeft}},
        {"stick up-left", [](VirtualPad& p) { p.stick(-23170, -23170); }, {kHome}},
        {"stick down", [](VirtualPad& p) { p.stick(0, 32767); }, {kDown}},
        {"stick down-right", [](VirtualPad& p) { p.stick(23170, 23170); }, {kPgDn}},
        {"stick right", [](VirtualPad& p) { p.stick(32767, 2000); }, {kRight}},
        {"stick back to the middle", [](VirtualPad& p) { p.stick(0, 0); }, {}},
        {"A", [](VirtualPad& p) { p.set(B::SDL_CONTROLLER_BUTTON_A, true); }, {kY}},
        {"A let go, B",
         [](VirtualPad& p) {
             p.set(B::SDL_CONTROLLER_BUTTON_A, false);
             p.set(B::SDL_CONTROLLER_BUTTON_B, true);
         },
         {kN}},
        {"Start", [](VirtualPad& p) { p.set(B::SDL_CONTROLLER_BUTTON_START, true); }, {kEnter}},
        {"Back", [](VirtualPad& p) { p.set(B::SDL_CONTROLLER_BUTTON_BACK, true); }, {kEsc}},
        {"a button without a key", [](VirtualPad& p) { p.set(B::SDL_CONTROLLER_BUTTON_X, true); }, {}},
    };
    for (const Step& step : steps) {
        step.act(pad);
        EXPECT_EQ(pump(), step.keys) << step.what;
    }
}

TEST_F(Pads, APadPulledOutIsClosedAndOnePluggedInAgainWorksFromNothingHeld) {
    {
        VirtualPad pad;
        ASSERT_TRUE(pad.plugged()) << SDL_GetError();
        pump();
        pad.set(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
        EXPECT_EQ(pump(), std::vector<Key>{kUp});
        pad.unplug();
        pump();
        EXPECT_EQ(pads_.open_pads(), 0u);
    }
    VirtualPad again;
    ASSERT_TRUE(again.plugged()) << SDL_GetError();
    pump();
    EXPECT_EQ(pads_.open_pads(), 1u);
    again.set(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    EXPECT_EQ(pump(), std::vector<Key>{kUp});
    // Two pads at once: each steers on its own.
    VirtualPad second;
    pump();
    EXPECT_EQ(pads_.open_pads(), 2u);
    second.set(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(pump(), std::vector<Key>{kY});
}

// The whole way in the window: a pad plugged in while the program runs reaches the PC's keyboard.
TEST(PadsInTheWindow, ReachThePcAsKeys) {
    // SDL passes pad events only to a window with the focus; the dummy display gives none.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SdlConfig config;
    RealtimeConfig realtime;
    realtime.mute = true;
    config.scale = 1;
    std::string error;
    const std::unique_ptr<RealtimeHost> host = SdlBackend::open(realtime, config, error);
    ASSERT_NE(host, nullptr) << error;
    Pc pc(*host);
    VirtualPad pad;
    ASSERT_TRUE(pad.plugged()) << SDL_GetError();
    for (int i = 0; i < 5; ++i) pc.read_key();  // the pad is opened at a look at the events
    pad.set(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    std::string key;
    for (int i = 0; i < 50 && key.empty(); ++i) key = pc.read_key();
    EXPECT_EQ(key, std::string("\0\x48", 2));
    pad.set(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
    pad.set(SDL_CONTROLLER_BUTTON_A, true);
    key.clear();
    for (int i = 0; i < 50 && key.empty(); ++i) key = pc.read_key();
    EXPECT_EQ(key, "Y");
    pad.unplug();
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, nullptr);
}

}  // namespace
}  // namespace warptrail
