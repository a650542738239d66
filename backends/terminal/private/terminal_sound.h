// SPDX-License-Identifier: MIT
// The terminal's sound: the shared synthesiser through SDL's audio output (no window) where the build has
// SDL, else none. The only part of the terminal backend that knows about SDL.
#pragma once

#include <memory>
#include <string>

namespace warptrail {

class RealtimePacer;
class SpeakerSynth;

class TerminalSound {
  public:
    virtual ~TerminalSound() = default;
    // A paused output asks for no samples; the platform clock stands still meanwhile.
    virtual void set_paused(bool paused) = 0;
};

// Plays `synth` as `clock` goes; both must outlive the sound. nullptr and the reason (safe to print) when
// there is no sound device, or no sound output in this build.
std::unique_ptr<TerminalSound> open_terminal_sound(SpeakerSynth& synth, const RealtimePacer& clock,
                                                   bool verbose, std::string& error);

}  // namespace warptrail
