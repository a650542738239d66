// SPDX-License-Identifier: MIT
#include "backends/sound/sdl_audio.h"

#include <SDL.h>

#include <cstdlib>
#include <iostream>
#include <span>

#include "backends/realtime/pacer.h"
#include "backends/realtime/speaker_synth.h"
#include "backends/sound/sdl_support.h"
#include "text/printable.h"

namespace warptrail {

namespace {

// The sound plays the timeline this many buffers behind the clock, so a tone the game starts now is in the
// timeline before the samples of that moment are rendered, even when the device asks for two buffers at once.
constexpr int kLagBuffers = 2;
// When the device's sample count and the clock drift this far apart (an underrun, a stall), the sound is
// anchored to the clock afresh; otherwise the delay stays exactly constant.
constexpr std::int64_t kResyncSamples = 1024;

}  // namespace

std::unique_ptr<SdlAudio> SdlAudio::open(SpeakerSynth& synth, const RealtimePacer& clock, bool verbose,
                                         std::string& error) {
    std::unique_ptr<SdlAudio> audio(new SdlAudio(synth, clock));
    SDL_AudioSpec have{};
    {
        const QuietStderr quiet(!verbose);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            error = sdl_error();
            return nullptr;
        }
        SDL_AudioSpec want{};
        want.freq = SpeakerSynth::kRateHz;
        want.format = AUDIO_F32SYS;
        want.channels = 1;
        want.samples = kBufferSamples;
        want.callback = &SdlAudio::callback;
        want.userdata = audio.get();
        // No changes allowed: SDL converts to whatever the device takes, so the callback always gets this.
        audio->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    }
    if (audio->device_ == 0) {
        error = sdl_error();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    audio->buffer_samples_ = have.samples;
    if (verbose) {
        const char* driver = SDL_GetCurrentAudioDriver();
        std::cerr << "warptrail: sound through "
                  << printable(driver != nullptr ? driver : "?", kControlsEscaped) << ", " << have.freq
                  << " Hz, buffers of " << have.samples << " samples, " << audio->lag_ns() / 1'000'000
                  << " ms behind the clock before the device's own delay\n";
    }
    SDL_PauseAudioDevice(audio->device_, 0);
    return audio;
}

SdlAudio::~SdlAudio() {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudio::set_paused(bool paused) { SDL_PauseAudioDevice(device_, paused ? 1 : 0); }

std::int64_t SdlAudio::lag_ns() const {
    const std::int64_t samples = static_cast<std::int64_t>(kLagBuffers + 1) * buffer_samples_;
    return samples * 1'000'000'000 / SpeakerSynth::kRateHz;
}

void SdlAudio::callback(void* self, std::uint8_t* stream, int length_bytes) {
    static_cast<SdlAudio*>(self)->fill(reinterpret_cast<float*>(stream),
                                       length_bytes / static_cast<int>(sizeof(float)));
}

void SdlAudio::fill(float* out, int count) {
    // The samples of timeline moment t leave a constant lag after t: the buffer is due at the clock minus the
    // lag, and the samples follow one another from there as long as the device keeps time with the clock.
    const auto now_sample = static_cast<std::int64_t>(SpeakerSynth::sample_at(clock_.now_ns()));
    const std::int64_t due = now_sample - static_cast<std::int64_t>(kLagBuffers) * buffer_samples_;
    if (!anchored_ || std::llabs(next_sample_ - due) > kResyncSamples) {
        next_sample_ = due;
        anchored_ = true;
    }
    synth_.render(next_sample_, std::span<float>(out, static_cast<std::size_t>(count)));
    next_sample_ += count;
    synth_.forget_before(next_sample_);
}

}  // namespace warptrail
