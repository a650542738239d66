// SPDX-License-Identifier: MIT
#include "formats/animation/animation.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "pc/picture.h"
#include "pc/screen.h"

namespace warptrail {

namespace {

constexpr std::int64_t kNsPerCs = 10'000'000;
constexpr int kColors = 16;
constexpr int kColorBits = 8;  // the colour resolution the header declares
static_assert(GifAnimation::kWidthPx == 2 * Screen::kWidthPx &&
              GifAnimation::kHeightPx == GifAnimation::kRowRepeat * Screen::kHeightPx);
constexpr std::size_t kCanvasPx = static_cast<std::size_t>(GifAnimation::kWidthPx) * GifAnimation::kHeightPx;

struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
};

// The smallest rectangle holding every pixel that differs; empty when none does.
Rect changed_rect(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after) {
    constexpr int w = GifAnimation::kWidthPx;
    int top = GifAnimation::kHeightPx, bottom = -1, left = w, right = -1;
    for (int y = 0; y < GifAnimation::kHeightPx; ++y) {
        const std::uint8_t* a = before.data() + static_cast<std::size_t>(y) * w;
        const std::uint8_t* b = after.data() + static_cast<std::size_t>(y) * w;
        if (std::equal(a, a + w, b)) continue;
        top = std::min(top, y);
        bottom = y;
        int x0 = 0;
        while (a[x0] == b[x0]) ++x0;
        int x1 = w - 1;
        while (a[x1] == b[x1]) --x1;
        left = std::min(left, x0);
        right = std::max(right, x1);
    }
    if (bottom < 0) return Rect{};
    return Rect{left, top, right - left + 1, bottom - top + 1};
}

}  // namespace

// giflib writes through a function of ours into whichever string `sink` names: the encoder is used to try a
// frame both ways before the smaller one goes to the file.
struct GifAnimation::Encoder {
    GifFileType* gif = nullptr;
    std::string* sink = nullptr;
    ColorMapObject* palette = nullptr;
    std::string trial_opaque;
    std::string trial_transparent;
    std::vector<GifPixelType> line;

    static int write(GifFileType* gif, const GifByteType* bytes, int length) {
        auto* self = static_cast<Encoder*>(gif->UserData);
        self->sink->append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
        return length;
    }

    ~Encoder() {
        if (gif != nullptr) {
            std::string ignored;
            sink = &ignored;
            EGifCloseFile(gif, nullptr);
        }
        if (palette != nullptr) GifFreeMapObject(palette);
    }

    // One frame into *out: its control block (delay, transparency, left in place), then the rectangle.
    // pixel(x, y) gives the colour number to write.
    template <typename Pixel>
    bool encode(std::string& out, const Rect& r, int delay_cs, int transparent, Pixel pixel) {
        out.clear();
        sink = &out;
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSE_DO_NOT;
        control.UserInputFlag = false;
        control.DelayTime = delay_cs;
        control.TransparentColor = transparent;
        GifByteType extension[4];
        const auto length = static_cast<int>(EGifGCBToExtension(&control, extension));
        if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, length, extension) == GIF_ERROR) return false;
        if (EGifPutImageDesc(gif, r.left, r.top, r.width, r.height, false, nullptr) == GIF_ERROR)
            return false;
        line.resize(static_cast<std::size_t>(r.width));
        for (int y = r.top; y < r.top + r.height; ++y) {
            for (int x = 0; x < r.width; ++x) line[static_cast<std::size_t>(x)] = pixel(r.left + x, y);
            if (EGifPutLine(gif, line.data(), r.width) == GIF_ERROR) return false;
        }
        return true;
    }
};

GifAnimation::GifAnimation() = default;
GifAnimation::~GifAnimation() = default;

bool GifAnimation::open(const std::string& path) {
    reason_.clear();
    if (!file_.open(path, OutputFile::Kind::Replace)) {
        reason_ = file_.reason();
        return false;
    }
    encoder_ = std::make_unique<Encoder>();
    std::array<GifColorType, kColors> colors{};
    for (std::size_t i = 0; i < colors.size(); ++i) {
        colors[i] = GifColorType{kCgaColors[i].r, kCgaColors[i].g, kCgaColors[i].b};
    }
    encoder_->palette = GifMakeMapObject(kColors, colors.data());
    int error = 0;
    encoder_->gif = EGifOpen(encoder_.get(), &Encoder::write, &error);
    if (encoder_->palette == nullptr || encoder_->gif == nullptr) {
        fail("the picture could not be encoded");
        return false;
    }
    // No loop extension: browsers then play the animation once (a loop count of 1 would play it twice).
    std::string header;
    encoder_->sink = &header;
    EGifSetGifVersion(encoder_->gif, true);
    if (EGifPutScreenDesc(encoder_->gif, kWidthPx, kHeightPx, kColorBits, 0, encoder_->palette) ==
        GIF_ERROR) {
        fail("the picture could not be encoded");
        return false;
    }
    if (!file_.write(header)) fail(file_.reason());
    return reason_.empty();
}

void GifAnimation::fail(const std::string& why) {
    if (reason_.empty()) reason_ = why;
    file_ = OutputFile();  // abandoned: its temporary file goes
    encoder_.reset();
}

void GifAnimation::draw(const Screen& screen, Canvas& canvas) {
    canvas.resize(kCanvasPx);
    // Each row of the screen is drawn once and copied below itself.
    const auto repeat_row = [&](std::uint8_t* row) {
        for (int k = 1; k < kRowRepeat; ++k) std::copy_n(row, kWidthPx, row + k * kWidthPx);
    };
    if (screen.mode() == Mode::Graphics) {
        std::array<std::uint8_t, 4> numbers{};
        for (int c = 0; c < 4; ++c) {
            numbers[static_cast<std::size_t>(c)] = adapter_color(screen, c);
        }
        const std::uint8_t* pixel = screen.pixels().data();
        for (int y = 0; y < Screen::kHeightPx; ++y) {
            std::uint8_t* row = canvas.data() + static_cast<std::size_t>(y) * kRowRepeat * kWidthPx;
            std::uint8_t* out = row;
            for (int x = 0; x < Screen::kWidthPx; ++x) {
                const std::uint8_t n = numbers[*pixel++ & 3];
                *out++ = n;
                *out++ = n;
            }
            repeat_row(row);
        }
        return;
    }
    // Text screens are rare and few: drawn as the screenshot draws them.
    const IndexedImage image = render_indexed(screen);
    for (int y = 0; y < image.height && y * kRowRepeat < kHeightPx; ++y) {
        std::uint8_t* row = canvas.data() + static_cast<std::size_t>(y) * kRowRepeat * kWidthPx;
        std::copy_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(y) * image.width,
                    std::min(image.width, kWidthPx), row);
        repeat_row(row);
    }
}

void GifAnimation::show(const Screen& screen, std::int64_t at_ns) {
    if (encoder_ == nullptr) return;
    if (!started_) {
        started_ = true;
        start_ns_ = at_ns;
    } else if (screen.version() == version_) {
        return;
    }
    version_ = screen.version();
    at_ns = std::max(at_ns, have_pending_ ? pending_.start_ns : start_ns_);
    if (have_pending_ && at_ns - pending_.start_ns < kMinFrameNs) {
        draw(screen, pending_.canvas);  // merged: the later picture in the earlier frame's time
        return;
    }
    if (have_pending_) promote_pending();  // it lasted long enough to be a frame of its own
    pending_.start_ns = at_ns;
    draw(screen, pending_.canvas);
    have_pending_ = true;
}

void GifAnimation::promote_pending() {
    // A picture that shows nothing new lets the held frame go on.
    if (!(have_held_ && held_.canvas == pending_.canvas)) {
        if (have_held_) write_held(pending_.start_ns);
        std::swap(held_, pending_);
        have_held_ = true;
    }
    have_pending_ = false;
}

void GifAnimation::write_held(std::int64_t end_ns) {
    const auto cs = [&](std::int64_t t) { return (t - start_ns_ + kNsPerCs / 2) / kNsPerCs; };
    // Rounded at both ends from the start, so the rounding is carried and the delays add up to the run.
    std::int64_t delay_cs = cs(end_ns) - cs(held_.start_ns);
    do {
        auto part = static_cast<int>(std::min<std::int64_t>(delay_cs, kMaxDelayCs));
        if (delay_cs - part == 1) --part;  // no frame of 1 cs after it, which a viewer would stretch
        write_image(held_.canvas, part);   // after the first, nothing changes: a pixel that holds the time
        delay_cs -= part;
    } while (delay_cs > 0 && encoder_ != nullptr);
}

void GifAnimation::write_image(const Canvas& canvas, int delay_cs) {
    if (encoder_ == nullptr) return;
    const bool first = shown_.empty();
    Rect r = first ? Rect{0, 0, kWidthPx, kHeightPx} : changed_rect(shown_, canvas);
    if (r.empty()) r = Rect{0, 0, 1, 1};
    const auto at = [](int x, int y) {
        return static_cast<std::size_t>(y) * kWidthPx + static_cast<std::size_t>(x);
    };

    // Transparency for the unchanged pixels inside the rectangle needs a colour number that no changed pixel
    // has; the screen shows at most four colours, so there always is one.
    int transparent = NO_TRANSPARENT_COLOR;
    if (!first) {
        std::array<bool, kColors> used{};
        bool some_unchanged = false;
        for (int y = r.top; y < r.top + r.height; ++y) {
            for (int x = r.left; x < r.left + r.width; ++x) {
                const std::size_t i = at(x, y);
                if (canvas[i] == shown_[i]) {
                    some_unchanged = true;
                } else {
                    used[canvas[i] & 15] = true;
                }
            }
        }
        const auto unused = std::find(used.begin(), used.end(), false);
        if (some_unchanged && unused != used.end()) transparent = static_cast<int>(unused - used.begin());
    }

    Encoder& e = *encoder_;
    bool ok = e.encode(e.trial_opaque, r, delay_cs, NO_TRANSPARENT_COLOR,
                       [&](int x, int y) { return static_cast<GifPixelType>(canvas[at(x, y)]); });
    const std::string* chosen = &e.trial_opaque;
    if (ok && transparent != NO_TRANSPARENT_COLOR) {
        const auto t = static_cast<GifPixelType>(transparent);
        ok = e.encode(e.trial_transparent, r, delay_cs, transparent, [&](int x, int y) {
            const std::size_t i = at(x, y);
            return canvas[i] == shown_[i] ? t : static_cast<GifPixelType>(canvas[i]);
        });
        if (ok && e.trial_transparent.size() < e.trial_opaque.size()) chosen = &e.trial_transparent;
    }
    if (!ok) {
        fail("the picture could not be encoded");
        return;
    }
    if (!file_.write(*chosen)) {
        fail(file_.reason());
        return;
    }
    shown_ = canvas;
    ++frames_written_;
    written_cs_ += delay_cs;
}

bool GifAnimation::finish(std::int64_t end_ns) {
    if (encoder_ == nullptr) {
        if (reason_.empty()) reason_ = "the animation was never opened";
        return false;
    }
    if (!started_) {
        // Nothing was shown: one blank picture for the whole time.
        started_ = true;
        start_ns_ = end_ns;
        pending_ = Frame{Canvas(kCanvasPx, 0), end_ns};
        have_pending_ = true;
    }
    end_ns = std::max(end_ns, have_pending_ ? pending_.start_ns : start_ns_);
    if (have_pending_) {
        // The last picture is the final screen and must be seen: when it would be too short, it takes the
        // time it needs from the frame before, or, when that one cannot spare it, replaces its picture.
        if (have_held_ && end_ns - pending_.start_ns < kMinFrameNs) {
            if (end_ns - held_.start_ns >= 2 * kMinFrameNs) {
                pending_.start_ns = end_ns - kMinFrameNs;
            } else {
                held_.canvas = std::move(pending_.canvas);
                have_pending_ = false;
            }
        }
        if (have_pending_) promote_pending();
    }
    if (have_held_) write_held(end_ns);
    have_held_ = false;
    if (encoder_ == nullptr) return false;

    std::string trailer;
    encoder_->sink = &trailer;
    const int closed = EGifCloseFile(encoder_->gif, nullptr);
    encoder_->gif = nullptr;  // freed by the close, whatever it returned
    if (closed == GIF_ERROR) {
        fail("the picture could not be encoded");
        return false;
    }
    encoder_.reset();
    if (!file_.write(trailer) || !file_.finish()) {
        reason_ = file_.reason();
        return false;
    }
    return true;
}

}  // namespace warptrail
