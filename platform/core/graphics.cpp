// SPDX-License-Identifier: MIT
#include "platform/core/graphics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/core/errors.h"
#include "platform/core/screen.h"

namespace warptrail {
namespace {

constexpr int kMaxX = Screen::kWidthPx - 1;
constexpr int kMaxY = Screen::kHeightPx - 1;
constexpr std::size_t kSpriteHeaderBytes = 4;
constexpr int kPixelsPerByte = 4;
constexpr int kBitsPerPixel = 2;

[[noreturn]] void illegal() { throw FatalError{FatalKind::IllegalFunctionCall}; }

void require_graphics(const Screen& screen) {
    if (screen.mode() != Mode::Graphics) illegal();
}

// Colour numbers are two bits; anything the caller passes beyond them is ignored rather than refused.
int color_bits(int color) { return color & 3; }

bool on_screen(int x, int y) { return x >= 0 && x <= kMaxX && y >= 0 && y <= kMaxY; }

Point clamped(int x, int y) { return {std::clamp(x, 0, kMaxX), std::clamp(y, 0, kMaxY)}; }

int sign(int v) { return (v > 0) - (v < 0); }

// The line walk between two points already on the screen. It starts at the first point, so a line and its
// reverse may set different pixels; the game's collisions see exactly these.
void walk_line(Screen& screen, Point from, Point to, int color) {
    const int dx = to.x - from.x;
    const int dy = to.y - from.y;
    // Level and upright lines (the sparks' single pixels, boxes, frames) set the same pixels as the walk.
    if (dy == 0) {
        screen.set_row_px(std::min(from.x, to.x), std::max(from.x, to.x), from.y, color);
        return;
    }
    if (dx == 0) {
        screen.set_column_px(from.x, std::min(from.y, to.y), std::max(from.y, to.y), color);
        return;
    }
    const bool x_major = std::abs(dx) > std::abs(dy);  // a tie steps along y
    const int major = x_major ? std::abs(dx) : std::abs(dy);
    const int minor = x_major ? std::abs(dy) : std::abs(dx);
    const Point major_step = x_major ? Point{sign(dx), 0} : Point{0, sign(dy)};
    const Point minor_step = x_major ? Point{0, sign(dy)} : Point{sign(dx), 0};
    int error = major / 2;
    Point p = from;
    for (int i = 0; i <= major; ++i) {
        screen.set_px(p.x, p.y, color);
        error += minor;
        if (error >= major) {
            error -= major;
            p.x += minor_step.x;
            p.y += minor_step.y;
        }
        p.x += major_step.x;
        p.y += major_step.y;
    }
}

std::int64_t floor_div(std::int64_t num, std::int64_t den) {
    std::int64_t q = num / den;
    if ((num % den != 0) && ((num < 0) != (den < 0))) --q;
    return q;
}

// Single-precision constants of the arc: the PC computes in floats, and so must we to set the same pixels.
// 1/sqrt(2): an eighth of the circle ends where both offsets are the radius times this.
constexpr float kInverseSqrt2 = 0.70710677f;
// 1/(2 pi): radians to turns.
constexpr float kInverseTwoPi = 0.15915494f;
// Circles are squeezed on one axis by a factor in 256ths; with no aspect given, 213/256 (about 5/6) of the
// vertical offsets makes them round on the monitor's tall pixels.
constexpr int kAspectOne = 256;
constexpr int kDefaultAspect = 213;
// The squeeze factor is a 16-bit number on the PC.
constexpr float kLargestAspectFactor = 32767.0f;
// With no end angle the arc runs on to a unit value no circle reaches: the full circle.
constexpr int kArcOpenEnd = 65535;

// One end of an arc as a position along the circle, counted in arc units from angle 0; and whether a line
// from the centre is asked for at that end (a negative angle), until it is drawn.
struct ArcEnd {
    int unit = 0;
    bool radius_line = false;
};

// units_per_eighth: the arc units in one eighth of the circle (the whole circle has eight times as many).
ArcEnd arc_end_at(std::optional<float> angle_rad, int units_per_eighth, int unit_when_absent) {
    if (!angle_rad) return {unit_when_absent, false};
    float angle = *angle_rad;
    if (angle == 0.0f) return {0, false};
    ArcEnd end;
    if (angle < 0.0f) {
        end.radius_line = true;
        angle = -angle;
    }
    const float turns = angle * kInverseTwoPi;
    if (!(turns <= 1.0f)) illegal();  // also refuses NaN
    end.unit = static_cast<int>(std::lround(static_cast<float>(8 * units_per_eighth) * turns));
    return end;
}

// How one axis of the arc's offsets is squeezed to make circles look round on the screen's tall pixels.
struct Aspect {
    int factor = kDefaultAspect;  // in 256ths
    bool scales_y = true;         // otherwise x
    bool scales_x_axis() const { return factor < kAspectOne && !scales_y; }
    bool scales_y_axis() const { return factor < kAspectOne && scales_y; }
    // An offset on a squeezed axis, rounded half up.
    int scale(int offset) const {
        return static_cast<int>(
            floor_div(static_cast<std::int64_t>(offset) * factor + kAspectOne / 2, kAspectOne));
    }
};

Aspect arc_aspect(std::optional<float> aspect) {
    if (!aspect) return {};
    if (!std::isfinite(*aspect)) illegal();
    const float ratio = *aspect;
    // Below 1 the vertical offsets shrink; from 1 up the horizontal ones, by the inverse.
    const float factor =
        ratio < 1.0f ? ratio * static_cast<float>(kAspectOne) : static_cast<float>(kAspectOne) / ratio;
    if (std::fabs(factor) > kLargestAspectFactor) illegal();
    return {static_cast<int>(std::lround(factor)), ratio < 1.0f};
}

// The midpoint walk of a circle's first eighth in half units: each step moves one half unit across the axis
// of angle 0 and, when the error says so, one half unit in along it. Walked once to measure, once to plot.
struct EighthWalk {
    int across2 = 0;
    int along2 = 0;
    int error = 0;

    explicit EighthWalk(int radius) : along2(2 * radius) {}
    void step() {
        error += 2 * across2 + 1;
        ++across2;
        if (error >= 0) {
            error -= 2 * along2 - 1;
            --along2;
        }
    }
};

bool known_mode(PutMode mode) {
    switch (mode) {
        case PutMode::Xor:
        case PutMode::Copy:
        case PutMode::Invert:
        case PutMode::Or:
        case PutMode::And:
            return true;
    }
    return false;
}

int combine(PutMode mode, int under, int image) {
    switch (mode) {
        case PutMode::Xor:
            return under ^ image;
        case PutMode::Copy:
            return image;
        case PutMode::Invert:
            return 3 - image;
        case PutMode::Or:
            return under | image;
        case PutMode::And:
            return under & image;
    }
    return under;
}

}  // namespace

void Graphics::draw_line(int x1, int y1, int x2, int y2, int color) {
    require_graphics(screen_);
    if (x1 == x2 && y1 == y2) {
        // A line of one point (the crash's sparks): its pixel, pulled onto the screen like any end.
        const Point p = clamped(x1, y1);
        screen_.set_px(p.x, p.y, color_bits(color));
    } else {
        walk_line(screen_, clamped(x1, y1), clamped(x2, y2), color_bits(color));
    }
    screen_.reference = {x2, y2};
}

void Graphics::draw_box(int x1, int y1, int x2, int y2, int color) {
    require_graphics(screen_);
    const Point a = clamped(x1, y1);
    const Point b = clamped(x2, y2);
    const int c = color_bits(color);
    walk_line(screen_, {a.x, a.y}, {b.x, a.y}, c);
    walk_line(screen_, {b.x, a.y}, {b.x, b.y}, c);
    walk_line(screen_, {b.x, b.y}, {a.x, b.y}, c);
    walk_line(screen_, {a.x, b.y}, {a.x, a.y}, c);
    screen_.reference = {x2, y2};
}

void Graphics::fill_box(int x1, int y1, int x2, int y2, int color) {
    require_graphics(screen_);
    const Point a = clamped(x1, y1);
    const Point b = clamped(x2, y2);
    const int c = color_bits(color);
    for (int y = std::min(a.y, b.y); y <= std::max(a.y, b.y); ++y) {
        for (int x = std::min(a.x, b.x); x <= std::max(a.x, b.x); ++x) screen_.set_px(x, y, c);
    }
    screen_.reference = {x2, y2};
}

void Graphics::set_pixel(int x, int y, int color) {
    require_graphics(screen_);
    screen_.set_px(x, y, color_bits(color));  // nothing happens off the screen
    screen_.reference = {x, y};
}

int Graphics::read_pixel(int x, int y) const {
    require_graphics(screen_);
    return screen_.pixel(x, y);
}

void Graphics::draw_arc(int cx, int cy, int radius, int color, std::optional<float> start_rad,
                        std::optional<float> end_rad, std::optional<float> aspect) {
    require_graphics(screen_);
    if (radius < 0) illegal();
    const int ink = color_bits(color);
    const int units_per_eighth = static_cast<int>(std::lround(static_cast<float>(radius) * kInverseSqrt2));
    ArcEnd start = arc_end_at(start_rad, units_per_eighth, 0);
    ArcEnd end = arc_end_at(end_rad, units_per_eighth, kArcOpenEnd);
    const Aspect squeeze = arc_aspect(aspect);
    // A start beyond the end runs the other way round, through angle 0.
    const bool wrapped = start.unit > end.unit;
    if (wrapped) std::swap(start, end);

    const Point centre_on_screen = clamped(cx, cy);
    // One point of the circle at its unit value along it: an end gets its point or its radius line (once),
    // the points between the ends are set, and everything off the screen is skipped, never clamped.
    const auto plot_point = [&](int dx, int dy, int unit) {
        const int x = cx + dx;
        const int y = cy + dy;
        if (unit == start.unit || unit == end.unit) {
            ArcEnd& at = unit == start.unit ? start : end;
            if (at.radius_line) {
                at.radius_line = false;
                if (on_screen(x, y)) walk_line(screen_, centre_on_screen, {x, y}, ink);
            } else {
                screen_.set_px(x, y, ink);
            }
            return;
        }
        const bool inside =
            wrapped ? (unit < start.unit || unit > end.unit) : (unit > start.unit && unit < end.unit);
        if (inside) screen_.set_px(x, y, ink);
    };
    const auto squeezed_x = [&](int offset) {
        return squeeze.scales_x_axis() ? squeeze.scale(offset) : offset;
    };
    const auto squeezed_y = [&](int offset) {
        return squeeze.scales_y_axis() ? squeeze.scale(offset) : offset;
    };
    // The first eighth of the circle, walked in doubled coordinates so that the half-pixel rounding of
    // `along` stays exact: across2 climbs from 0 while along2 falls from twice the radius, until they meet at
    // 45 degrees. Walked once without plotting for how far `across` goes.
    int last_across = 0;
    for (EighthWalk walk(radius);; walk.step()) {
        if (walk.across2 % 2 == 0) {
            last_across = walk.across2 / 2;
            if (walk.across2 >= walk.along2) break;
        }
    }
    // The eight mirror images' unit values run from base to base + sign * last_across. Without radius lines
    // only the points within the arc are set, all in the same colour, so a mirror image whose whole run lies
    // outside the arc sets nothing and is passed over (an arc of the spirals lies in two or three of them).
    constexpr std::array<int, 8> kMirrorBase{0, 2, 4, 6, 2, 4, 6, 8};
    constexpr std::array<int, 8> kMirrorSign{1, 1, 1, 1, -1, -1, -1, -1};
    std::array<bool, 8> mirror_on{};
    for (std::size_t m = 0; m < mirror_on.size(); ++m) {
        const int base = kMirrorBase[m] * units_per_eighth;
        const int lo = kMirrorSign[m] > 0 ? base : base - last_across;
        const int hi = kMirrorSign[m] > 0 ? base + last_across : base;
        const bool meets_arc =
            wrapped ? (lo <= start.unit || hi >= end.unit) : (hi >= start.unit && lo <= end.unit);
        mirror_on[m] = meets_arc || start.radius_line || end.radius_line;
    }
    // The eight mirror images of one point of the first eighth, `across` the axis of angle 0 and `along` it,
    // each with its unit value counted counterclockwise from that axis. The order is kept: where two points
    // share a unit value, the first one plotted takes that end's radius line.
    const auto plot_eight = [&](int across, int along) {
        if (mirror_on[0]) plot_point(squeezed_x(along), -squeezed_y(across), across);
        if (mirror_on[1]) plot_point(-squeezed_x(across), -squeezed_y(along), 2 * units_per_eighth + across);
        if (mirror_on[2]) plot_point(-squeezed_x(along), squeezed_y(across), 4 * units_per_eighth + across);
        if (mirror_on[3]) plot_point(squeezed_x(across), squeezed_y(along), 6 * units_per_eighth + across);
        if (mirror_on[4]) plot_point(squeezed_x(across), -squeezed_y(along), 2 * units_per_eighth - across);
        if (mirror_on[5]) plot_point(-squeezed_x(along), -squeezed_y(across), 4 * units_per_eighth - across);
        if (mirror_on[6]) plot_point(-squeezed_x(across), squeezed_y(along), 6 * units_per_eighth - across);
        if (mirror_on[7]) plot_point(squeezed_x(along), squeezed_y(across), 8 * units_per_eighth - across);
    };

    for (EighthWalk walk(radius);; walk.step()) {
        if (walk.across2 % 2 == 0) {
            plot_eight(walk.across2 / 2, (walk.along2 + 1) / 2);
            if (walk.across2 >= walk.along2) break;
        }
    }
    screen_.reference = {cx, cy};
}

void Graphics::capture_sprite(int x1, int y1, int x2, int y2, std::span<std::uint8_t> buffer) {
    require_graphics(screen_);
    // Corners off the screen are clamped onto it, as the drawing operations do, so a capture always holds
    // screen pixels.
    const Point a = clamped(x1, y1);
    const Point b = clamped(x2, y2);
    const int left = std::min(a.x, b.x);
    const int top = std::min(a.y, b.y);
    const int width = std::max(a.x, b.x) - left + 1;
    const int height = std::max(a.y, b.y) - top + 1;
    const int width_bits = width * kBitsPerPixel;
    const auto row_bytes = static_cast<std::size_t>((width_bits + 7) / 8);
    const std::size_t needed = kSpriteHeaderBytes + static_cast<std::size_t>(height) * row_bytes;
    if (buffer.size() < needed) illegal();

    buffer[0] = static_cast<std::uint8_t>(width_bits & 0xFF);
    buffer[1] = static_cast<std::uint8_t>(width_bits >> 8);
    buffer[2] = static_cast<std::uint8_t>(height & 0xFF);
    buffer[3] = static_cast<std::uint8_t>(height >> 8);
    std::fill(buffer.begin() + kSpriteHeaderBytes, buffer.begin() + static_cast<std::ptrdiff_t>(needed), 0);
    for (int row = 0; row < height; ++row) {
        const std::size_t row_start = kSpriteHeaderBytes + static_cast<std::size_t>(row) * row_bytes;
        for (int col = 0; col < width; ++col) {
            const int shift = 6 - kBitsPerPixel * (col % kPixelsPerByte);
            buffer[row_start + static_cast<std::size_t>(col / kPixelsPerByte)] |=
                static_cast<std::uint8_t>(screen_.pixel(left + col, top + row) << shift);
        }
    }
    screen_.reference = {x2, y2};
}

void Graphics::put_sprite(std::span<const std::uint8_t> buffer, int x, int y, Place place, PutMode mode) {
    require_graphics(screen_);
    if (place == Place::Relative) {
        x += screen_.reference.x;
        y += screen_.reference.y;
    }
    screen_.reference = {x, y};

    if (!known_mode(mode) || buffer.size() < kSpriteHeaderBytes) illegal();
    const int width_bits = buffer[0] | (buffer[1] << 8);
    const int height = buffer[2] | (buffer[3] << 8);
    const int width = width_bits / kBitsPerPixel;  // an odd stray bit holds no whole pixel
    const auto row_bytes = static_cast<std::size_t>((width_bits + 7) / 8);
    // A buffer shorter than its header claims was not written by a capture; reading past it is refused.
    if (buffer.size() < kSpriteHeaderBytes + static_cast<std::size_t>(height) * row_bytes) illegal();
    if (width == 0 || height == 0) return;
    if (!on_screen(x + width - 1, y + height - 1)) illegal();

    const int left = std::max(x, 0);
    const int top = std::max(y, 0);
    for (int row = 0; row < height; ++row) {
        const std::size_t row_start = kSpriteHeaderBytes + static_cast<std::size_t>(row) * row_bytes;
        for (int col = 0; col < width; ++col) {
            const int sx = left + col;
            const int sy = top + row;
            // Moving the image onto the left or top edge can push its far side past the screen; that part
            // has nowhere to go.
            if (!on_screen(sx, sy)) continue;
            const int shift = 6 - kBitsPerPixel * (col % kPixelsPerByte);
            const int image =
                (buffer[row_start + static_cast<std::size_t>(col / kPixelsPerByte)] >> shift) & 3;
            const int under = screen_.pixel(sx, sy);
            screen_.set_px(sx, sy, combine(mode, under, image));
        }
    }
}

}  // namespace warptrail
