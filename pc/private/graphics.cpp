// SPDX-License-Identifier: MIT
#include "pc/graphics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "pc/errors.h"
#include "pc/rounding.h"
#include "pc/screen.h"

namespace warptrail {
namespace {

constexpr int kMaxX = Screen::kWidthPx - 1;
constexpr int kMaxY = Screen::kHeightPx - 1;
constexpr std::size_t kSpriteHeaderBytes = 4;
constexpr int kPixelsPerByte = 4;
constexpr int kBitsPerPixel = 2;

[[noreturn]] void illegal() { throw FatalError{FatalKind::IllegalFunctionCall}; }

// Colour numbers are two bits; anything the caller passes beyond them is ignored rather than refused.
int color_bits(int color) { return color & 3; }

bool on_screen(int x, int y) { return x >= 0 && x <= kMaxX && y >= 0 && y <= kMaxY; }

int sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

// The line walk between two points already on the screen. It starts at the first point, so a line and its
// reverse may set different pixels; the game's collisions see exactly these.
void Graphics::walk_line(Point from, Point to, int color) {
    Screen& screen = screen_;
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

namespace {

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
[[gnu::always_inline]] inline ArcEnd arc_end_at(std::optional<float> angle_rad, int units_per_eighth,
                                                int unit_when_absent) {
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
    end.unit = static_cast<int>(round_half_away(static_cast<float>(8 * units_per_eighth) * turns));
    return end;
}

// How one axis of the arc's offsets is squeezed to make circles look round on the screen's tall pixels.
struct Aspect {
    int factor = kDefaultAspect;  // in 256ths
    bool scales_y = true;         // otherwise x
    bool scales_x_axis() const { return factor < kAspectOne && !scales_y; }
    bool scales_y_axis() const { return factor < kAspectOne && scales_y; }
    // An offset on a squeezed axis, rounded half up: (offset * factor + 128) / 256 rounded down, the shift
    // of a negative number rounding down as well.
    int scale(int offset) const {
        static_assert(kAspectOne == 1 << 8);
        return static_cast<int>((static_cast<std::int64_t>(offset) * factor + kAspectOne / 2) >> 8);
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
    return {static_cast<int>(round_half_away(factor)), ratio < 1.0f};
}

// The midpoint walk of a circle's first eighth in half units: each step moves one half unit across the axis
// of angle 0 and, when the error says so, one half unit in along it, until the two meet at 45 degrees. Every
// whole `across` (0, 1, 2, ...) gives one point, with `along` rounded from its half units.
template <typename Point>
constexpr void walk_eighth(int radius, Point&& point) {
    int across2 = 0;
    int along2 = 2 * radius;
    int error = 0;
    for (;;) {
        if (across2 % 2 == 0) {
            point(across2 / 2, (along2 + 1) / 2);
            if (across2 >= along2) return;
        }
        error += 2 * across2 + 1;
        ++across2;
        if (error >= 0) {
            error -= 2 * along2 - 1;
            --along2;
        }
    }
}

// The first eighth of every circle up to this radius (the spirals' 1 to 20 and more), walked once at build
// time: kEighthAlong[kEighthStart[r] + across] is `along`, for across = 0 up to the eighth's last.
constexpr int kTabledRadii = 64;
constexpr std::array<int, kTabledRadii + 1> kEighthStart = [] {
    std::array<int, kTabledRadii + 1> start{};
    for (int r = 0; r < kTabledRadii; ++r) {
        int points = 0;
        walk_eighth(r, [&](int, int) { ++points; });
        start[static_cast<std::size_t>(r + 1)] = start[static_cast<std::size_t>(r)] + points;
    }
    return start;
}();
constexpr auto kEighthAlong = [] {
    std::array<std::int16_t, static_cast<std::size_t>(kEighthStart[kTabledRadii])> along{};
    for (int r = 0; r < kTabledRadii; ++r) {
        walk_eighth(r, [&](int across, int a) {
            along[static_cast<std::size_t>(kEighthStart[static_cast<std::size_t>(r)] + across)] =
                static_cast<std::int16_t>(a);
        });
    }
    return along;
}();

// The arc units in an eighth of each tabled circle, the radius over the square root of two rounded as
// round_half_away rounds a value from 0 up (in double precision, plus a half, truncated).
constexpr auto kUnitsPerEighth = [] {
    std::array<int, kTabledRadii> units{};
    for (int r = 0; r < kTabledRadii; ++r) {
        units[static_cast<std::size_t>(r)] =
            static_cast<int>(static_cast<double>(static_cast<float>(r) * kInverseSqrt2) + 0.5);
    }
    return units;
}();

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

void Graphics::fill_box(int x1, int y1, int x2, int y2, int color) {
    require_graphics();
    const Point a = clamped(x1, y1);
    const Point b = clamped(x2, y2);
    const int c = color_bits(color);
    for (int y = std::min(a.y, b.y); y <= std::max(a.y, b.y); ++y) {
        for (int x = std::min(a.x, b.x); x <= std::max(a.x, b.x); ++x) screen_.set_px(x, y, c);
    }
    screen_.reference = {x2, y2};
}

void Graphics::set_pixel(int x, int y, int color) {
    require_graphics();
    screen_.set_px(x, y, color_bits(color));  // nothing happens off the screen
    screen_.reference = {x, y};
}

int Graphics::read_pixel(int x, int y) const {
    require_graphics();
    return screen_.pixel(x, y);
}

// Inline into the arc: the spirals' radii are all in the table.
[[gnu::always_inline]] inline std::span<const std::int16_t> Graphics::octant(int radius) {
    if (radius < kTabledRadii) {
        const auto r = static_cast<std::size_t>(radius);
        return std::span<const std::int16_t>(kEighthAlong)
            .subspan(static_cast<std::size_t>(kEighthStart[r]),
                     static_cast<std::size_t>(kEighthStart[r + 1] - kEighthStart[r]));
    }
    return wide_octant(radius);
}

std::span<const std::int16_t> Graphics::wide_octant(int radius) {
    if (radius != wide_radius_) {
        wide_octant_.clear();
        walk_eighth(radius,
                    [&](int, int along) { wide_octant_.push_back(static_cast<std::int16_t>(along)); });
        wide_radius_ = radius;
    }
    return wide_octant_;
}

namespace {

// The eight mirror images of a point of the first eighth, `across` the axis of angle 0 and `along` it, in the
// order they are plotted: which of the two gives the x offset, the offsets' signs (y grows downwards), and
// the point's unit value along the circle, base * units_per_eighth + sign * across.
struct Mirror {
    bool x_along = false;
    int x_sign = 1;
    int y_sign = 1;
    int unit_base = 0;  // in eighths
    int unit_sign = 1;
};
constexpr std::array<Mirror, 8> kMirrors{{
    {true, 1, -1, 0, 1},    // (X(along), -Y(across)): across
    {false, -1, -1, 2, 1},  // (-X(across), -Y(along)): 2M + across
    {true, -1, 1, 4, 1},    // (-X(along), Y(across)): 4M + across
    {false, 1, 1, 6, 1},    // (X(across), Y(along)): 6M + across
    {false, 1, -1, 2, -1},  // (X(across), -Y(along)): 2M - across
    {true, -1, -1, 4, -1},  // (-X(along), -Y(across)): 4M - across
    {false, -1, 1, 6, -1},  // (-X(across), Y(along)): 6M - across
    {true, 1, 1, 8, -1},    // (X(along), Y(across)): 8M - across
}};

}  // namespace

void Graphics::draw_arc(int cx, int cy, int radius, int color, std::optional<float> start_rad,
                        std::optional<float> end_rad, std::optional<float> aspect) {
    require_graphics();
    if (radius < 0) illegal();
    const int ink = color_bits(color);
    const int units_per_eighth =
        radius < kTabledRadii ? kUnitsPerEighth[static_cast<std::size_t>(radius)]
                              : static_cast<int>(round_half_away(static_cast<float>(radius) * kInverseSqrt2));
    ArcEnd start = arc_end_at(start_rad, units_per_eighth, 0);
    ArcEnd end = arc_end_at(end_rad, units_per_eighth, kArcOpenEnd);
    const Aspect squeeze = arc_aspect(aspect);
    // A start beyond the end runs the other way round, through angle 0.
    const bool wrapped = start.unit > end.unit;
    if (wrapped) std::swap(start, end);
    const std::span<const std::int16_t> eighth = octant(radius);
    const int last_across = static_cast<int>(eighth.size()) - 1;
    const auto squeezed_x = [&](int offset) {
        return squeeze.scales_x_axis() ? squeeze.scale(offset) : offset;
    };
    const auto squeezed_y = [&](int offset) {
        return squeeze.scales_y_axis() ? squeeze.scale(offset) : offset;
    };
    const auto point_of = [&](const Mirror& m, int across) {
        const int along = eighth[static_cast<std::size_t>(across)];
        return Point{cx + m.x_sign * squeezed_x(m.x_along ? along : across),
                     cy + m.y_sign * squeezed_y(m.x_along ? across : along)};
    };
    const auto unit_of = [&](const Mirror& m, int across) {
        return m.unit_base * units_per_eighth + m.unit_sign * across;
    };

    if (start.radius_line || end.radius_line) {
        // A line from the centre at an end: the first point plotted at that end's unit value takes it, so the
        // points go in their order, each tested. Off the screen a point is skipped, never clamped.
        const Point centre_on_screen = clamped(cx, cy);
        for (int across = 0; across <= last_across; ++across) {
            for (const Mirror& m : kMirrors) {
                const Point p = point_of(m, across);
                const int unit = unit_of(m, across);
                if (unit == start.unit || unit == end.unit) {
                    ArcEnd& at = unit == start.unit ? start : end;
                    if (at.radius_line) {
                        at.radius_line = false;
                        if (on_screen(p.x, p.y)) walk_line(centre_on_screen, p, ink);
                    } else {
                        screen_.set_px(p.x, p.y, ink);
                    }
                } else if (wrapped ? (unit < start.unit || unit > end.unit)
                                   : (unit > start.unit && unit < end.unit)) {
                    screen_.set_px(p.x, p.y, ink);
                }
            }
        }
        screen_.reference = {cx, cy};
        return;
    }
    // Without radius lines every point whose unit value lies in the arc (its ends included) is set in the one
    // colour, in any order. A mirror image's unit values run straight with `across`, so the arc is one range
    // of `across` in each (or two, for an arc through angle 0), clipped to the eighth.
    struct Range {
        int lo_unit = 0;
        int hi_unit = 0;
    };
    constexpr int kBelowEveryUnit = -(1 << 30);
    constexpr int kAboveEveryUnit = 1 << 30;
    const std::array<Range, 2> ranges =
        wrapped ? std::array<Range, 2>{{{kBelowEveryUnit, start.unit}, {end.unit, kAboveEveryUnit}}}
                : std::array<Range, 2>{{{start.unit, end.unit}, {1, 0}}};
    // An arc that does not pass angle 0 is one range: the second is not looked at.
    const int range_count = wrapped ? 2 : 1;
    const int m_units = units_per_eighth;
    const int x0 = cx;
    const int y0 = cy;
    const bool squeeze_x = squeeze.scales_x_axis();
    const bool squeeze_y = squeeze.scales_y_axis();
    const std::int16_t* const along_of = eighth.data();
    screen_.set_each_px(
        [=](auto& pen) {
            // Each mirror image with its signs and axes known to the compiler.
            const auto mirror = [&]<std::size_t M>(std::integral_constant<std::size_t, M>) {
                constexpr Mirror m = kMirrors[M];
                const auto point = [&](int across) {
                    const int along = along_of[across];
                    const int x_offset = m.x_along ? along : across;
                    const int y_offset = m.x_along ? across : along;
                    return Point{x0 + m.x_sign * (squeeze_x ? squeeze.scale(x_offset) : x_offset),
                                 y0 + m.y_sign * (squeeze_y ? squeeze.scale(y_offset) : y_offset)};
                };
                const int base = m.unit_base * m_units;
                for (int r = 0; r < range_count; ++r) {
                    const Range& range = ranges[static_cast<std::size_t>(r)];
                    // The across whose unit value lies in the range.
                    const int lo = std::max(m.unit_sign > 0 ? range.lo_unit - base : base - range.hi_unit, 0);
                    const int hi =
                        std::min(m.unit_sign > 0 ? range.hi_unit - base : base - range.lo_unit, last_across);
                    if (lo > hi) continue;
                    // Both offsets run one way along a range (along never grows with across, and the
                    // squeeze keeps order), so when its two ends are on the screen all of it is.
                    const Point first = point(lo);
                    const Point last = point(hi);
                    if (on_screen(first.x, first.y) && on_screen(last.x, last.y)) {
                        for (int across = lo; across <= hi; ++across) {
                            const Point p = point(across);
                            pen.put_on_screen(p.x, p.y);
                        }
                        pen.count_on_screen(hi - lo + 1, first.y, last.y);
                    } else {
                        for (int across = lo; across <= hi; ++across) {
                            const Point p = point(across);
                            pen.put(p.x, p.y);
                        }
                    }
                }
            };
            [&]<std::size_t... M>(std::index_sequence<M...>) {
                (mirror(std::integral_constant<std::size_t, M>{}), ...);
            }
            (std::make_index_sequence<kMirrors.size()>{});
        },
        ink);
    screen_.reference = {cx, cy};
}

void Graphics::capture_sprite(int x1, int y1, int x2, int y2, std::span<std::uint8_t> buffer) {
    require_graphics();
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
    require_graphics();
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
