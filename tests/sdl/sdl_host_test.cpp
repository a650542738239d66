// SPDX-License-Identifier: MIT
// The window backend driven through the PC model, with SDL's dummy video and audio drivers: key presses
// pushed as SDL events, pictures read back from the renderer.
#include "backends/window/private/sdl_host.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

#include "pc/host_relay.h"
#include "pc/pc.h"
#include "pc/picture.h"
#include "pc/speaker.h"
#include "sdl/sdl_test_support.h"
#include "tests/support/scratch_dir.h"

namespace warptrail {
namespace {

using namespace std::chrono_literals;
using testing_sdl::first_difference;
using testing_sdl::press;
using testing_sdl::scaled;
using testing_sdl::type_letter;

SdlConfig test_config() {
    SdlConfig config;
    config.square_pixels = true;
    config.scale = 2;
    config.keep_presented_frames = true;
    return config;
}

RealtimeConfig muted(bool mute = true) {
    RealtimeConfig realtime;
    realtime.mute = mute;
    return realtime;
}

std::unique_ptr<RealtimeHost> open_host(const SdlConfig& config = test_config(), bool mute = true) {
    std::string error;
    auto host = SdlBackend::open(muted(mute), config, error);
    EXPECT_NE(host, nullptr) << error;
    return host;
}

// Passes everything on, and keeps the tones and the keys the PC model reports.
class Recording final : public HostRelay {
  public:
    using HostRelay::HostRelay;
    // Notes the span and then forwards the call; without the forwarding the host behind the relay
    // would not hear of the tone.
    void tone_scheduled(std::int64_t start_ns, std::int64_t end_ns, int freq_hz, std::uint16_t divisor,
                        int fast_ticks) override {
        tones.push_back({start_ns, end_ns});
        HostRelay::tone_scheduled(start_ns, end_ns, freq_hz, divisor, fast_ticks);
    }
    void key_taken(Key key, std::int64_t at_ns) override {
        keys.push_back(key);
        HostRelay::key_taken(key, at_ns);
    }

    // Times are nanoseconds as the PC model reports them, on the clock that now_ns reads.
    struct Span {
        std::int64_t start_ns = 0;
        std::int64_t end_ns = 0;
    };
    // Kept in the order of scheduling, which the pace test needs to compare neighbours.
    std::vector<Span> tones;
    // Holds character and scan code together, whereas read_key returns a character key without its
    // scan code.
    std::vector<Key> keys;
};

// Polls read_key as the game does until a key comes (or a generous number of empty polls).
std::string next_key(Pc& pc) {
    // The limit turns a lost key into a failed comparison instead of a hanging test.
    for (int i = 0; i < 2000; ++i) {
        std::string key = pc.read_key();
        if (!key.empty()) return key;
    }
    // Longer than the one or two bytes of a real key, so it cannot match an expected one.
    return "(none)";
}

// The string an extended key arrives as: a zero byte, then the scan code. The count constructor is
// needed because a "\0" literal would be taken as an empty C string.
std::string ext(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }

// The name goes to gtest unchanged as the test name, so it must consist of letters and digits.
struct FrameCase {
    const char* name;
    bool square_pixels;
    int scale;
    bool graphics;
    int expect_sx, expect_sy;  // the window shows the screen at these whole multiples
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class SdlRound : public testing::TestWithParam<FrameCase> {};

TEST_P(SdlRound, KeysReachThePcAndThePresentedPictureIsTheScreen) {
    const FrameCase& c = GetParam();
    SdlConfig config = test_config();
    config.square_pixels = c.square_pixels;
    config.scale = c.scale;
    auto host = open_host(config);
    ASSERT_NE(host, nullptr);
    Pc pc(*host);

    if (c.graphics) {
        pc.set_graphics_mode();
        pc.set_colors(1, 0);
        pc.fill_box(10, 10, 100, 60, 1);
        pc.draw_line(0, 199, 319, 0, 2);
        pc.draw_arc(200, 100, 40, 3, std::nullopt, std::nullopt, std::nullopt);
    }
    // A line typed as a player types it: a letter, a capital, a correction, a letter, Enter.
    type_letter('a');
    type_letter('b', true);
    press(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
    type_letter('c');
    press(SDL_SCANCODE_RETURN, SDLK_RETURN);
    EXPECT_EQ(pc.input_text("Name"), "ac");

    // Steering while the game polls: a cursor key, the keypad without Num Lock, a function key.
    press(SDL_SCANCODE_UP, SDLK_UP);
    press(SDL_SCANCODE_KP_4, SDLK_KP_4);
    press(SDL_SCANCODE_F1, SDLK_F1);
    EXPECT_EQ(next_key(pc), ext(72));
    EXPECT_EQ(next_key(pc), ext(75));
    EXPECT_EQ(next_key(pc), ext(59));

    host->wait_until(host->now_ns() + 100'000'000);  // time for the picture to be shown
    const Image want = scaled(render(pc.screen()), c.expect_sx, c.expect_sy);
    EXPECT_EQ(first_difference(window_backend(*host).last_presented_frame(), want), "");
}

// Graphics is 320x200: at 2 by 2 it fills 640x400, and at 5 by 6 it fills 1600x1200, the 4:3 shape
// of a monitor. Text is 640x200, so 1 by 2 gives 640x400 as well.
INSTANTIATE_TEST_SUITE_P(Pictures, SdlRound,
                         testing::Values(FrameCase{"GraphicsSquarePixels", true, 2, true, 2, 2},
                                         FrameCase{"GraphicsMonitorShape", false, 5, true, 5, 6},
                                         FrameCase{"TextSquarePixels", true, 2, false, 1, 2}),
                         [](const testing::TestParamInfo<FrameCase>& case_info) {
                             return std::string(case_info.param.name);
                         });

// Press and text are separate events, and the host has to pair them. The x after Alt+X must vanish
// because that press already gave a key, and e acute must take scan code 18 from the E key, not
// the code of the dead key before it.
TEST(SdlKeys, TextComesWithTheScanCodeOfItsKeyAndNotAfterAKeyThePcTookItself) {
    auto host = open_host();
    ASSERT_NE(host, nullptr);
    // Sits between the host and the PC model, and is declared before pc so that it outlives it.
    Recording recording(*host);
    Pc pc(recording);

    type_letter('a');
    press(SDL_SCANCODE_X, SDLK_x, KMOD_LALT, "x");  // Alt+X; the system may still type x
    press(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT);
    press(SDL_SCANCODE_B, SDLK_b, KMOD_LSHIFT, "B");
    press(SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE);            // a dead key: no text of its own
    press(SDL_SCANCODE_E, SDLK_e, KMOD_NONE, "\xC3\xA9");  // e acute
    press(SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL);
    // Five reads for five wanted keys. A stray x would take the third place and push Ctrl+C out,
    // so the comparison below would catch it.
    for (int i = 0; i < 5; ++i) next_key(pc);

    const std::vector<Key> want = {{'a', 30}, {0, 45}, {'B', 48}, {130, 18}, {3, 46}};
    EXPECT_EQ(recording.keys, want);
}

TEST(SdlKeys, CtrlPauseIsBreak) {
    auto host = open_host();
    ASSERT_NE(host, nullptr);
    Pc pc(*host);
    press(SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_LCTRL);
    // Break reads as character 3, the same one that Ctrl+C gives.
    EXPECT_EQ(next_key(pc), "\x03");
}

TEST(SdlKeys, PauseHoldsTheClockUntilTheNextKeyWhichTheGameNeverSees) {
    auto host = open_host();
    ASSERT_NE(host, nullptr);
    Pc pc(*host);
    press(SDL_SCANCODE_PAUSE, SDLK_PAUSE);
    // wait_for_input blocks this thread during the pause, so the key that ends it has to come from
    // another one.
    std::thread player([] {
        std::this_thread::sleep_for(300ms);
        type_letter('x');
    });
    const auto wall_start = std::chrono::steady_clock::now();
    const std::int64_t clock_start = host->now_ns();
    host->wait_for_input();  // takes the Pause, which holds everything until x
    // If the wait took 300 ms of real time, the check below allows this clock to have moved by
    // less than 50 ms.
    const std::int64_t clock_ns = host->now_ns() - clock_start;
    const auto wall_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - wall_start)
            .count();
    // Destroying a thread that is still joinable would end the whole process.
    player.join();

    EXPECT_GE(wall_ns, 300'000'000);
    // The paused time is not on the game's clock, so nothing rushes to catch up afterwards.
    EXPECT_LT(clock_ns, wall_ns - 250'000'000);
    // Two reads, because both the Pause and the x must be missing.
    EXPECT_EQ(pc.read_key(), "");
    EXPECT_EQ(pc.read_key(), "");
}

TEST(SdlKeys, PrintScreenAndAltEnterBelongToTheMachineNotTheGame) {
    namespace fs = std::filesystem;
    const ScratchDir folder("printscreen");
    const char* before = std::getenv("XDG_PICTURES_DIR");
    const std::string saved = before != nullptr ? before : "";
    ::setenv("XDG_PICTURES_DIR", folder.path().c_str(), 1);

    auto host = open_host();
    ASSERT_NE(host, nullptr);
    Pc pc(*host);
    press(SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN);
    press(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT);
    host->wait_for_input();
    EXPECT_EQ(pc.read_key(), "");
    EXPECT_EQ(pc.read_key(), "");
    EXPECT_NE(SDL_GetWindowFlags(window_backend(*host).window()) & SDL_WINDOW_FULLSCREEN, 0u);
    press(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT);
    host->wait_for_input();
    EXPECT_EQ(SDL_GetWindowFlags(window_backend(*host).window()) & SDL_WINDOW_FULLSCREEN, 0u);

    std::vector<fs::path> pictures;
    for (const auto& entry : fs::directory_iterator(folder)) pictures.push_back(entry.path());
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].extension(), ".png");
    EXPECT_GT(fs::file_size(pictures[0]), 0u);

    before != nullptr ? ::setenv("XDG_PICTURES_DIR", saved.c_str(), 1) : ::unsetenv("XDG_PICTURES_DIR");
}

struct CloseCase {
    const char* name;
    SDL_Event event;
};

TEST(SdlWindow, ClosingTheWindowEndsTheRunAsAQuit) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    // A fresh host and Pc for each event, as the first run has already ended.
    for (const CloseCase& c : {CloseCase{"quit", quit}, CloseCase{"close button", close}}) {
        auto host = open_host();
        ASSERT_NE(host, nullptr);
        Pc pc(*host);
        // SDL_PushEvent takes a pointer to a non-const event, and c is const.
        SDL_Event event = c.event;
        SDL_PushEvent(&event);
        // Stays empty if nothing is thrown, so a run that did not end is told apart from one that
        // ended for another reason.
        std::optional<EndReason> ended;
        try {
            next_key(pc);
        } catch (const ProgramEnd& end) {
            ended = end.reason;
        }
        EXPECT_EQ(ended, EndReason::Quit) << c.name;
        host->finish(ProgramEnd{EndReason::Quit, ""});  // returns at once
    }
}

TEST(SdlWindow, FatalMessageStaysOnTheScreenUntilAFreshKey) {
    auto host = open_host();
    ASSERT_NE(host, nullptr);
    Pc pc(*host);
    ProgramEnd end;
    try {
        pc.locate(30, 1);
    } catch (const ProgramEnd& e) {
        end = e;
    }
    ASSERT_EQ(end.reason, EndReason::Fatal);

    type_letter('q');  // typed before the end: not an answer to the message
    std::atomic<bool> answered{false};
    std::thread player([&] {
        std::this_thread::sleep_for(200ms);
        answered = true;
        press(SDL_SCANCODE_SPACE, SDLK_SPACE, KMOD_NONE, " ");
    });
    host->finish(end);
    EXPECT_TRUE(answered.load());
    player.join();
    EXPECT_EQ(
        first_difference(window_backend(*host).last_presented_frame(), scaled(render(pc.screen()), 1, 2)),
        "");
}

TEST(SdlWindow, PresentsOnlyWhenTheScreenChangedAndAtMostOnceARefresh) {
    auto host = open_host();
    ASSERT_NE(host, nullptr);
    Pc pc(*host);
    host->wait_until(host->now_ns() + 50'000'000);
    const std::uint64_t first = window_backend(*host).frames_presented();
    EXPECT_GE(first, 1u);
    for (int i = 0; i < 5; ++i) {
        host->wait_for_input();
        host->wait_until(host->now_ns() + 10'000'000);
    }
    EXPECT_EQ(window_backend(*host).frames_presented(), first);

    const auto start = std::chrono::steady_clock::now();
    pc.set_graphics_mode();
    for (int i = 0; i < 20'000; ++i) pc.set_pixel(i % 320, (i / 320) % 200, 1 + i % 3);
    host->wait_until(host->now_ns() + 50'000'000);
    // The last picture comes once one falls due in a wait: on a machine slow enough (the sanitizers, a busy
    // one) the drawing outlasts the 50 ms, and that wait's deadline has passed already, so the test waits on
    // for the picture rather than for a time; only a picture that never comes is a fault.
    const Image expected = scaled(render(pc.screen()), 2, 2);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string difference = first_difference(window_backend(*host).last_presented_frame(), expected);
    while (!difference.empty() && std::chrono::steady_clock::now() < give_up) {
        host->wait_until(host->now_ns() + 5'000'000);
        difference = first_difference(window_backend(*host).last_presented_frame(), expected);
    }
    EXPECT_EQ(difference, "");
    const double elapsed_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const std::uint64_t shown = window_backend(*host).frames_presented() - first;
    EXPECT_GE(shown, 1u);
    EXPECT_LE(static_cast<double>(shown), elapsed_ms / 16.0 + 2.0);
}

// mute and audio_driver vary separately, since either can be the reason for silence.
struct SoundCase {
    const char* name;
    const char* audio_driver;
    bool mute;
    bool expect_sound;
};

void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.name; }

class SdlPace : public testing::TestWithParam<SoundCase> {};

TEST_P(SdlPace, TonesKeepThePaceWithOrWithoutASoundDevice) {
    const SoundCase& c = GetParam();
    const char* before = std::getenv("SDL_AUDIODRIVER");
    const std::string saved = before != nullptr ? before : "";
    ::setenv("SDL_AUDIODRIVER", c.audio_driver, 1);
    struct Restore {
        std::string value;
        bool was_set;
        ~Restore() {
            was_set ? ::setenv("SDL_AUDIODRIVER", value.c_str(), 1) : ::unsetenv("SDL_AUDIODRIVER");
        }
    } restore{saved, before != nullptr};
    auto host = open_host(test_config(), c.mute);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(window_backend(*host).sound_on(), c.expect_sound);
    Recording recording(*host);
    Pc pc(recording);

    // The game's pacing: inaudible tones of 3 fast ticks queued in the background, 256 waiting at most.
    pc.play_melody("MB");
    for (int i = 0; i < 300; ++i) pc.play_tone(30000, 0.1f);
    const std::int64_t done_ns = recording.now_ns();

    ASSERT_EQ(recording.tones.size(), 300u);
    for (std::size_t i = 1; i < recording.tones.size(); ++i)
        ASSERT_EQ(recording.tones[i].start_ns, recording.tones[i - 1].end_ns) << "tone " << i;
    EXPECT_EQ(recording.tones[0].end_ns - recording.tones[0].start_ns, 3 * kFastTickNs);
    // The last call could return only when tone 43 started and made room in the queue.
    EXPECT_GE(done_ns, recording.tones[300 - 1 - kBackgroundQueueCapacity].start_ns);
    EXPECT_LT(done_ns, recording.tones[300 - 1 - kBackgroundQueueCapacity].start_ns + 1'000'000'000);
}

// The muted case names a working driver, which shows that mute alone is enough to keep the sound
// off.
INSTANTIATE_TEST_SUITE_P(Devices, SdlPace,
                         testing::Values(SoundCase{"DummyDevice", "dummy", false, true},
                                         SoundCase{"NoDevice", "no-such-sound-driver", false, false},
                                         SoundCase{"Muted", "dummy", true, false}),
                         [](const testing::TestParamInfo<SoundCase>& case_info) {
                             return std::string(case_info.param.name);
                         });

}  // namespace
}  // namespace warptrail
