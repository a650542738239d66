// SPDX-License-Identifier: MIT
// A run as an animated GIF, fed with the screen at the moments it is shown. Any backend can feed it: the
// headless one with its virtual clock, a replay with its schedule. Written through OutputFile, so a regular
// file appears whole or not at all.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/output_file.h"

namespace warptrail {

class Screen;

class GifAnimation final {
  public:
    // The picture: 640x400, the screen in square pixels (16:10, as the window's --no-aspect shows it), every
    // pixel an exact block: the 320x200 graphics screen's 2x2 GIF pixels, the 640x200 text screen's 1x2.
    // Shown at 640x200 it would be squashed to twice its width.
    static constexpr int kWidthPx = 640;
    static constexpr int kHeightPx = 400;
    static constexpr int kRowRepeat = 2;  // GIF rows per row of either screen
    // Viewers show a shorter frame for 100 ms or more, so changes closer than this are merged into one frame
    // that shows the later picture.
    static constexpr std::int64_t kMinFrameNs = 20'000'000;
    // The longest delay one GIF frame can hold, in centiseconds; a longer stillness takes more frames.
    static constexpr int kMaxDelayCs = 65535;

    GifAnimation();
    GifAnimation(const GifAnimation&) = delete;
    GifAnimation& operator=(const GifAnimation&) = delete;
    ~GifAnimation();

    // Opens path for the animation (replaced whole once finished). False, with reason(), when it cannot be.
    bool open(const std::string& path);
    // The screen as shown from at_ns on. Moments never go back; the first one is the animation's start.
    // Cheap when the screen has not changed since the last call (its version is looked at first).
    void show(const Screen& screen, std::int64_t at_ns);
    // Ends the animation at end_ns (the last picture is shown until then) and puts the file in place. False,
    // with reason(), when it could not be written; nothing is left behind then.
    bool finish(std::int64_t end_ns);

    const std::string& reason() const { return reason_; }
    bool is_open() const { return file_.is_open(); }
    // Frames written so far, and the sum of their delays in centiseconds.
    int frames_written() const { return frames_written_; }
    std::int64_t delay_written_cs() const { return written_cs_; }

  private:
    using Canvas = std::vector<std::uint8_t>;  // kWidthPx * kHeightPx colour numbers, 0..15
    struct Frame {
        Canvas canvas;
        std::int64_t start_ns = 0;
    };
    struct Encoder;

    void draw(const Screen& screen, Canvas& canvas);
    // The pending picture's end is known: it becomes the held frame, the held one written until then.
    void promote_pending();
    // Writes held_ as the frame shown until end_ns.
    void write_held(std::int64_t end_ns);
    void write_image(const Canvas& canvas, int delay_cs);
    void fail(const std::string& why);

    OutputFile file_;
    std::unique_ptr<Encoder> encoder_;
    std::string reason_;
    bool started_ = false;
    std::int64_t start_ns_ = 0;
    std::uint64_t version_ = 0;
    // The picture a viewer has after the frames written; empty before the first.
    Canvas shown_;
    // The frame whose end is known to be far enough away, kept back so that a last frame too short to be
    // shown can still be merged into it; and the newest picture, whose end is not known yet.
    Frame held_;
    bool have_held_ = false;
    Frame pending_;
    bool have_pending_ = false;
    int frames_written_ = 0;
    std::int64_t written_cs_ = 0;
};

}  // namespace warptrail
