// The window backend: the PC's screen in a window, its keyboard from the window's keys, its speaker through
// the sound device, and the real clock. Everything the PC does is decided by the core; this only carries it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/host.h"
#include "platform/core/picture.h"
#include "platform/sdl/frame_layout.h"
#include "platform/sdl/sharp_scale.h"
#include "platform/sdl/synth.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;
struct SDL_KeyboardEvent;

namespace warptrail {

struct SdlConfig {
    std::int64_t count_ns = 1'000'000;  // one count of the counted delay
    int scale = 0;                      // window pixels per screen pixel; 0: the largest that fits
    bool fullscreen = false;
    bool square_pixels = false;
    bool mute = false;
    bool verbose = false;                // SDL's own messages, and what devices were opened
    bool keep_presented_frames = false;  // read every presented picture back (tests)
};

class SdlHost final : public Host {
  public:
    // The window (and the sound, when there is a device); nullptr and the reason when no window can be had.
    static std::unique_ptr<SdlHost> open(const SdlConfig& config, std::string& error);
    ~SdlHost() override;
    SdlHost(const SdlHost&) = delete;
    SdlHost& operator=(const SdlHost&) = delete;

    void connect(InputSink& input, const Screen& screen) override;
    std::int64_t now_ns() override;
    void begin_operation() override;
    void wait_until(std::int64_t deadline_ns) override;
    void wait_for_input() override;
    WallClock wall_clock() override;
    std::int64_t count_ns() const override;
    void tone_scheduled(std::int64_t start_ns, std::int64_t end_ns, int freq_hz, std::uint16_t divisor,
                        int fast_ticks) override;
    void tones_silenced(std::int64_t at_ns) override;
    void key_taken(Key key, std::int64_t at_ns) override;
    void finish(const ProgramEnd& end) override;

    bool sound_on() const { return audio_device_ != 0; }
    // Pictures presented so far, and the last one as read back from the renderer (keep_presented_frames).
    std::uint64_t frames_presented() const { return frames_presented_; }
    const Image& last_presented_frame() const { return last_frame_; }
    SDL_Window* window() const { return window_; }
    // The delay from a moment of the tone timeline to its samples leaving for the device.
    std::int64_t audio_lag_ns() const;

  private:
    using Clock = std::chrono::steady_clock;

    explicit SdlHost(const SdlConfig& config);
    bool open_video(std::string& error);
    void open_audio();

    // Takes every waiting event; throws ProgramEnd once the window was closed.
    void take_events();
    void handle(const SDL_Event& event);
    void key_down(const SDL_KeyboardEvent& key);
    void typed_text(const char* utf8);
    void pause();
    void save_screenshot();
    void toggle_fullscreen();
    // Blocks for events at most timeout_ms, handling what comes.
    void wait_events(int timeout_ms);

    bool frame_wanted() const;
    Clock::time_point next_frame_at() const { return last_present_at_ + refresh_interval_; }
    void present_if_due();
    void present();
    // The frame's pixels into the renderer's back buffer at `shown`, scaled sharply one way or the other.
    void draw_scaled_on_gpu(const FrameLayout& layout);
    void draw_scaled_on_cpu(const FrameLayout& layout);

    std::int64_t clock_ns() const;
    Clock::time_point platform_to_steady(std::int64_t platform_ns) const;

    static void audio_callback(void* self, std::uint8_t* stream, int length_bytes);
    void fill_audio(float* out, int count);

    SdlConfig config_;
    InputSink* input_ = nullptr;
    const Screen* screen_ = nullptr;

    bool video_open_ = false;
    bool audio_open_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* frame_texture_ = nullptr;  // the screen as rendered, 320x200 or 640x200
    SDL_Texture* upscaled_ = nullptr;       // its whole-multiple enlargement, on the GPU
    SDL_Texture* shown_texture_ = nullptr;  // the picture at the size shown, scaled on the CPU
    int frame_w_ = 0, frame_h_ = 0;
    int upscaled_w_ = 0, upscaled_h_ = 0;
    int shown_w_ = 0, shown_h_ = 0;
    bool can_upscale_ = false;
    bool scale_on_cpu_ = false;  // the renderer draws on the CPU: one pass of our own is cheaper than two
    std::vector<std::uint32_t> frame_pixels_;
    SharpScaler scaler_;

    Clock::time_point started_at_ = Clock::now();
    std::atomic<std::int64_t> paused_ns_{0};  // time spent paused, left out of the platform clock
    Clock::duration refresh_interval_ = std::chrono::microseconds(16'667);
    Clock::time_point last_present_at_{};
    Clock::time_point next_poll_at_{};
    std::uint64_t presented_version_ = 0;
    bool force_present_ = true;
    std::uint64_t frames_presented_ = 0;
    Image last_frame_;

    bool window_closed_ = false;
    bool drop_text_ = true;       // the text event of the last key press is not a character for the PC
    std::uint8_t text_scan_ = 0;  // scan code for the characters of that text event

    std::uint32_t audio_device_ = 0;
    int audio_buffer_samples_ = 0;
    SpeakerSynth synth_;
    std::int64_t next_sample_ = 0;  // audio thread: the timeline sample the next buffer starts at
    bool audio_anchored_ = false;   // audio thread
};

}  // namespace warptrail
