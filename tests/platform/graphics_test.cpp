// SPDX-License-Identifier: MIT
#include "pc/graphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "pc/errors.h"
#include "pc/screen.h"

namespace warptrail {
namespace {

using Pixels = std::set<std::pair<int, int>>;

// Each test draws through g onto its own screen and then judges the result from the screen: the
// set of inked pixels, single colours and the reference point. The screen is declared before g
// because members are built in declaration order and g is constructed from it. The switch to
// graphics mode comes in the constructor body, after both exist.
class GraphicsTest : public ::testing::Test {
  protected:
    GraphicsTest() { screen.set_graphics_mode(); }

    // Every pixel that is not colour 0.
    Pixels inked() const {
        // Drawing in colour 0 cannot show here, and the set holds positions only, so tests that
        // care which colour was used also ask for single pixels.
        Pixels out;
        for (int y = 0; y < Screen::kHeightPx; ++y) {
            for (int x = 0; x < Screen::kWidthPx; ++x) {
                if (screen.pixel(x, y) != 0) out.insert({x, y});
            }
        }
        return out;
    }

    // Width and height of the box around every inked pixel.
    std::pair<int, int> extent() const {
        const Pixels p = inked();
        // The starting values lie beyond any screen position, so the first pixel replaces all
        // four. With no ink at all the result would be -1000 by -1000, which no expectation can
        // match by accident.
        int min_x = 1000, max_x = -1, min_y = 1000, max_y = -1;
        for (auto [x, y] : p) {
            min_x = std::min(min_x, x);
            max_x = std::max(max_x, x);
            min_y = std::min(min_y, y);
            max_y = std::max(max_y, y);
        }
        return {max_x - min_x + 1, max_y - min_y + 1};
    }

    Screen screen;
    Graphics g{screen};
};

// ---- Lines ----

struct LineCase {
    // The name appears in the failure message. The expected pixels form a set, so the order in
    // which a line is walked does not matter, only where it passes.
    const char* name;
    int x1, y1, x2, y2;
    Pixels expected;
};

TEST_F(GraphicsTest, LineSetsExactlyTheWalkedPixels) {
    // The two shallow cases join the same ends yet differ at x = 2. With a long side of 4 and a
    // short side of 1, the step across comes at i = 2, since (2 + 2) / 4 = 1. Walked from (0,0)
    // that puts x = 2 in row 1; walked from (4,1) it puts it in row 0.
    const LineCase cases[] = {
        {"shallow", 0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}},
        {"shallow reversed walks from its own start", 4, 1, 0, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}}},
        {"steep", 0, 0, 1, 4, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {1, 4}}},
        {"horizontal leftwards", 3, 5, 0, 5, {{0, 5}, {1, 5}, {2, 5}, {3, 5}}},
        {"vertical", 7, 2, 7, 4, {{7, 2}, {7, 3}, {7, 4}}},
        {"single point", 9, 9, 9, 9, {{9, 9}}},
        {"diagonal", 2, 2, 0, 0, {{0, 0}, {1, 1}, {2, 2}}},
        {"left end clamped", -5, 10, 5, 10, {{0, 10}, {1, 10}, {2, 10}, {3, 10}, {4, 10}, {5, 10}}},
        {"far corner clamped", 318, 197, 400, 300, {{318, 197}, {319, 198}, {319, 199}}},
    };
    for (const auto& c : cases) {
        screen.clear();
        g.draw_line(c.x1, c.y1, c.x2, c.y2, 2);
        EXPECT_EQ(inked(), c.expected) << c.name;
    }
}

// The slope changes when an end is clamped: the line runs between the moved ends, pixel i at
// floor((floor(M/2) + i*m) / M) along the minor axis.
TEST_F(GraphicsTest, ClampedSlantedLineRunsBetweenTheMovedEnds) {
    // The start moves to (0,0), so the line covers 10 columns in 20 rows. Were the line clipped
    // along its first slope, it would enter the screen at (0,10) instead and leave the rows above
    // empty.
    g.draw_line(-10, 0, 10, 20, 1);
    Pixels expected;
    for (int i = 0; i <= 20; ++i) expected.insert({(10 + i * 10) / 20, i});
    EXPECT_EQ(inked(), expected);
    EXPECT_EQ(screen.pixel(0, 0), 1);
    EXPECT_EQ(screen.pixel(10, 20), 1);
}

TEST_F(GraphicsTest, LinesMatchTheClosedFormInEveryOctant) {
    // One end in each octant. The two lengths always differ, so no case rests on how a tie between
    // the axes is settled.
    const std::array<std::pair<int, int>, 8> ends{
        {{37, 11}, {11, 37}, {-11, 37}, {-37, 11}, {-37, -11}, {-11, -37}, {11, -37}, {37, -13}}};
    for (auto [dx, dy] : ends) {
        screen.clear();
        g.draw_line(100, 100, 100 + dx, 100 + dy, 3);
        const bool x_major = std::abs(dx) > std::abs(dy);
        const int big = std::max(std::abs(dx), std::abs(dy));
        const int small = std::min(std::abs(dx), std::abs(dy));
        Pixels expected;
        for (int i = 0; i <= big; ++i) {
            const int along = i;
            // The rounding works on lengths without sign, and the direction is applied afterwards,
            // so a line to the left is the mirror image of one to the right. For 37 by 11, i = 1
            // gives 29 / 37 = 0 and i = 2 gives 40 / 37 = 1.
            const int across = (big / 2 + i * small) / big;
            const int ox = x_major ? along : across;
            const int oy = x_major ? across : along;
            expected.insert({100 + (dx < 0 ? -ox : ox), 100 + (dy < 0 ? -oy : oy)});
        }
        EXPECT_EQ(inked(), expected) << dx << "," << dy;
    }
}

TEST_F(GraphicsTest, LineReplacesColoursAndKeepsTwoBitsOfTheColour) {
    // The strip starts in colour 3 because merging 1 into it with an or would leave 3; only a true
    // replacement reads back as 1.
    g.fill_box(0, 0, 5, 0, 3);
    g.draw_line(0, 0, 5, 0, 1);
    EXPECT_EQ(screen.pixel(3, 0), 1);
    g.draw_line(0, 0, 5, 0, 6);  // 6 & 3
    EXPECT_EQ(screen.pixel(3, 0), 2);
}

// ---- Boxes and pixels ----

TEST_F(GraphicsTest, BoxCornerOffScreenIsClampedToTheEdge) {
    g.draw_box(0, 0, 320, 190, 2);
    for (int y = 0; y <= 190; ++y) {
        EXPECT_EQ(screen.pixel(319, y), 2) << y;
        EXPECT_EQ(screen.pixel(0, y), 2) << y;
    }
    for (int x = 0; x <= 319; ++x) {
        EXPECT_EQ(screen.pixel(x, 0), 2) << x;
        EXPECT_EQ(screen.pixel(x, 190), 2) << x;
    }
    // Two full rows of 320, plus two side pixels in each of the 189 rows between them: 640 + 378 =
    // 1018. The corners belong to the rows and are counted once.
    EXPECT_EQ(inked().size(), 2u * 320u + 2u * 189u);  // nothing inside, nothing below
}

TEST_F(GraphicsTest, FillBoxTakesCornersInAnyOrderAndClampsThem) {
    // Both corners are sorted and clamped: x from -2 to 5 becomes 0 to 5, y from -3 to 2 becomes 0
    // to 2, which leaves 18 pixels.
    g.fill_box(5, -3, -2, 2, 1);
    Pixels expected;
    for (int y = 0; y <= 2; ++y) {
        for (int x = 0; x <= 5; ++x) expected.insert({x, y});
    }
    EXPECT_EQ(inked(), expected);
}

TEST_F(GraphicsTest, ReadPixelGivesTheColourOrMinusOneOffTheScreen) {
    g.set_pixel(5, 5, 2);
    EXPECT_EQ(g.read_pixel(5, 5), 2);
    EXPECT_EQ(g.read_pixel(319, 199), 0);
    // One point just past each of the four edges, then the extremes of a signed 16-bit number. The
    // answer has to be -1 because 0 is a real colour.
    for (auto [x, y] : {std::pair{320, 0}, {-1, 5}, {5, 200}, {5, -1}, {-32768, 32767}}) {
        EXPECT_EQ(g.read_pixel(x, y), -1) << x << "," << y;
    }
}

TEST_F(GraphicsTest, SetPixelOffTheScreenDrawsNothing) {
    g.set_pixel(400, 50, 3);
    g.set_pixel(-1, 0, 3);
    EXPECT_TRUE(inked().empty());
}

// ---- Reference point ----

struct ReferenceCase {
    const char* name;
    // Runs one operation on the fixture's g; expected is where screen.reference must stand
    // afterwards.
    std::function<void(Graphics&)> op;
    Point expected;
};

TEST_F(GraphicsTest, EachOperationLeavesTheReferencePointWhereItSays) {
    std::array<std::uint8_t, 404> buffer{};
    const ReferenceCase cases[] = {
        {"line, unclamped end", [](Graphics& gr) { gr.draw_line(-5, 10, 400, -7, 1); }, {400, -7}},
        {"box, unclamped corner", [](Graphics& gr) { gr.draw_box(10, 10, 320, 190, 1); }, {320, 190}},
        {"fill, unclamped corner", [](Graphics& gr) { gr.fill_box(10, 10, -3, 250, 1); }, {-3, 250}},
        {"pixel off the screen", [](Graphics& gr) { gr.set_pixel(400, 50, 1); }, {400, 50}},
        {"read leaves it", [](Graphics& gr) { (void)gr.read_pixel(3, 4); }, Screen::kCentre},
        {"arc, its centre", [](Graphics& gr) { gr.draw_arc(500, -20, 5, 1, {}, {}, {}); }, {500, -20}},
        {"capture, second corner",
         [&](Graphics& gr) { gr.capture_sprite(11, 21, 10, 20, buffer); },
         {10, 20}},
        {"capture, second corner unclamped",
         [&](Graphics& gr) { gr.capture_sprite(0, 0, -4, 2, buffer); },
         {-4, 2}},
    };
    for (const auto& c : cases) {
        // Clearing must also bring the reference point back to the centre: the read case expects
        // kCentre although the case before it left the point at (400,50).
        screen.clear();
        c.op(g);
        EXPECT_EQ(screen.reference, c.expected) << c.name;
    }
}

// ---- Text mode ----

TEST(GraphicsTextMode, EveryOperationIsAnIllegalFunctionCall) {
    Screen screen;
    screen.set_text_mode();
    Graphics g{screen};
    // A well-formed blank image of 2x2 pixels: 4 bits a row, 2 rows, 2 data bytes. The put
    // therefore cannot fail because of its image, only because of the mode.
    std::array<std::uint8_t, 16> buffer{4, 0, 2, 0, 0, 0};
    const std::function<void()> ops[] = {
        [&] { g.draw_line(0, 0, 1, 1, 3); },
        [&] { g.draw_box(0, 0, 1, 1, 3); },
        [&] { g.fill_box(0, 0, 1, 1, 3); },
        [&] { g.set_pixel(0, 0, 3); },
        [&] { (void)g.read_pixel(0, 0); },
        [&] { g.draw_arc(10, 10, 5, 3, {}, {}, {}); },
        [&] { g.capture_sprite(0, 0, 1, 1, buffer); },
        [&] { g.put_sprite(buffer, 0, 0, Place::Absolute, PutMode::Or); },
    };
    for (std::size_t i = 0; i < std::size(ops); ++i) {
        // A plain EXPECT_THROW could not look at the kind of the error, so the exception is caught
        // by hand. ADD_FAILURE does not stop the test, so the remaining operations still run.
        try {
            ops[i]();
            ADD_FAILURE() << "operation " << i << " did not fail";
        } catch (const FatalError& e) {
            EXPECT_EQ(e.kind, FatalKind::IllegalFunctionCall) << i;
        }
    }
    // Checked once after all the operations: a refused call must fail before it moves the
    // reference point.
    EXPECT_EQ(screen.reference, Screen::kCentre);
}

// ---- Arcs ----

TEST_F(GraphicsTest, ArcOfRadiusZeroIsTheCentre) {
    g.draw_arc(50, 60, 0, 3, {}, {}, {});
    EXPECT_EQ(inked(), (Pixels{{50, 60}}));
}

// The extent is twice the scaled radius plus one for the centre. By default the vertical radius is
// 8 * 213 / 256 rounded, which is 7, so the height is 15; an aspect of 0.5 gives 4 and a height of
// 9. Aspects above 1 shrink the width instead.
TEST_F(GraphicsTest, CircleSizeFollowsTheAspect) {
    struct Case {
        const char* name;
        std::optional<float> aspect;
        int width, height;
    } cases[] = {
        {"default squeezes vertical offsets to 7", std::nullopt, 17, 15},
        {"the game's aspect is the default", 0.8333333f, 17, 15},
        {"aspect 1 scales nothing", 1.0f, 17, 17},
        {"aspect 0.5 halves vertical offsets", 0.5f, 17, 9},
        {"aspect 2 halves horizontal offsets", 2.0f, 9, 17},
    };
    for (const auto& c : cases) {
        screen.clear();
        g.draw_arc(100, 100, 8, 3, {}, {}, c.aspect);
        EXPECT_EQ(extent(), std::make_pair(c.width, c.height)) << c.name;
        EXPECT_EQ(screen.pixel(100 + (c.width - 1) / 2, 100), 3) << c.name;
        EXPECT_EQ(screen.pixel(100, 100), 0) << c.name;
    }
}

TEST_F(GraphicsTest, FullCircleIsSymmetric) {
    g.draw_arc(100, 100, 23, 3, {}, {}, {});
    const Pixels p = inked();
    // The centre is at 100, so x mirrors to 200 - x and y to 200 - y. Rounding an offset after its
    // sign is applied could break this.
    for (auto [x, y] : p) {
        EXPECT_TRUE(p.count({200 - x, y})) << x << "," << y;
        EXPECT_TRUE(p.count({x, 200 - y})) << x << "," << y;
    }
}

TEST_F(GraphicsTest, ArcRunsCounterclockwiseWithUpOnTheScreen) {
    // Rows grow downwards, so up means smaller y. Both ends belong to the arc: angle 0 is
    // (120,100) and a quarter turn is (100,80).
    g.draw_arc(100, 100, 20, 3, 0.0f, 1.5707964f, 1.0f);  // the upper right quarter
    const Pixels p = inked();
    ASSERT_FALSE(p.empty());
    for (auto [x, y] : p) EXPECT_TRUE(x >= 100 && y <= 100) << x << "," << y;
    EXPECT_TRUE(p.count({120, 100}));
    EXPECT_TRUE(p.count({100, 80}));
}

TEST_F(GraphicsTest, StartBeyondEndWrapsThroughAngleZeroTheShortWay) {
    // From 6.0 the arc runs on past a full turn to 0.72, about one radian in all, and so stays on
    // the right side. The swapped angles cover the rest of the circle, including (80,100).
    g.draw_arc(100, 100, 20, 3, 6.0f, 0.72f, {});
    Pixels p = inked();
    EXPECT_TRUE(p.count({120, 100}));  // passes through angle 0
    for (auto [x, y] : p) EXPECT_GT(x, 110) << x << "," << y;

    screen.clear();
    g.draw_arc(100, 100, 20, 3, 0.72f, 6.0f, {});  // the same ends the long way round
    p = inked();
    EXPECT_FALSE(p.count({120, 100}));
    EXPECT_TRUE(p.count({80, 100}));
}

TEST_F(GraphicsTest, NegativeAnglesDrawRadiusLinesFromTheCentre) {
    // The sign only asks for a radius line; the angle itself is the magnitude. The ends are
    // therefore a quarter and a half turn, and the arc between them lies in the upper left.
    g.draw_arc(100, 100, 20, 3, -1.5707964f, -3.1415927f, {});
    // Up is 17 pixels away after the default squeeze; left is 20.
    for (int y = 83; y <= 100; ++y) EXPECT_EQ(screen.pixel(100, y), 3) << y;
    for (int x = 80; x <= 100; ++x) EXPECT_EQ(screen.pixel(x, 100), 3) << x;
    EXPECT_EQ(screen.pixel(110, 100), 0);

    screen.clear();
    g.draw_arc(100, 100, 20, 3, 1.5707964f, 3.1415927f, {});
    EXPECT_EQ(screen.pixel(100, 90), 0);
    EXPECT_EQ(screen.pixel(90, 100), 0);
    EXPECT_EQ(screen.pixel(100, 83), 3);
    EXPECT_EQ(screen.pixel(80, 100), 3);
}

// With both ends on the same unit the start is tested first, so only the start's request can draw a line.
TEST_F(GraphicsTest, EqualEndsTestTheStartFirst) {
    // Both angles round to the same unit, 18 of 112 for this radius, so there is nothing strictly
    // between them and the radius line supplies almost all the ink.
    g.draw_arc(100, 100, 20, 3, -1.0f, 1.0f, {});
    EXPECT_EQ(screen.pixel(100, 100), 3);
    EXPECT_GT(inked().size(), 10u);

    screen.clear();
    // Here the end asks for the line, but the shared point is matched to the start, which does
    // not. Only the arc's own point is set and the centre stays blank.
    g.draw_arc(100, 100, 20, 3, 1.0f, -1.0f, {});
    EXPECT_EQ(screen.pixel(100, 100), 0);
    EXPECT_LT(inked().size(), 4u);
}

TEST_F(GraphicsTest, RadiusLineStartsAtTheClampedCentreAndNeedsItsPointOnScreen) {
    // The angle is a tiny negative number because zero has no sign to ask for a line with; it
    // still rounds to unit 0. The line runs from the clamped centre (0,100), not from (-5,100).
    g.draw_arc(-5, 100, 20, 3, -0.001f, {}, 1.0f);  // start line towards (15,100)
    for (int x = 0; x <= 15; ++x) EXPECT_EQ(screen.pixel(x, 100), 3) << x;

    screen.clear();
    // The whole line is dropped, not cut at the edge, so even the centre, which is on the screen,
    // gets no ink.
    g.draw_arc(310, 100, 20, 3, -0.001f, 0.5f, 1.0f);  // start point (330,100) is off the screen
    EXPECT_EQ(screen.pixel(315, 100), 0);
    EXPECT_EQ(screen.pixel(310, 100), 0);
}

TEST_F(GraphicsTest, ArcPointsOffTheScreenAreSkippedNotClamped) {
    g.draw_arc(0, 100, 10, 3, {}, {}, 1.0f);
    const Pixels p = inked();
    // The leftmost point would be (-10,100). If it were clamped it would land on (0,100), so that
    // pixel must stay blank, while (0,90) belongs to the circle itself.
    EXPECT_FALSE(p.count({0, 100}));
    EXPECT_TRUE(p.count({0, 90}));
    EXPECT_TRUE(p.count({10, 100}));
    for (auto [x, y] : p) EXPECT_GE(x, 0);
}

TEST_F(GraphicsTest, AnglesBeyondAFullTurnAreIllegal) {
    // A full turn is about 6.2832, so 6.3 is just beyond it and 6.28 just within. The limit holds
    // for both signs and for either end, and nothing may be drawn before it is checked.
    for (float angle : {6.3f, -6.3f, 100.0f}) {
        EXPECT_THROW(g.draw_arc(100, 100, 10, 3, angle, {}, {}), FatalError) << angle;
        EXPECT_THROW(g.draw_arc(100, 100, 10, 3, {}, angle, {}), FatalError) << angle;
    }
    EXPECT_TRUE(inked().empty());
    EXPECT_NO_THROW(g.draw_arc(100, 100, 10, 3, 6.28f, -6.28f, {}));
}

// The arc's algorithm as written, point by point in its order, with nothing skipped: the arcs drawn from
// the table of eighths, clipped to their ranges, must set the same pixels and count the same changes.
void reference_arc(Screen& screen, int cx, int cy, int r, int c, std::optional<float> start_rad,
                   std::optional<float> end_rad, std::optional<float> aspect) {
    // The number of units in an eighth of the circle; a full turn has 8 * m. Radius 20 gives
    // 14.14, so m = 14 and the turn has 112 units.
    const int m = static_cast<int>(std::lround(static_cast<float>(r) * 0.70710677f));
    // One end of the arc: its position in units round the circle, and whether a radius line to it
    // is still to be drawn.
    struct End {
        int unit;
        bool line;
    };
    // A missing start counts as unit 0 and a missing end as 65535, beyond any unit the tested
    // radii reach, so leaving both out gives the full circle. The factor 0.15915494 is 1 / (2 *
    // pi) and turns radians into a share of a turn: a quarter turn at m = 14 is 112 * 0.25 = 28.
    const auto end_of = [&](std::optional<float> angle, int absent) {
        if (!angle) return End{absent, false};
        if (*angle == 0.0f) return End{0, false};
        const bool line = *angle < 0.0f;
        const float f = std::fabs(*angle) * 0.15915494f;
        return End{static_cast<int>(std::lround(static_cast<float>(8 * m) * f)), line};
    };
    End s = end_of(start_rad, 0);
    End e = end_of(end_rad, 65535);
    const bool wrapped = s.unit > e.unit;
    // Swapping whole ends keeps each line request with its unit. From here s.unit <= e.unit holds,
    // and wrapped says that the arc is what lies outside the two.
    if (wrapped) std::swap(s, e);
    int a = 213;
    bool scale_y = true;
    if (aspect) {
        scale_y = *aspect < 1.0f;
        // The scale is in 256ths and shrinks one axis only: 0.5 gives 128 for y, 2.0 gives 128 for
        // x. An aspect of exactly 1 gives 256, which X and Y treat as no scaling.
        a = static_cast<int>(std::lround(scale_y ? *aspect * 256.0f : 256.0f / *aspect));
    }
    // Rounds to nearest with a division that goes down for negative values too, as a negative
    // aspect needs. With w = 8 and a = -128, n is -896 and the result is -4, where plain C++
    // division would give -3.
    const auto scaled = [&](int w) {
        const long long n = static_cast<long long>(w) * a + 128;
        return static_cast<int>(n >= 0 ? n / 256 : -((-n + 255) / 256));
    };
    const auto X = [&](int w) { return a < 256 && !scale_y ? scaled(w) : w; };
    const auto Y = [&](int w) { return a < 256 && scale_y ? scaled(w) : w; };
    // Only radius lines start from this clamped centre; the points of the arc are measured from cx
    // and cy as given.
    const Point centre{std::clamp(cx, 0, 319), std::clamp(cy, 0, 199)};
    const auto plot = [&](int dx, int dy, int p) {
        const int x = cx + dx;
        const int y = cy + dy;
        const bool on = x >= 0 && x < 320 && y >= 0 && y < 200;
        if (p == s.unit || p == e.unit) {
            // The start is tried first, which decides the case of equal ends. The reference
            // matters: clearing the flag must reach s or e itself, so that the line is drawn at
            // most once and a later point on the same unit is plotted normally.
            End& at = p == s.unit ? s : e;
            if (at.line) {
                at.line = false;
                if (on) {
                    // Algorithm 1 from the clamped centre.
                    const int ddx = x - centre.x, ddy = y - centre.y;
                    const bool x_major = std::abs(ddx) > std::abs(ddy);
                    const int big = std::max(std::abs(ddx), std::abs(ddy));
                    const int small = std::min(std::abs(ddx), std::abs(ddy));
                    int err = big / 2, px = centre.x, py = centre.y;
                    // Runs big + 1 times so that both ends are set. When the point is the centre
                    // itself, big is 0 and a single pixel is set.
                    for (int i = 0; i <= big; ++i) {
                        screen.set_px(px, py, c);
                        err += small;
                        if (err >= big) {
                            err -= big;
                            (x_major ? py : px) += (x_major ? (ddy > 0) - (ddy < 0) : (ddx > 0) - (ddx < 0));
                        }
                        (x_major ? px : py) += (x_major ? (ddx > 0) - (ddx < 0) : (ddy > 0) - (ddy < 0));
                    }
                }
            } else {
                screen.set_px(x, y, c);
            }
        } else if (wrapped ? (p < s.unit || p > e.unit) : (p > s.unit && p < e.unit)) {
            screen.set_px(x, y, c);
        }
    };
    // The walk uses half pixels, so the radius is 2 * r, and err always equals u2 * u2 + v2 * v2 -
    // 4 * r * r. Going up by one in u2 adds 2 * u2 + 1, and stepping v2 down takes off 2 * v2 - 1.
    int u2 = 0, v2 = 2 * r, err = 0;
    for (;;) {
        if (u2 % 2 == 0) {
            // Only whole pixels along u are plotted, with v rounded up from its half. Each pass
            // sets one point in each eighth; units count from 0 at the right through 2m at the
            // top, 4m at the left and 6m at the bottom. The stop test comes after the plots, so
            // the last points near the diagonals are included.
            const int u = u2 / 2, v = (v2 + 1) / 2;
            plot(X(v), -Y(u), u);
            plot(-X(u), -Y(v), 2 * m + u);
            plot(-X(v), Y(u), 4 * m + u);
            plot(X(u), Y(v), 6 * m + u);
            plot(X(u), -Y(v), 2 * m - u);
            plot(-X(v), -Y(u), 4 * m - u);
            plot(-X(u), Y(v), 6 * m - u);
            plot(X(v), Y(u), 8 * m - u);
            if (u2 >= v2) break;
        }
        err += u2 + u2 + 1;
        ++u2;
        if (err >= 0) {
            err -= v2 + v2 - 1;
            --v2;
        }
    }
    screen.reference = {cx, cy};
}

TEST(GraphicsArcs, ThousandsOfArcsSetWhatThePlainAlgorithmSets) {
    // The fixed seed makes a failing arc come back under the same number on the next run of the
    // same build.
    std::mt19937 random(35);
    const auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    // One draw in six leaves the angle out, one gives exactly zero and one is negative; the other
    // half are positive. The bound of 6.28 keeps within a full turn, so no arc is refused.
    const auto angle = [&]() -> std::optional<float> {
        switch (uniform(0, 5)) {
            case 0:
                return std::nullopt;
            case 1:
                return 0.0f;
            case 2:
                return -std::uniform_real_distribution<float>(0.0f, 6.28f)(random);
            default:
                return std::uniform_real_distribution<float>(0.0f, 6.28f)(random);
        }
    };
    const std::optional<float> aspects[] = {std::nullopt, 0.8333333f, 1.0f, 0.5f, 2.0f, 3.7f, 0.07f, -0.5f};
    for (int i = 0; i < 4000; ++i) {
        // Radii across the table of small circles and beyond it, centres near and past the edges.
        const int radius = i % 10 == 0 ? uniform(60, 300) : uniform(0, 70);
        const int cx = uniform(-40, 360);
        const int cy = uniform(-40, 240);
        const int color = uniform(0, 3);
        // The two angles are drawn in separate statements because the order in which call
        // arguments are evaluated is not fixed, and the random sequence depends on it.
        const std::optional<float> start = angle();
        const std::optional<float> end = angle();
        const std::optional<float> aspect = aspects[uniform(0, 7)];
        Screen drawn;
        Screen expected;
        drawn.set_graphics_mode();
        expected.set_graphics_mode();
        // The same scattered ink on both first, so a colour-0 arc shows too.
        for (int k = 0; k < 400; ++k) {
            const int x = uniform(0, 319), y = uniform(0, 199), c = uniform(1, 3);
            drawn.set_px(x, y, c);
            expected.set_px(x, y, c);
        }
        // Versions are compared as differences, so that only the changes made by the arc itself
        // count.
        const auto version_before = drawn.version();
        Graphics(drawn).draw_arc(cx, cy, radius, color, start, end, aspect);
        reference_arc(expected, cx, cy, radius, color, start, end, aspect);
        ASSERT_EQ(drawn.pixels(), expected.pixels())
            << "arc " << i << ": centre " << cx << "," << cy << " radius " << radius << " colour " << color;
        ASSERT_EQ(drawn.version() - version_before, expected.version() - version_before) << "arc " << i;
        ASSERT_EQ(drawn.reference, expected.reference);
    }
}

// ---- Capture ----

TEST_F(GraphicsTest, CaptureOfTwoByTwoIsSixBytesInEitherCornerOrder) {
    g.set_pixel(10, 20, 1);
    g.set_pixel(11, 20, 2);
    g.set_pixel(10, 21, 3);
    // The header holds the bits in a row, 2 pixels * 2 bits = 4, then the 2 rows, each as a low
    // and a high byte. Colours 1 and 2 pack from the top as 01 10, giving 0x60; colours 3 and 0
    // give 0xC0.
    const std::array<std::uint8_t, 6> expected{4, 0, 2, 0, 0x60, 0xC0};
    for (auto corners :
         {std::array{10, 20, 11, 21}, std::array{11, 21, 10, 20}, std::array{11, 20, 10, 21}}) {
        std::array<std::uint8_t, 6> buffer{};
        g.capture_sprite(corners[0], corners[1], corners[2], corners[3], buffer);
        EXPECT_EQ(buffer, expected);
    }
}

TEST_F(GraphicsTest, CaptureRowsStartOnNewBytesWithZeroPadding) {
    const int row0[] = {1, 2, 3, 1, 2};
    for (int x = 0; x < 5; ++x) {
        g.set_pixel(x, 0, row0[x]);
        g.set_pixel(x, 1, 3);
    }
    std::array<std::uint8_t, 12> buffer;
    // Filled with ones so that padding must really be written as zeros, and so that a byte past
    // the end of the image shows if it is touched.
    buffer.fill(0xFF);
    g.capture_sprite(0, 0, 2, 0, buffer);  // 3x1: one byte, the last two bits padding
    EXPECT_EQ((std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 6)),
              (std::vector<std::uint8_t>{6, 0, 1, 0, 0x6C, 0xFF}));

    buffer.fill(0xFF);
    // Five pixels take 10 bits, so each row has a second byte with six padding bits: 1 2 3 1 | 2
    // packs to 0x6D 0x80, and the row of threes to 0xFF 0xC0.
    g.capture_sprite(0, 0, 4, 1, buffer);  // 5x2: two bytes a row
    EXPECT_EQ((std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 9)),
              (std::vector<std::uint8_t>{10, 0, 2, 0, 0x6D, 0x80, 0xFF, 0xC0, 0xFF}));
}

TEST_F(GraphicsTest, CaptureIntoTooSmallABufferWritesNothing) {
    // One byte short of the six that 2x2 pixels need. The fill value shows that not even the
    // header is written before the size is checked.
    std::array<std::uint8_t, 5> buffer;
    buffer.fill(0xAA);
    EXPECT_THROW(g.capture_sprite(0, 0, 1, 1, buffer), FatalError);
    for (auto b : buffer) EXPECT_EQ(b, 0xAA);
    EXPECT_EQ(screen.reference, Screen::kCentre);
}

TEST_F(GraphicsTest, CaptureCornersOffTheScreenAreClamped) {
    g.fill_box(318, 198, 319, 199, 2);
    std::array<std::uint8_t, 6> buffer{};
    // The rectangle shrinks to the 2x2 pixels at the corner and the header gives that clamped
    // size, not the 13x13 asked for.
    g.capture_sprite(318, 198, 330, 210, buffer);
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 6>{4, 0, 2, 0, 0xA0, 0xA0}));
}

// ---- Put ----

// A 4x4 image whose pixel in column c is colour c, put over a screen whose row r is colour r: every pair of
// screen and image colours meets once.
TEST_F(GraphicsTest, PutCombinesEachPixelByMode) {
    // 0x1B is 00 01 10 11 in bits, so every row of the image holds colours 0, 1, 2 and 3 from left
    // to right.
    const std::array<std::uint8_t, 8> image{8, 0, 4, 0, 0x1B, 0x1B, 0x1B, 0x1B};
    const struct {
        PutMode mode;
        std::function<int(int, int)> result;  // (screen, image)
    } cases[] = {
        {PutMode::Xor, [](int s, int i) { return s ^ i; }},
        {PutMode::Copy, [](int, int i) { return i; }},
        {PutMode::Invert, [](int, int i) { return 3 - i; }},
        {PutMode::Or, [](int s, int i) { return s | i; }},
        {PutMode::And, [](int s, int i) { return s & i; }},
    };
    for (const auto& c : cases) {
        screen.clear();
        g.fill_box(18, 18, 25, 25, 2);  // a frame that must survive
        for (int r = 0; r < 4; ++r) g.draw_line(20, 20 + r, 23, 20 + r, r);
        g.put_sprite(image, 20, 20, Place::Absolute, c.mode);
        for (int r = 0; r < 4; ++r) {
            for (int col = 0; col < 4; ++col) {
                EXPECT_EQ(screen.pixel(20 + col, 20 + r), c.result(r, col))
                    << static_cast<int>(c.mode) << " screen " << r << " image " << col;
            }
        }
        // The neighbours on each side and one diagonal still have the frame's colour, so no mode
        // may spill past the image.
        for (auto [x, y] : {std::pair{19, 20}, {24, 20}, {20, 19}, {20, 24}, {24, 24}}) {
            EXPECT_EQ(screen.pixel(x, y), 2) << static_cast<int>(c.mode) << " " << x << "," << y;
        }
        EXPECT_EQ(screen.reference, (Point{20, 20}));
    }
}

TEST_F(GraphicsTest, PutRelativeMeasuresFromTheReferencePoint) {
    const std::array<std::uint8_t, 6> image{4, 0, 2, 0, 0xC0, 0xF0};  // 3 0 / 3 3
    g.set_pixel(100, 98, 1);
    g.set_pixel(101, 98, 2);
    // Drawn for its side effect: each set_pixel moves the reference point, so this one must come
    // last to leave it at (100,100). The relative offset (0,-2) then leads to (100,98).
    g.set_pixel(100, 100, 0);
    ASSERT_EQ(screen.reference, (Point{100, 100}));
    g.put_sprite(image, 0, -2, Place::Relative, PutMode::Or);
    EXPECT_EQ(screen.reference, (Point{100, 98}));
    EXPECT_EQ(screen.pixel(100, 98), 3);  // 1 | 3
    EXPECT_EQ(screen.pixel(101, 98), 2);  // an image 0 leaves the screen as it was
    EXPECT_EQ(screen.pixel(100, 99), 3);
    EXPECT_EQ(screen.pixel(101, 99), 3);
    EXPECT_EQ(screen.pixel(100, 100), 0);
}

TEST_F(GraphicsTest, CaptureThenPutCopiesTheRectangle) {
    g.draw_arc(30, 30, 9, 3, {}, {}, {});
    g.set_pixel(30, 30, 1);
    // More than enough: 21 pixels take 6 bytes a row, so the image needs 4 + 6 * 21 = 130 bytes.
    std::array<std::uint8_t, 404> buffer{};
    g.capture_sprite(20, 20, 40, 40, buffer);
    g.put_sprite(buffer, 200, 100, Place::Absolute, PutMode::Copy);
    for (int y = 0; y <= 20; ++y) {
        for (int x = 0; x <= 20; ++x) EXPECT_EQ(screen.pixel(200 + x, 100 + y), screen.pixel(20 + x, 20 + y));
    }
}

TEST_F(GraphicsTest, PutWhoseBottomRightIsOffTheScreenIsIllegalAndDrawsNothing) {
    const std::array<std::uint8_t, 6> image{4, 0, 2, 0, 0xF0, 0xF0};
    // The 2x2 image would end at column 320, at row 200, and at (-4,-4), so its last pixel is off
    // the screen each time.
    for (auto [x, y] : {std::pair{319, 50}, {50, 199}, {-5, -5}}) {
        EXPECT_THROW(g.put_sprite(image, x, y, Place::Absolute, PutMode::Or), FatalError) << x << "," << y;
    }
    EXPECT_TRUE(inked().empty());
}

TEST_F(GraphicsTest, PutLeftOfOrAboveTheScreenIsMovedOntoTheEdge) {
    const std::array<std::uint8_t, 6> image{4, 0, 2, 0, 0xF0, 0xF0};
    // The last pixel falls on (0,0), so the put is accepted. The image is shifted whole, not cut,
    // and all four pixels appear, while the reference point keeps the position asked for.
    g.put_sprite(image, -1, -1, Place::Absolute, PutMode::Or);
    EXPECT_EQ(inked(), (Pixels{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    EXPECT_EQ(screen.reference, (Point{-1, -1}));
}

TEST_F(GraphicsTest, PutOfAMalformedBufferIsIllegal) {
    // The size claimed by the header must fit in the bytes present. In the last buffer 0x80 and
    // 0x02 make 640 bits, or 80 bytes a row, with a single byte behind them.
    const std::vector<std::vector<std::uint8_t>> buffers{
        {},
        {4, 0, 2},
        {4, 0, 2, 0, 0xF0},        // two rows claimed, one present
        {0x80, 0x02, 1, 0, 0xFF},  // 320 pixels claimed, four present
    };
    for (const auto& b : buffers) {
        EXPECT_THROW(g.put_sprite(b, 10, 10, Place::Absolute, PutMode::Or), FatalError) << b.size();
    }
    EXPECT_TRUE(inked().empty());
}

}  // namespace
}  // namespace warptrail
