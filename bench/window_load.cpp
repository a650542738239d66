// SPDX-License-Identifier: MIT
// CPU and memory of the window backend: the game waits at its title for a while with nobody at the keys, then
// an autopilot types the setup answers (skill 3) and plays, steering away from whatever the screen shows
// ahead of the square. Prints the CPU share of each phase and the peak resident memory.
//
// Usage: bench_window_load [--title-s S] [--play-s S]
// Where there is no display: SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy, or under xvfb-run.
#include <SDL.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "backends/window/private/sdl_host.h"
#include "bench/autopilot.h"
#include "runner/run_program.h"

int main(int argc, char** argv) {
    using namespace warptrail;
    using bench::Autopilot;
    using bench::seconds_between;
    double title_s = 10.0;
    double play_s = 10.0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--title-s") {
            title_s = std::atof(argv[i + 1]);
        } else if (option == "--play-s") {
            play_s = std::atof(argv[i + 1]);
        } else {
            std::fprintf(stderr, "bench_window_load: unknown option %s\n", option.c_str());
            return 2;
        }
    }

    SdlConfig config;
    std::string error;
    std::unique_ptr<RealtimeHost> window = SdlBackend::open(RealtimeConfig{}, config, error);
    if (!window) {
        std::fprintf(stderr, "bench_window_load: %s\n", error.c_str());
        return 1;
    }
    const bool sound_on = window_backend(*window).sound_on();
    // Asked now: the sound closes as the run finishes.
    const char* audio_driver = SDL_GetCurrentAudioDriver();
    const std::string audio = audio_driver != nullptr ? audio_driver : "none";
    Autopilot pilot(*window, title_s, play_s);
    ProgramEnd end;
    RunHooks hooks;
    hooks.started = [&](const Game& game) { pilot.watch(game.state()); };
    hooks.ended = [&](const Pc&, const ProgramEnd& e) { end = e; };
    run_program(pilot, hooks);
    if (end.reason != EndReason::Stop) {
        std::fprintf(stderr, "bench_window_load: the game ended early: %s %s\n", to_string(end.reason),
                     end.message.c_str());
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("window backend, video driver %s, audio driver %s, sound %s:\n", SDL_GetCurrentVideoDriver(),
                audio.c_str(), sound_on ? "on" : "off");
    std::printf("  waiting at the title %.1f s: CPU %.2f%% of a core\n",
                seconds_between(pilot.title.began, pilot.title.ended), 100.0 * pilot.title.share());
    std::printf(
        "  playing at skill 3 %.1f s (%llu steps, %s): CPU %.2f%% of a core\n",
        seconds_between(pilot.play.began, pilot.play.ended), static_cast<unsigned long long>(pilot.steps),
        pilot.crashed_after_s ? ("crashed after " + std::to_string(*pilot.crashed_after_s) + " s").c_str()
                              : "no crash",
        100.0 * pilot.play.share());
    std::printf("  peak RSS %ld KiB, %llu pictures presented\n", usage.ru_maxrss,
                static_cast<unsigned long long>(window_backend(*window).frames_presented()));
    return 0;
}
