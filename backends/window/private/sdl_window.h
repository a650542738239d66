// SPDX-License-Identifier: MIT
// The window and its picture: opening a window on a display, choosing the renderer, and drawing the PC's
// screen into it sharply scaled and letterboxed (backends/window/private/frame_layout.h, sharp_scale.h).
#pragma once

#include <SDL_render.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "backends/window/private/frame_layout.h"
#include "backends/window/private/sharp_scale.h"
#include "backends/window/sdl_config.h"
#include "pc/picture.h"

namespace warptrail {

class Screen;

// A texture that destroys itself, with the size it was made at.
class SdlTexture final {
  public:
    // The texture (ARGB8888), made anew when there is none or its size differs; nullptr when it cannot be
    // made.
    SDL_Texture* ensure(SDL_Renderer* renderer, SDL_TextureAccess access, int w, int h,
                        SDL_ScaleMode scale_mode);
    SDL_Texture* get() const { return texture_.get(); }
    void reset() { texture_.reset(); }

  private:
    struct Destroy {
        void operator()(SDL_Texture* texture) const;
    };
    std::unique_ptr<SDL_Texture, Destroy> texture_;
    int w_ = 0;
    int h_ = 0;
};

class SdlWindow final {
  public:
    // Initialises SDL's video and opens the window; nullptr and the reason (safe to print) when there is no
    // display to show it on. `verbose`: SDL's own messages, and the renderer chosen, on stderr.
    static std::unique_ptr<SdlWindow> open(const SdlConfig& config, bool verbose, std::string& error);
    ~SdlWindow();
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    // Draws the screen and presents it (with vsync where the renderer has it). A window of no size draws
    // nothing.
    void present(const Screen& screen);
    // The renderer lost its textures (a device reset): they are made again at the next picture.
    void forget_textures();
    void set_title(const char* title);
    // Desktop full screen on and off (Alt+Enter); the cursor hides in full screen.
    void toggle_fullscreen();

    // The display's refresh interval: no use presenting more often.
    std::chrono::nanoseconds refresh_interval() const { return refresh_interval_; }
    SDL_Window* sdl_window() const { return window_.get(); }
    // Pictures presented so far, and the last one as read back from the renderer (keep_presented_frames).
    std::uint64_t frames_presented() const { return frames_presented_; }
    const Image& last_presented_frame() const { return last_frame_; }

  private:
    SdlWindow(const SdlConfig& config, bool verbose) : config_(config), verbose_(verbose) {}
    bool open_window(std::string& error);
    // The game's icon on the window, for the window manager, the task bar and the window switcher.
    void set_icon();
    // The frame's pixels into the renderer's back buffer at `shown`, scaled sharply one way or the other.
    void draw_scaled_on_gpu(const FrameLayout& layout);
    void draw_scaled_on_cpu(const FrameLayout& layout);
    void read_back(const PixelRect& shown);

    struct VideoSubsystem {
        bool open = false;
        ~VideoSubsystem();
    };
    struct DestroyWindow {
        void operator()(SDL_Window* window) const;
    };
    struct DestroyRenderer {
        void operator()(SDL_Renderer* renderer) const;
    };

    SdlConfig config_;
    bool verbose_ = false;
    // In this order, so that they go in the reverse one: textures, renderer, window, video.
    VideoSubsystem video_;
    std::unique_ptr<SDL_Window, DestroyWindow> window_;
    std::unique_ptr<SDL_Renderer, DestroyRenderer> renderer_;
    SdlTexture frame_texture_;  // the screen as rendered, 320x200 or 640x200
    SdlTexture upscaled_;       // its whole-multiple enlargement, on the GPU
    SdlTexture shown_texture_;  // the picture at the size shown, scaled on the CPU

    bool can_upscale_ = false;
    bool scale_on_cpu_ = false;  // the renderer draws on the CPU: one pass of our own is cheaper than two
    std::chrono::nanoseconds refresh_interval_ = std::chrono::microseconds(16'667);
    // The largest picture worth drawing: the size of the displays together (or of the window asked for).
    int limit_w_ = 7680;  // until the displays are known: an 8K screen
    int limit_h_ = 4320;
    int frame_w_ = 0;
    int frame_h_ = 0;
    std::vector<std::uint32_t> frame_pixels_;
    SharpScaler scaler_;
    std::uint64_t frames_presented_ = 0;
    Image last_frame_;
};

}  // namespace warptrail
