// SPDX-License-Identifier: MIT
#include "backends/window/private/sdl_window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string_view>

#include "backends/sound/sdl_support.h"
#include "pc/icon.h"
#include "text/printable.h"

namespace warptrail {

namespace {

// No display is larger than this each way; past it the picture is not drawn any larger.
constexpr int kMaxDrawPx = 8192;

constexpr const char* kTitle = "warptrail";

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

// Whether every renderer of this video driver would draw on the CPU, known without loading a GL: X11 (or
// the dummy driver) with no GPU device the GL could use, or a GL told to rasterise in software.
bool draws_on_cpu_anyway(const char* driver) {
    if (driver == nullptr) return false;
    const std::string_view name(driver);
    // Other drivers (Wayland) may have no framebuffer of their own: the software renderer goes through a GL
    // there anyway.
    if (name == "dummy") return true;
    if (name != "x11") return false;
    const char* always_software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    if (always_software != nullptr && *always_software != '\0' && std::string_view(always_software) != "0")
        return true;
    std::error_code error;
    for (const char* device : {"/dev/dri", "/dev/nvidia0", "/dev/nvidiactl"}) {
        if (std::filesystem::exists(device, error)) return false;
    }
    return true;
}

DisplayShape shape_of(const SdlConfig& config) {
    return config.square_pixels ? kSquarePixelShape : kMonitorShape;
}

}  // namespace

// ---- Resources ----

void SdlTexture::Destroy::operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }

SDL_Texture* SdlTexture::ensure(SDL_Renderer* renderer, SDL_TextureAccess access, int w, int h,
                                SDL_ScaleMode scale_mode) {
    if (texture_ != nullptr && w_ == w && h_ == h) return texture_.get();
    texture_.reset(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, access, w, h));
    w_ = w;
    h_ = h;
    if (texture_ != nullptr) SDL_SetTextureScaleMode(texture_.get(), scale_mode);
    return texture_.get();
}

SdlWindow::VideoSubsystem::~VideoSubsystem() {
    if (open) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
void SdlWindow::DestroyWindow::operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
void SdlWindow::DestroyRenderer::operator()(SDL_Renderer* renderer) const { SDL_DestroyRenderer(renderer); }

SdlWindow::~SdlWindow() = default;

// ---- Opening ----

std::unique_ptr<SdlWindow> SdlWindow::open(const SdlConfig& config, bool verbose, std::string& error) {
    std::unique_ptr<SdlWindow> window(new SdlWindow(config, verbose));
    if (!window->open_window(error)) return nullptr;
    return window;
}

void SdlWindow::set_icon() {
    // One size: SDL hands the window system a single picture, which it scales for each place it shows it.
    constexpr int kIconPx = 64;
    Image icon = draw_icon(kIconPx);
    static_assert(sizeof(Rgb) == 3, "the icon's pixels are passed to SDL as packed RGB24");
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(icon.pixels.data(), icon.width, icon.height, 24,
                                                              icon.width * 3, SDL_PIXELFORMAT_RGB24);
    if (surface == nullptr) return;  // no icon of its own is no reason not to play
    SDL_SetWindowIcon(window_.get(), surface);
    SDL_FreeSurface(surface);
}

bool SdlWindow::open_window(std::string& error) {
    SDL_LogSetAllPriority(verbose_ ? SDL_LOG_PRIORITY_INFO : SDL_LOG_PRIORITY_CRITICAL);
    // A window beside others should not switch the desktop's compositor off.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    {
        const QuietStderr quiet(!verbose_);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error = "no display to open a window on (" + sdl_error() + ")";
            return false;
        }
    }
    video_.open = true;
    if (!shows_on_a_display(SDL_GetCurrentVideoDriver())) {
        error = "no display to open a window on (no X11 or Wayland display found)";
        return false;
    }

    const DisplayShape shape = shape_of(config_);
    SDL_Rect desktop{0, 0, 1024, 768};
    SDL_GetDisplayUsableBounds(0, &desktop);
    int scale = default_scale(desktop.w, desktop.h, shape);
    // Only a display the window shows on bounds it: the dummy and offscreen drivers' desktops are made up.
    const std::string_view driver = SDL_GetCurrentVideoDriver();
    if (config_.scale > 0 && (driver == "dummy" || driver == "offscreen")) {
        scale = config_.scale;
    } else if (config_.scale > 0) {
        scale = fitting_scale(config_.scale, desktop.w, desktop.h, shape);
        if (scale != config_.scale) {
            const WindowSize asked = window_size_for_scale(config_.scale, shape);
            std::cerr << "warptrail: --scale " << config_.scale << " (a window of " << asked.w << "x"
                      << asked.h << ") does not fit the display (" << desktop.w << "x" << desktop.h
                      << "): the window opens at --scale " << scale << "\n";
        }
    }
    const WindowSize size = window_size_for_scale(scale, shape);
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (config_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_.reset(
        SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h, flags));
    if (window_ == nullptr) {
        error = "cannot open a window (" + sdl_error() + ")";
        return false;
    }
    set_icon();
    const WindowSize smallest = window_size_for_scale(1, shape);
    SDL_SetWindowMinimumSize(window_.get(), smallest.w, smallest.h);
    // A picture larger than every display together cannot be seen, only paid for in memory and time.
    SDL_Rect all{0, 0, 0, 0};
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
        SDL_Rect bounds{};
        if (SDL_GetDisplayBounds(i, &bounds) != 0) continue;
        if (all.w == 0 || all.h == 0) {
            all = bounds;
        } else {
            SDL_UnionRect(&all, &bounds, &all);
        }
    }
    if (all.w > 0 && all.h > 0) {
        // A window asked for larger (--scale) keeps its size.
        limit_w_ = std::min(std::max(all.w, size.w), kMaxDrawPx);
        limit_h_ = std::min(std::max(all.h, size.h), kMaxDrawPx);
    }
    SDL_SetWindowMaximumSize(window_.get(), limit_w_, limit_h_);

    const char* asked_renderer = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    const bool renderer_asked_for = asked_renderer != nullptr && *asked_renderer != '\0';
    if (!renderer_asked_for && draws_on_cpu_anyway(SDL_GetCurrentVideoDriver())) {
        // Straight to the window system's own framebuffer: loading a GL only to find it draws on the CPU
        // costs tens of megabytes and a few hundred milliseconds at the start.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
    }
    if (renderer_ == nullptr)
        renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_PRESENTVSYNC));
    if (renderer_ == nullptr) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, 0));
    if (renderer_ != nullptr && !renderer_asked_for && gl_draws_on_cpu()) {
        // A GL that rasterises on the CPU costs many times what our own one-pass scaling does. A renderer
        // asked for by name (SDL_RENDER_DRIVER) is kept.
        renderer_.reset();
        // Straight to the window system's own framebuffer, not through that GL again.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
    }
    if (renderer_ == nullptr) {
        error = "cannot draw in the window (" + sdl_error() + ")";
        return false;
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer_.get(), &info);
    can_upscale_ = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
    scale_on_cpu_ = (info.flags & SDL_RENDERER_SOFTWARE) != 0;

    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(std::max(0, SDL_GetWindowDisplayIndex(window_.get())), &mode) == 0 &&
        mode.refresh_rate > 0) {
        refresh_interval_ = std::chrono::nanoseconds(std::chrono::seconds(1)) / mode.refresh_rate;
    }
    if (config_.fullscreen) SDL_ShowCursor(SDL_DISABLE);
    SDL_StartTextInput();

    if (verbose_) {
        std::cerr << "warptrail: window " << size.w << "x" << size.h << " (scale " << scale
                  << "), video driver " << printable(SDL_GetCurrentVideoDriver(), kControlsEscaped)
                  << ", renderer " << printable(info.name != nullptr ? info.name : "?", kControlsEscaped)
                  << (info.flags & SDL_RENDERER_PRESENTVSYNC ? " with vsync" : " without vsync") << ", "
                  << (mode.refresh_rate > 0 ? mode.refresh_rate : 60) << " Hz display\n";
    }
    return true;
}

// ---- The window ----

void SdlWindow::forget_textures() {
    shown_texture_.reset();
    upscaled_.reset();
    frame_texture_.reset();
}

void SdlWindow::set_title(const char* title) {
    SDL_SetWindowTitle(window_.get(), title != nullptr ? title : kTitle);
}

void SdlWindow::toggle_fullscreen() {
    const bool full = (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(window_.get(), full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
}

// ---- Picture ----

void SdlWindow::present(const Screen& screen) {
    // A window forced past the size limit (the window manager ignored it, or there is none) is brought back
    // within it before anything is drawn: asking the renderer for its size alone would make a framebuffer of
    // the whole window. Only the latest size counts; the resize that follows draws the picture.
    int window_w = 0, window_h = 0;
    SDL_GetWindowSize(window_.get(), &window_w, &window_h);
    if (window_w > limit_w_ || window_h > limit_h_) {
        SDL_SetWindowSize(window_.get(), std::min(window_w, limit_w_), std::min(window_h, limit_h_));
        return;
    }
    const Image image = render(screen);
    if (image.width <= 0 || image.height <= 0) return;
    frame_w_ = image.width;
    frame_h_ = image.height;
    frame_pixels_.resize(image.pixels.size());
    std::transform(image.pixels.begin(), image.pixels.end(), frame_pixels_.begin(), [](const Rgb& c) {
        return 0xFF000000u | (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | std::uint32_t{c.b};
    });

    int output_w = 0, output_h = 0;
    SDL_GetRendererOutputSize(renderer_.get(), &output_w, &output_h);
    // High-density displays have more pixels than window units; the limit is in units.
    const int limit_px_w =
        window_w > 0 ? static_cast<int>(static_cast<long long>(limit_w_) * output_w / window_w) : limit_w_;
    const int limit_px_h =
        window_h > 0 ? static_cast<int>(static_cast<long long>(limit_h_) * output_h / window_h) : limit_h_;
    const FrameLayout layout =
        layout_frame(output_w, output_h, frame_w_, frame_h_, shape_of(config_), limit_px_w, limit_px_h);
    if (layout.shown.w <= 0 || layout.shown.h <= 0) return;
    if (scale_on_cpu_) {
        draw_scaled_on_cpu(layout);
    } else {
        draw_scaled_on_gpu(layout);
    }
    if (config_.keep_presented_frames) read_back(layout.shown);
    SDL_RenderPresent(renderer_.get());
    ++frames_presented_;
}

void SdlWindow::draw_scaled_on_gpu(const FrameLayout& layout) {
    SDL_Renderer* renderer = renderer_.get();
    SDL_Texture* frame = frame_texture_.ensure(renderer, SDL_TEXTUREACCESS_STREAMING, frame_w_, frame_h_,
                                               SDL_ScaleModeNearest);
    if (frame == nullptr) return;
    SDL_UpdateTexture(frame, nullptr, frame_pixels_.data(), frame_w_ * 4);

    // Whole multiples with hard edges first, then one smooth step down to the window.
    SDL_Texture* source = frame;
    if (can_upscale_) {
        SDL_Texture* upscaled = upscaled_.ensure(renderer, SDL_TEXTUREACCESS_TARGET, layout.upscaled_w,
                                                 layout.upscaled_h, SDL_ScaleModeLinear);
        if (upscaled != nullptr && SDL_SetRenderTarget(renderer, upscaled) == 0) {
            SDL_RenderCopy(renderer, frame, nullptr, nullptr);
            SDL_SetRenderTarget(renderer, nullptr);
            source = upscaled;
        }
    }
    const SDL_Rect shown{layout.shown.x, layout.shown.y, layout.shown.w, layout.shown.h};
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, source, nullptr, &shown);
}

void SdlWindow::draw_scaled_on_cpu(const FrameLayout& layout) {
    SDL_Renderer* renderer = renderer_.get();
    SDL_Texture* shown_texture =
        // Drawn at its own size: the scale mode does not matter.
        shown_texture_.ensure(renderer, SDL_TEXTUREACCESS_STREAMING, layout.shown.w, layout.shown.h,
                              SDL_ScaleModeNearest);
    if (shown_texture == nullptr) return;
    void* pixels = nullptr;
    int pitch_bytes = 0;
    if (SDL_LockTexture(shown_texture, nullptr, &pixels, &pitch_bytes) != 0) return;
    scaler_.scale(frame_pixels_, frame_w_, frame_h_, static_cast<std::uint32_t*>(pixels), layout.shown.w,
                  layout.shown.h, pitch_bytes / 4);
    SDL_UnlockTexture(shown_texture);

    int output_w = 0, output_h = 0;
    SDL_GetRendererOutputSize(renderer, &output_w, &output_h);
    // The border needs clearing only where the picture does not cover the window.
    if (layout.shown.w != output_w || layout.shown.h != output_h) {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
    }
    const SDL_Rect shown{layout.shown.x, layout.shown.y, layout.shown.w, layout.shown.h};
    SDL_RenderCopy(renderer, shown_texture, nullptr, &shown);
}

void SdlWindow::read_back(const PixelRect& shown) {
    const SDL_Rect rect{shown.x, shown.y, shown.w, shown.h};
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(shown.w) * static_cast<std::size_t>(shown.h) * 3);
    if (SDL_RenderReadPixels(renderer_.get(), &rect, SDL_PIXELFORMAT_RGB24, rgb.data(), shown.w * 3) != 0)
        return;
    last_frame_.width = shown.w;
    last_frame_.height = shown.h;
    last_frame_.pixels.resize(rgb.size() / 3);
    for (std::size_t i = 0; i < last_frame_.pixels.size(); ++i)
        last_frame_.pixels[i] = Rgb{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
}

}  // namespace warptrail
