// SPDX-License-Identifier: MIT
// The PC speaker through SDL's sound output: the shared synthesiser's timeline rendered in SDL's audio
// callback, a constant lag behind the platform clock. Needs no window: a backend without one (the terminal)
// uses it as it is.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace warptrail {

class RealtimePacer;
class SpeakerSynth;

class SdlAudio final {
  public:
    // Samples per device buffer.
    static constexpr int kBufferSamples = 512;

    // Initialises SDL's audio and opens the default device, playing `synth` as `clock` goes; both must
    // outlive the SdlAudio. nullptr and the reason (safe to print) when there is no device. `verbose`: the
    // libraries' messages are shown and the device opened is reported on stderr.
    static std::unique_ptr<SdlAudio> open(SpeakerSynth& synth, const RealtimePacer& clock, bool verbose,
                                          std::string& error);
    // Closes the device (no callback runs after) and SDL's audio.
    ~SdlAudio();
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    // A paused device asks for no samples; the platform clock should stand still meanwhile.
    void set_paused(bool paused);
    // The delay from a moment of the tone timeline to its samples leaving for the device.
    std::int64_t lag_ns() const;

  private:
    SdlAudio(SpeakerSynth& synth, const RealtimePacer& clock) : synth_(synth), clock_(clock) {}
    static void callback(void* self, std::uint8_t* stream, int length_bytes);
    void fill(float* out, int count);

    SpeakerSynth& synth_;
    const RealtimePacer& clock_;
    std::uint32_t device_ = 0;
    int buffer_samples_ = 0;
    std::int64_t next_sample_ = 0;  // audio thread: the timeline sample the next buffer starts at
    bool anchored_ = false;         // audio thread
};

}  // namespace warptrail
