// SPDX-License-Identifier: MIT
// Where the PC's picture goes in a window of any size, and how it is scaled there.
#pragma once

namespace warptrail {

struct PixelRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The picture is scaled up by whole numbers of pixels to at least the size it is shown at, then smoothly
// down to that size: every screen pixel keeps a sharp square (or 1.2-tall) shape, with no uneven rows.
struct FrameLayout {
    PixelRect shown;     // the picture in the output, centred; the rest is black border
    int upscaled_w = 0;  // the whole multiple of the source the picture goes through
    int upscaled_h = 0;
};

// The monitor showed 320x200 on a 4:3 tube, so each pixel was 1.2 times as tall as wide. Text mode has the
// same shape on the tube; square pixels give 320:200.
struct DisplayShape {
    int w = 4;
    int h = 3;
};
inline constexpr DisplayShape kMonitorShape{4, 3};
inline constexpr DisplayShape kSquarePixelShape{8, 5};
inline constexpr int kNoDrawLimit = 1 << 30;

// The picture is never drawn larger than max_w x max_h (the display it is on: more cannot be seen); in a
// larger output it stays at that size, centred.
FrameLayout layout_frame(int output_w, int output_h, int source_w, int source_h, DisplayShape shape,
                         int max_w = kNoDrawLimit, int max_h = kNoDrawLimit);

// The window size for a whole-number scale of the 320x200 screen.
struct WindowSize {
    int w = 0;
    int h = 0;
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};
WindowSize window_size_for_scale(int scale, DisplayShape shape);
// The largest scale (at least 1) whose window takes at most nine tenths of the desktop each way.
int default_scale(int desktop_w, int desktop_h, DisplayShape shape);
// The scale asked for (--scale), lowered where its window would not fit the desktop to the largest that does
// (at least 1): a window larger than the display opens partly off it, at negative coordinates.
int fitting_scale(int asked, int desktop_w, int desktop_h, DisplayShape shape);

}  // namespace warptrail
