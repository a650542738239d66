// SPDX-License-Identifier: MIT
#include "backends/terminal/private/terminal_sound.h"

#ifdef WARPTRAIL_HAVE_SDL
#include "backends/sound/sdl_audio.h"
#endif

namespace warptrail {

#ifdef WARPTRAIL_HAVE_SDL

namespace {

// Adapts SDL's audio output to the terminal's sound interface. The opener obtains the output first
// and wraps it only on success; without SDL, a second opener just reports failure.
class SdlTerminalSound final : public TerminalSound {
  public:
    explicit SdlTerminalSound(std::unique_ptr<SdlAudio> audio) : audio_(std::move(audio)) {}
    void set_paused(bool paused) override { audio_->set_paused(paused); }

  private:
    // Never null: set_paused() dereferences it unchecked, relying on the opener's test.
    std::unique_ptr<SdlAudio> audio_;
};

}  // namespace

std::unique_ptr<TerminalSound> open_terminal_sound(SpeakerSynth& synth, const RealtimePacer& clock,
                                                   bool verbose, std::string& error) {
    std::unique_ptr<SdlAudio> audio = SdlAudio::open(synth, clock, verbose, error);
    // Adds no text of its own: `error` stays as SdlAudio::open left it.
    if (!audio) return nullptr;
    return std::make_unique<SdlTerminalSound>(std::move(audio));
}

#else

// Same signature as the SDL variant, so callers need no #ifdef.
std::unique_ptr<TerminalSound> open_terminal_sound(SpeakerSynth&, const RealtimePacer&, bool,
                                                   std::string& error) {
    error = "this build has no sound output";
    return nullptr;
}

#endif

}  // namespace warptrail
