#include "platform/sdl/sdl_host.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include "platform/core/screen.h"
#include "platform/sdl/key_map.h"
#include "platform/sdl/screenshot.h"

namespace warptrail {

namespace {

using namespace std::chrono_literals;

constexpr int kAudioBufferSamples = 512;
// The sound plays the timeline this many buffers behind the clock, so a tone the game starts now is in the
// timeline before the samples of that moment are rendered, even when the device asks for two buffers at once.
constexpr int kAudioLagBuffers = 2;
// When the device's sample count and the clock drift this far apart (an underrun, a stall), the sound is
// anchored to the clock afresh; otherwise the delay stays exactly constant.
constexpr std::int64_t kAudioResyncSamples = 1024;
// Input is taken at least this often while the game runs; waits take it at once.
constexpr auto kEventPollInterval = 1ms;
// Waiting for a key blocks on events this long at most, then lets the poll loop run again.
constexpr int kInputWaitMs = 10;
// Below this, a wait is one precise sleep instead of a wait for events with a millisecond timeout.
constexpr auto kPreciseSleepBelow = 2ms;
constexpr const char* kTitle = "warptrail";

// Hides what libraries print on stderr while devices are looked for (missing sound cards, X extensions);
// the player gets one line of our own instead. --verbose shows it all.
class QuietStderr final {
  public:
    explicit QuietStderr(bool active) {
        if (!active) return;
        std::fflush(stderr);
        saved_fd_ = ::dup(STDERR_FILENO);
        const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_fd_ >= 0 && null_fd >= 0) ::dup2(null_fd, STDERR_FILENO);
        if (null_fd >= 0) ::close(null_fd);
    }
    ~QuietStderr() {
        if (saved_fd_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_fd_, STDERR_FILENO);
        ::close(saved_fd_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_fd_ = -1;
};

// Text for the terminal without its control bytes (a folder name from the environment could carry any).
std::string visible(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

std::string sdl_error() { return visible(SDL_GetError()); }

// SDL falls back to drivers that draw into memory when it finds no display; a window nobody can see is no
// window. They are used only when asked for by name (SDL_VIDEODRIVER), as tests do.
bool shows_on_a_display(const char* driver) {
    if (driver == nullptr) return false;
    const std::string_view name(driver);
    if (name != "offscreen" && name != "dummy") return true;
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    return asked != nullptr && std::string_view(asked).find(name) != std::string_view::npos;
}

// Whether the current GL context is one of Mesa's CPU rasterisers (a machine or virtual display without a
// GPU).
bool gl_draws_on_cpu() {
    if (SDL_GL_GetCurrentContext() == nullptr) return false;
    using GetString = const unsigned char* (*)(unsigned);
    constexpr unsigned kGlRenderer = 0x1F01;
    const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (get_string == nullptr) return false;
    const auto* name = reinterpret_cast<const char*>(get_string(kGlRenderer));
    if (name == nullptr) return false;
    const std::string_view renderer(name);
    return renderer.find("llvmpipe") != std::string_view::npos ||
           renderer.find("softpipe") != std::string_view::npos ||
           renderer.find("swrast") != std::string_view::npos;
}

DisplayShape shape_of(const SdlConfig& config) {
    return config.square_pixels ? kSquarePixelShape : kMonitorShape;
}

}  // namespace

// ---- Opening and closing ----

SdlHost::SdlHost(const SdlConfig& config) : config_(config) {}

std::unique_ptr<SdlHost> SdlHost::open(const SdlConfig& config, std::string& error) {
    std::unique_ptr<SdlHost> host(new SdlHost(config));
    if (!host->open_video(error)) return nullptr;
    host->open_audio();
    return host;
}

bool SdlHost::open_video(std::string& error) {
    SDL_LogSetAllPriority(config_.verbose ? SDL_LOG_PRIORITY_INFO : SDL_LOG_PRIORITY_CRITICAL);
    // A window beside others should not switch the desktop's compositor off.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    {
        const QuietStderr quiet(!config_.verbose);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error = "no display to open a window on (" + sdl_error() + ")";
            return false;
        }
    }
    video_open_ = true;
    if (!shows_on_a_display(SDL_GetCurrentVideoDriver())) {
        error = "no display to open a window on (no X11 or Wayland display found)";
        return false;
    }

    const DisplayShape shape = shape_of(config_);
    SDL_Rect desktop{0, 0, 1024, 768};
    SDL_GetDisplayUsableBounds(0, &desktop);
    const int scale = config_.scale > 0 ? config_.scale : default_scale(desktop.w, desktop.h, shape);
    const WindowSize size = window_size_for_scale(scale, shape);
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (config_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h, flags);
    if (window_ == nullptr) {
        error = "cannot open a window (" + sdl_error() + ")";
        return false;
    }
    const WindowSize smallest = window_size_for_scale(1, shape);
    SDL_SetWindowMinimumSize(window_, smallest.w, smallest.h);

    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
    if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    const char* asked_renderer = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    const bool renderer_asked_for = asked_renderer != nullptr && *asked_renderer != '\0';
    if (renderer_ != nullptr && !renderer_asked_for && gl_draws_on_cpu()) {
        // A GL that rasterises on the CPU costs many times what our own one-pass scaling does. A renderer
        // asked for by name (SDL_RENDER_DRIVER) is kept.
        SDL_DestroyRenderer(renderer_);
        // Straight to the window system's own framebuffer, not through that GL again.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    }
    if (renderer_ == nullptr) {
        error = "cannot draw in the window (" + sdl_error() + ")";
        return false;
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer_, &info);
    can_upscale_ = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
    scale_on_cpu_ = (info.flags & SDL_RENDERER_SOFTWARE) != 0;

    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(std::max(0, SDL_GetWindowDisplayIndex(window_)), &mode) == 0 &&
        mode.refresh_rate > 0) {
        refresh_interval_ =
            std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / mode.refresh_rate;
    }
    if (config_.fullscreen) SDL_ShowCursor(SDL_DISABLE);
    SDL_StartTextInput();

    if (config_.verbose) {
        std::cerr << "warptrail: window " << size.w << "x" << size.h << " (scale " << scale
                  << "), video driver " << visible(SDL_GetCurrentVideoDriver()) << ", renderer "
                  << visible(info.name)
                  << (info.flags & SDL_RENDERER_PRESENTVSYNC ? " with vsync" : " without vsync") << ", "
                  << (mode.refresh_rate > 0 ? mode.refresh_rate : 60) << " Hz display\n";
    }
    return true;
}

void SdlHost::open_audio() {
    if (config_.mute) {
        std::cerr << "warptrail: sound off (--mute); the game keeps its pace\n";
        return;
    }
    SDL_AudioSpec have{};
    {
        const QuietStderr quiet(!config_.verbose);
        // Sound is opened on its own: a machine without a sound device still gets its window.
        audio_open_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        if (audio_open_) {
            SDL_AudioSpec want{};
            want.freq = SpeakerSynth::kRateHz;
            want.format = AUDIO_F32SYS;
            want.channels = 1;
            want.samples = kAudioBufferSamples;
            want.callback = &SdlHost::audio_callback;
            want.userdata = this;
            // No changes allowed: SDL converts to whatever the device takes, so the callback always gets
            // this.
            audio_device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        }
    }
    if (audio_device_ == 0) {
        std::cerr << "warptrail: no sound (" << sdl_error() << "); the game plays on at its pace\n";
        return;
    }
    audio_buffer_samples_ = have.samples;
    if (config_.verbose) {
        std::cerr << "warptrail: sound through " << visible(SDL_GetCurrentAudioDriver()) << ", " << have.freq
                  << " Hz, buffers of " << have.samples << " samples, " << audio_lag_ns() / 1'000'000
                  << " ms behind the clock before the device's own delay\n";
    }
    SDL_PauseAudioDevice(audio_device_, 0);
}

SdlHost::~SdlHost() {
    if (audio_device_ != 0) SDL_CloseAudioDevice(audio_device_);
    if (audio_open_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    for (SDL_Texture* texture : {shown_texture_, upscaled_, frame_texture_})
        if (texture != nullptr) SDL_DestroyTexture(texture);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    if (video_open_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
}

void SdlHost::connect(InputSink& input, const Screen& screen) {
    input_ = &input;
    screen_ = &screen;
    force_present_ = true;
}

// ---- Time ----

std::int64_t SdlHost::clock_ns() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started_at_).count() -
           paused_ns_.load();
}

std::int64_t SdlHost::now_ns() { return clock_ns(); }

SdlHost::Clock::time_point SdlHost::platform_to_steady(std::int64_t platform_ns) const {
    return started_at_ + std::chrono::nanoseconds(platform_ns + paused_ns_.load());
}

std::int64_t SdlHost::count_ns() const { return config_.count_ns; }

WallClock SdlHost::wall_clock() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    // A leap second is shown as the last ordinary one.
    return WallClock{local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), static_cast<int>(ms / 10)};
}

void SdlHost::begin_operation() {
    if (Clock::now() >= next_poll_at_) take_events();
    present_if_due();
}

void SdlHost::wait_until(std::int64_t deadline_ns) {
    for (;;) {
        if (Clock::now() >= next_poll_at_) take_events();
        present_if_due();
        const Clock::time_point now = Clock::now();
        const Clock::time_point deadline = platform_to_steady(deadline_ns);
        if (now >= deadline) return;
        Clock::time_point wake = deadline;
        if (frame_wanted()) wake = std::min(wake, std::max(next_frame_at(), now));
        if (wake - now > kPreciseSleepBelow) {
            // Whole milliseconds on the events, stopping a little early; the rest is one precise sleep.
            wait_events(static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(wake - now - 1ms).count()));
        } else {
            std::this_thread::sleep_until(wake);
        }
    }
}

void SdlHost::wait_for_input() {
    take_events();
    present_if_due();
    int timeout_ms = kInputWaitMs;
    if (frame_wanted()) {
        const auto until_frame = std::chrono::ceil<std::chrono::milliseconds>(next_frame_at() - Clock::now());
        timeout_ms = std::clamp(static_cast<int>(until_frame.count()), 1, kInputWaitMs);
    }
    wait_events(timeout_ms);
    present_if_due();
}

// ---- Input ----

void SdlHost::take_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) handle(event);
    next_poll_at_ = Clock::now() + kEventPollInterval;
    if (window_closed_) throw ProgramEnd{EndReason::Normal, ""};
}

void SdlHost::wait_events(int timeout_ms) {
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, std::max(timeout_ms, 1)) != 0) {
        handle(event);
        while (SDL_PollEvent(&event) != 0) handle(event);
    }
    next_poll_at_ = Clock::now() + kEventPollInterval;
    if (window_closed_) throw ProgramEnd{EndReason::Normal, ""};
}

void SdlHost::handle(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            window_closed_ = true;
            break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    window_closed_ = true;
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    force_present_ = true;
                    break;
                default:
                    break;
            }
            break;
        case SDL_RENDER_DEVICE_RESET:
            // Every texture is gone with the device; they are made again at the next picture.
            for (SDL_Texture* texture : {shown_texture_, upscaled_, frame_texture_})
                if (texture != nullptr) SDL_DestroyTexture(texture);
            shown_texture_ = upscaled_ = frame_texture_ = nullptr;
            force_present_ = true;
            break;
        case SDL_RENDER_TARGETS_RESET:
            force_present_ = true;
            break;
        case SDL_KEYDOWN:
            key_down(event.key);
            break;
        case SDL_TEXTINPUT:
            typed_text(event.text.text);
            break;
        default:
            break;
    }
}

void SdlHost::key_down(const SDL_KeyboardEvent& key) {
    const KeyOutcome outcome =
        translate_key(key.keysym.scancode, key.keysym.sym, PcModifiers::from_sdl(key.keysym.mod));
    // A held key repeats as on the PC; the machine's own keys act once per press.
    const bool first_press = key.repeat == 0;
    if (outcome.action != KeyAction::Modifier) drop_text_ = outcome.action != KeyAction::Text;
    switch (outcome.action) {
        case KeyAction::Modifier:
        case KeyAction::Ignore:
            break;
        case KeyAction::Deliver:
            if (input_ != nullptr) input_->key_pressed(outcome.key);
            break;
        case KeyAction::Text:
            text_scan_ = outcome.key.scan;
            break;
        case KeyAction::Break:
            if (first_press && input_ != nullptr) input_->break_pressed();
            break;
        case KeyAction::Pause:
            if (first_press) pause();
            break;
        case KeyAction::Screenshot:
            if (first_press) save_screenshot();
            break;
        case KeyAction::ToggleFullscreen:
            if (first_press) toggle_fullscreen();
            break;
    }
}

void SdlHost::typed_text(const char* utf8) {
    if (drop_text_ || input_ == nullptr) return;
    for (const std::uint8_t ch : pc_chars_from_utf8(utf8)) input_->key_pressed(Key{ch, text_scan_});
}

void SdlHost::pause() {
    const Clock::time_point began = Clock::now();
    if (audio_device_ != 0) SDL_PauseAudioDevice(audio_device_, 1);
    SDL_SetWindowTitle(window_, "warptrail (paused: press a key)");
    for (bool paused = true; paused && !window_closed_;) {
        SDL_Event event;
        if (SDL_WaitEvent(&event) == 0) break;
        switch (event.type) {
            case SDL_QUIT:
                window_closed_ = true;
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                    window_closed_ = true;
                } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                           event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    present();  // the same still picture, redrawn for the window
                }
                break;
            case SDL_KEYDOWN:
                if (event.key.repeat == 0 && translate_key(event.key.keysym.scancode, event.key.keysym.sym,
                                                           PcModifiers::from_sdl(event.key.keysym.mod))
                                                     .action != KeyAction::Modifier) {
                    paused = false;
                }
                break;
            default:
                break;
        }
    }
    // The key that ends the pause is the PC's, not the game's: its text is dropped too.
    drop_text_ = true;
    // The paused time never happened for the game: its clock, its counts and its tones go on where they were.
    paused_ns_ += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - began).count();
    SDL_SetWindowTitle(window_, kTitle);
    if (audio_device_ != 0) SDL_PauseAudioDevice(audio_device_, 0);
}

void SdlHost::save_screenshot() {
    if (screen_ == nullptr) return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const auto path =
        screenshot_file(screenshot_folder(std::getenv("XDG_PICTURES_DIR"), std::getenv("HOME")), local);
    if (write_png(path.string(), render(*screen_))) {
        std::cerr << "warptrail: screenshot saved to " << visible(path.string()) << "\n";
    } else {
        std::cerr << "warptrail: cannot save a screenshot to " << visible(path.string()) << "\n";
    }
}

void SdlHost::toggle_fullscreen() {
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
    force_present_ = true;
}

void SdlHost::key_taken(Key, std::int64_t) {}

// ---- Picture ----

bool SdlHost::frame_wanted() const {
    return screen_ != nullptr && (force_present_ || screen_->version() != presented_version_);
}

void SdlHost::present_if_due() {
    // At most one picture a display refresh: the game never waits for the display, the display for the game.
    if (frame_wanted() && Clock::now() >= next_frame_at()) present();
}

void SdlHost::present() {
    if (screen_ == nullptr) return;
    // Counted as shown even when nothing can be drawn (a window of no size): waits must not wake for it again
    // until the screen or the window changes.
    last_present_at_ = Clock::now();
    presented_version_ = screen_->version();
    force_present_ = false;
    const Image image = render(*screen_);
    if (image.width <= 0 || image.height <= 0) return;
    frame_w_ = image.width;
    frame_h_ = image.height;
    frame_pixels_.resize(image.pixels.size());
    std::transform(image.pixels.begin(), image.pixels.end(), frame_pixels_.begin(), [](const Rgb& c) {
        return 0xFF000000u | (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | std::uint32_t{c.b};
    });

    int output_w = 0, output_h = 0;
    SDL_GetRendererOutputSize(renderer_, &output_w, &output_h);
    const FrameLayout layout = layout_frame(output_w, output_h, frame_w_, frame_h_, shape_of(config_));
    if (layout.shown.w <= 0 || layout.shown.h <= 0) return;
    if (scale_on_cpu_) {
        draw_scaled_on_cpu(layout);
    } else {
        draw_scaled_on_gpu(layout);
    }

    if (config_.keep_presented_frames) {
        const SDL_Rect shown{layout.shown.x, layout.shown.y, layout.shown.w, layout.shown.h};
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(shown.w) * static_cast<std::size_t>(shown.h) *
                                      3);
        if (SDL_RenderReadPixels(renderer_, &shown, SDL_PIXELFORMAT_RGB24, rgb.data(), shown.w * 3) == 0) {
            last_frame_.width = shown.w;
            last_frame_.height = shown.h;
            last_frame_.pixels.resize(rgb.size() / 3);
            for (std::size_t i = 0; i < last_frame_.pixels.size(); ++i)
                last_frame_.pixels[i] = Rgb{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
        }
    }
    SDL_RenderPresent(renderer_);
    last_present_at_ = Clock::now();
    ++frames_presented_;
}

void SdlHost::draw_scaled_on_gpu(const FrameLayout& layout) {
    if (frame_texture_ != nullptr) {
        int w = 0, h = 0;
        SDL_QueryTexture(frame_texture_, nullptr, nullptr, &w, &h);
        if (w != frame_w_ || h != frame_h_) {
            SDL_DestroyTexture(frame_texture_);
            frame_texture_ = nullptr;
        }
    }
    if (frame_texture_ == nullptr) {
        frame_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                           frame_w_, frame_h_);
        if (frame_texture_ == nullptr) return;
        SDL_SetTextureScaleMode(frame_texture_, SDL_ScaleModeNearest);
    }
    SDL_UpdateTexture(frame_texture_, nullptr, frame_pixels_.data(), frame_w_ * 4);

    // Whole multiples with hard edges first, then one smooth step down to the window.
    bool upscaled = false;
    if (can_upscale_) {
        if (upscaled_ == nullptr || upscaled_w_ != layout.upscaled_w || upscaled_h_ != layout.upscaled_h) {
            if (upscaled_ != nullptr) SDL_DestroyTexture(upscaled_);
            upscaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                          layout.upscaled_w, layout.upscaled_h);
            if (upscaled_ != nullptr) SDL_SetTextureScaleMode(upscaled_, SDL_ScaleModeLinear);
            upscaled_w_ = layout.upscaled_w;
            upscaled_h_ = layout.upscaled_h;
        }
        if (upscaled_ != nullptr && SDL_SetRenderTarget(renderer_, upscaled_) == 0) {
            SDL_RenderCopy(renderer_, frame_texture_, nullptr, nullptr);
            SDL_SetRenderTarget(renderer_, nullptr);
            upscaled = true;
        }
    }
    const SDL_Rect shown{layout.shown.x, layout.shown.y, layout.shown.w, layout.shown.h};
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, upscaled ? upscaled_ : frame_texture_, nullptr, &shown);
}

void SdlHost::draw_scaled_on_cpu(const FrameLayout& layout) {
    if (shown_texture_ == nullptr || shown_w_ != layout.shown.w || shown_h_ != layout.shown.h) {
        if (shown_texture_ != nullptr) SDL_DestroyTexture(shown_texture_);
        shown_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                           layout.shown.w, layout.shown.h);
        shown_w_ = layout.shown.w;
        shown_h_ = layout.shown.h;
        if (shown_texture_ == nullptr) return;
    }
    void* pixels = nullptr;
    int pitch_bytes = 0;
    if (SDL_LockTexture(shown_texture_, nullptr, &pixels, &pitch_bytes) != 0) return;
    scaler_.scale(frame_pixels_, frame_w_, frame_h_, static_cast<std::uint32_t*>(pixels), shown_w_, shown_h_,
                  pitch_bytes / 4);
    SDL_UnlockTexture(shown_texture_);

    int output_w = 0, output_h = 0;
    SDL_GetRendererOutputSize(renderer_, &output_w, &output_h);
    // The border needs clearing only where the picture does not cover the window.
    if (layout.shown.w != output_w || layout.shown.h != output_h) {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
    }
    const SDL_Rect shown{layout.shown.x, layout.shown.y, layout.shown.w, layout.shown.h};
    SDL_RenderCopy(renderer_, shown_texture_, nullptr, &shown);
}

// ---- Sound ----

void SdlHost::tone_scheduled(std::int64_t start_ns, std::int64_t end_ns, int, std::uint16_t divisor, int) {
    // Without a device nobody would ever forget the tones.
    if (audio_device_ != 0) synth_.add_tone(start_ns, end_ns, divisor);
}

void SdlHost::tones_silenced(std::int64_t at_ns) {
    if (audio_device_ != 0) synth_.silence_from(at_ns);
}

std::int64_t SdlHost::audio_lag_ns() const {
    const std::int64_t samples = static_cast<std::int64_t>(kAudioLagBuffers + 1) * audio_buffer_samples_;
    return samples * 1'000'000'000 / SpeakerSynth::kRateHz;
}

void SdlHost::audio_callback(void* self, std::uint8_t* stream, int length_bytes) {
    static_cast<SdlHost*>(self)->fill_audio(reinterpret_cast<float*>(stream),
                                            length_bytes / static_cast<int>(sizeof(float)));
}

void SdlHost::fill_audio(float* out, int count) {
    // The samples of timeline moment t leave a constant lag after t: the buffer is due at the clock minus the
    // lag, and the samples follow one another from there as long as the device keeps time with the clock.
    const auto now_sample = static_cast<std::int64_t>(SpeakerSynth::sample_at(clock_ns()));
    const std::int64_t due = now_sample - static_cast<std::int64_t>(kAudioLagBuffers) * audio_buffer_samples_;
    if (!audio_anchored_ || std::llabs(next_sample_ - due) > kAudioResyncSamples) {
        next_sample_ = due;
        audio_anchored_ = true;
    }
    synth_.render(next_sample_, std::span<float>(out, static_cast<std::size_t>(count)));
    next_sample_ += count;
    synth_.forget_before(next_sample_);
}

// ---- The end ----

void SdlHost::finish(const ProgramEnd& end) {
    if (audio_device_ != 0) {
        SDL_CloseAudioDevice(audio_device_);
        audio_device_ = 0;
    }
    const bool failed = end.reason == EndReason::Fatal || end.reason == EndReason::Break;
    if (!failed || window_closed_ || screen_ == nullptr) return;

    // The message stays on the screen, as the PC left it, until the player has read it.
    SDL_SetWindowTitle(window_, "warptrail (ended: press a key to close)");
    present();
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_KEYDOWN, SDL_TEXTINPUT);  // keys typed before the end do not count as read
    for (;;) {
        SDL_Event event;
        if (SDL_WaitEvent(&event) == 0) return;
        switch (event.type) {
            case SDL_QUIT:
                return;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) return;
                if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                    event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    present();
                }
                break;
            case SDL_KEYDOWN: {
                if (event.key.repeat != 0) break;
                const KeyOutcome outcome = translate_key(event.key.keysym.scancode, event.key.keysym.sym,
                                                         PcModifiers::from_sdl(event.key.keysym.mod));
                if (outcome.action == KeyAction::Modifier) break;
                if (outcome.action == KeyAction::Screenshot) {
                    save_screenshot();
                    break;
                }
                if (outcome.action == KeyAction::ToggleFullscreen) {
                    toggle_fullscreen();
                    present();
                    break;
                }
                return;
            }
            default:
                break;
        }
    }
}

}  // namespace warptrail
