#include "circle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "canvas.h"
#include "canvas_reference.h"
#include "marks.h"
#include "screen.h"
#include "shape_reference.h"

namespace {

using qvtest::Canvas;
using qvtest::i64;
using qvtest::Marks;

constexpr CColor kInk(0x80FF8040u);  // half-transparent: stored, never blended
constexpr CColor kPaper(0x00000000u);
constexpr int kMin = INT_MIN;
constexpr int kMax = INT_MAX;

enum class Shape { kOutline, kDisc };

const char* Name(Shape s) {
    return s == Shape::kOutline ? "DrawCircle" : "FillCircle";
}

void Draw(Shape s, int cx, int cy, int r, CColor c) {
    if (s == Shape::kOutline) {
        DrawCircle(cx, cy, r, c);
    } else {
        FillCircle(cx, cy, r, c);
    }
}

std::string Call(Shape s, i64 cx, i64 cy, i64 r) {
    std::ostringstream out;
    out << Name(s) << "(" << cx << ", " << cy << ", " << r << ")";
    return out.str();
}

// The in-buffer pixels of a circle from the walk itself: the outline's mirrored points, and for
// the disc every pixel between the leftmost and rightmost outline pixel of each row.
Marks Walked(Shape s, i64 cx, i64 cy, i64 r, int w, int h) {
    Marks ink(static_cast<size_t>(w) * static_cast<size_t>(h), false);
    auto set = [&](i64 x, i64 y) {
        if (x >= 0 && x < w && y >= 0 && y < h) {
            ink[static_cast<size_t>(x + y * w)] = true;
        }
    };
    if (s == Shape::kOutline) {
        qvtest::WalkCircle(cx, cy, r, set);
        return ink;
    }
    qvtest::WalkDisc(cx, cy, r, w, h, set);
    return ink;
}

// The same pixels decided one by one, without walking: for any radius.
Marks Tested(Shape s, i64 cx, i64 cy, i64 r, int w, int h) {
    Marks ink(static_cast<size_t>(w) * static_cast<size_t>(h), false);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            ink[static_cast<size_t>(x + y * w)] = s == Shape::kOutline
                                                      ? qvtest::OnCircle(x, y, cx, cy, r)
                                                      : qvtest::InDisc(x, y, cx, cy, r);
        }
    }
    return ink;
}

// Small circles, every pixel shown: '#' set, '.' not.
struct PictureCase {
    const char* name;
    Shape shape;
    int r;
    std::vector<std::string> rows;  // 9 x 9, the centre at (4, 4)
};

void PrintTo(const PictureCase& c, std::ostream* out) {
    *out << c.name;
}

class PictureTest : public testing::TestWithParam<PictureCase> {};

TEST_P(PictureTest, SetsExactlyThesePixels) {
    const PictureCase& c = GetParam();
    Canvas canvas(9, 9, kPaper);
    Draw(c.shape, 4, 4, c.r, kInk);
    EXPECT_TRUE(qvtest::Matches(canvas, qvtest::MarksOf(c.rows), kInk)) << Call(c.shape, 4, 4, c.r);
}

INSTANTIATE_TEST_SUITE_P(
    Circles, PictureTest,
    testing::Values(PictureCase{"RadiusZeroIsOnePixel",
                                Shape::kOutline,
                                0,
                                {".........", ".........", ".........", ".........", "....#....",
                                 ".........", ".........", ".........", "........."}},
                    PictureCase{"NegativeRadiusDrawsNothing",
                                Shape::kOutline,
                                -1,
                                {".........", ".........", ".........", ".........", ".........",
                                 ".........", ".........", ".........", "........."}},
                    PictureCase{"RadiusOne",
                                Shape::kOutline,
                                1,
                                {".........", ".........", ".........", "....#....", "...#.#...",
                                 "....#....", ".........", ".........", "........."}},
                    PictureCase{"RadiusTwo",
                                Shape::kOutline,
                                2,
                                {".........", ".........", "....#....", "...#.#...", "..#...#..",
                                 "...#.#...", "....#....", ".........", "........."}},
                    PictureCase{"RadiusThree",
                                Shape::kOutline,
                                3,
                                {".........", "....#....", "..##.##..", "..#...#..", ".#.....#.",
                                 "..#...#..", "..##.##..", "....#....", "........."}},
                    PictureCase{"RadiusFour",
                                Shape::kOutline,
                                4,
                                {"....#....", "..##.##..", ".#.....#.", ".#.....#.", "#.......#",
                                 ".#.....#.", ".#.....#.", "..##.##..", "....#...."}},
                    PictureCase{"FilledRadiusZero",
                                Shape::kDisc,
                                0,
                                {".........", ".........", ".........", ".........", "....#....",
                                 ".........", ".........", ".........", "........."}},
                    PictureCase{"FilledNegativeRadius",
                                Shape::kDisc,
                                -5,
                                {".........", ".........", ".........", ".........", ".........",
                                 ".........", ".........", ".........", "........."}},
                    PictureCase{"FilledRadiusOne",
                                Shape::kDisc,
                                1,
                                {".........", ".........", ".........", "....#....", "...###...",
                                 "....#....", ".........", ".........", "........."}},
                    PictureCase{"FilledRadiusThree",
                                Shape::kDisc,
                                3,
                                {".........", "....#....", "..#####..", "..#####..", ".#######.",
                                 "..#####..", "..#####..", "....#....", "........."}},
                    PictureCase{"FilledRadiusFour",
                                Shape::kDisc,
                                4,
                                {"....#....", "..#####..", ".#######.", ".#######.", "#########",
                                 ".#######.", ".#######.", "..#####..", "....#...."}}),
    [](const testing::TestParamInfo<PictureCase>& info) { return info.param.name; });

TEST(CircleTest, RadiusOneHundredFiftyIsTheProgramsPicture) {
    constexpr int kW = 640;
    constexpr int kH = 480;
    Canvas canvas(kW, kH, kPaper);
    DrawCircle(320, 240, 150, kInk);

    // The program's own loop, as src/main.cpp runs it.
    Marks ink(kW * kH, false);
    auto plot = [&](int x, int y) { ink[static_cast<size_t>(x + y * kW)] = true; };
    int x = 0;
    int y = 150;
    do {
        plot(320 + x, 240 + y);
        plot(320 + x, 240 - y);
        plot(320 - x, 240 + y);
        plot(320 - x, 240 - y);
        plot(320 + y, 240 + x);
        plot(320 + y, 240 - x);
        plot(320 - y, 240 + x);
        plot(320 - y, 240 - x);
        x = x + 1;
        const double d = std::sqrt(static_cast<double>(x * x + y * y));
        if (d > 150.0) {
            y = y - 1;
        }
    } while (x <= y);
    EXPECT_TRUE(qvtest::Matches(canvas, ink, kInk));
    int set = 0;
    for (int py = 0; py < kH; ++py) {
        for (int px = 0; px < kW; ++px) {
            set += canvas.At(px, py) == kInk;
        }
    }
    EXPECT_EQ(set, 848);
}

// Every radius up to 120 around the centre of a canvas and at odd places within it, against the
// walk.
TEST(CircleTest, EveryRadiusUpTo120MatchesTheWalk) {
    constexpr int kSide = 251;
    Canvas canvas(kSide, kSide, kPaper);
    for (Shape s : {Shape::kOutline, Shape::kDisc}) {
        for (int r = 0; r <= 120; ++r) {
            for (auto [cx, cy] : {std::pair{125, 125}, {r, kSide - 1 - r}, {130, r + 3}}) {
                canvas.Clear();
                Draw(s, cx, cy, r, kInk);
                ASSERT_TRUE(qvtest::Matches(canvas, Walked(s, cx, cy, r, kSide, kSide), kInk))
                    << Call(s, cx, cy, r);
            }
        }
    }
}

TEST(CircleTest, DrawsNothingWithoutABuffer) {
    Canvas canvas(8, 8, kPaper);
    screen.pixels = nullptr;
    DrawCircle(4, 4, 3, kInk);
    FillCircle(4, 4, 3, kInk);
    DrawCircle(4, 4, kMax, kInk);
    FillCircle(4, 4, kMax, kInk);
}

TEST(CircleTest, StoresTheColourAsItIsOverWhatWasThere) {
    Canvas canvas(16, 16, kPaper);
    const CColor white(0xFFFFFFFFu);
    const CColor clear(0x00123456u);
    FillCircle(8, 8, 6, white);
    DrawCircle(8, 8, 6, clear);
    FillCircle(8, 8, 2, clear);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const bool clearHere = qvtest::OnCircle(x, y, 8, 8, 6) || qvtest::InDisc(x, y, 8, 8, 2);
            const CColor want = clearHere ? clear : qvtest::InDisc(x, y, 8, 8, 6) ? white : kPaper;
            EXPECT_EQ(canvas.At(x, y), want) << x << ", " << y;
        }
    }
}

// The references that decide pixels one by one, held against the walk: every point of the
// octant square for small radii, and along the walk with its neighbours for large ones.
TEST(CircleReferenceTest, PixelTestsAgreeWithTheWalk) {
    for (i64 r = 0; r <= 300; ++r) {
        std::vector<bool> walked(static_cast<size_t>((r + 2) * (r + 2)), false);
        qvtest::WalkOctant(
            r, [&](i64 x, i64 y) { walked[static_cast<size_t>(x + y * (r + 2))] = true; });
        for (i64 y = 0; y <= r + 1; ++y) {
            for (i64 x = 0; x <= r + 1; ++x) {
                ASSERT_EQ(qvtest::OnOctant(x, y, r), walked[static_cast<size_t>(x + y * (r + 2))])
                    << "r " << r << " at (" << x << ", " << y << ")";
            }
        }
        const auto rows = qvtest::CircleRows(0, 0, r, -r - 1, r + 1);
        for (i64 y = -r - 1; y <= r + 1; ++y) {
            const qvtest::RowExtent e = rows[static_cast<size_t>(y + r + 1)];
            for (i64 x = -r - 1; x <= r + 1; ++x) {
                ASSERT_EQ(qvtest::InDisc(x, y, 0, 0, r), x >= e.left && x <= e.right)
                    << "r " << r << " at (" << x << ", " << y << ")";
            }
        }
    }
    // Along the walk: each point passes, the pixels above and below it in its column fail, and
    // the column after the last point holds none.
    std::mt19937 random(150);
    std::vector<i64> radii = {(i64{1} << 24) - 1, i64{1} << 24, 11863283};
    for (int i = 0; i < 20; ++i) {
        radii.push_back(std::uniform_int_distribution<i64>(301, i64{1} << 21)(random));
    }
    for (i64 r : radii) {
        i64 lastX = 0;
        i64 points = 0;
        qvtest::WalkOctant(r, [&](i64 x, i64 y) {
            points += qvtest::OnOctant(x, y, r) && !qvtest::OnOctant(x, y - 1, r) &&
                      !qvtest::OnOctant(x, y + 1, r);
            lastX = x;
        });
        ASSERT_EQ(points, lastX + 1) << "r " << r;
        for (i64 y = lastX; y <= lastX + 3; ++y) {
            ASSERT_FALSE(qvtest::OnOctant(lastX + 1, y, r)) << "r " << r;
        }
        // The disc's row extents at the rows the walk passes: the walk's x at the top and its y
        // at the side are the last inside the disc.
        qvtest::WalkOctant(r, [&](i64 x, i64 y) {
            if (x % 4099 == 0) {
                EXPECT_TRUE(qvtest::InDisc(y, x, 0, 0, r) && !qvtest::InDisc(y + 1, x, 0, 0, r))
                    << "r " << r << " row " << x;
            }
        });
    }
}

// Circles crossing every edge and corner, compared with the same circle drawn on a canvas large
// enough to hold it unclipped, seen through a window the size of the small one.
TEST(CircleClipTest, CentresAroundTheEdgesAndCorners) {
    constexpr int kW = 23;
    constexpr int kH = 17;
    constexpr int kMargin = 80;
    const std::vector<int> xs = {-75, -30, -3, -1, 0, 1, 11, kW - 2, kW - 1, kW, kW + 2, kW + 30};
    const std::vector<int> ys = {-70, -9, -1, 0, 1, 8, kH - 1, kH, kH + 1, kH + 12};
    const std::vector<int> radii = {0, 1, 2, 3, 7, 12, 25, 40, 74};
    for (Shape s : {Shape::kOutline, Shape::kDisc}) {
        for (int r : radii) {
            for (int cx : xs) {
                for (int cy : ys) {
                    Marks ink;
                    {
                        Canvas big(kW + 2 * kMargin, kH + 2 * kMargin, kPaper);
                        Draw(s, cx + kMargin, cy + kMargin, r, kInk);
                        ink = qvtest::MarksIn(big, kInk, kMargin, kMargin, kW, kH);
                    }
                    Canvas small(kW, kH, kPaper);
                    Draw(s, cx, cy, r, kInk);
                    ASSERT_TRUE(qvtest::Matches(small, ink, kInk)) << Call(s, cx, cy, r);
                }
            }
        }
    }
}

TEST(CircleClipTest, RandomCirclesNearTheBufferMatchTheWalk) {
    constexpr int kW = 37;
    constexpr int kH = 29;
    Canvas canvas(kW, kH, kPaper);
    std::mt19937 random(2026);
    std::uniform_int_distribution<int> radius(0, 90);
    std::uniform_int_distribution<int> offset(-100, 130);
    for (int i = 0; i < 4000; ++i) {
        const Shape s = i % 2 == 0 ? Shape::kOutline : Shape::kDisc;
        const int r = radius(random);
        const int cx = offset(random);
        const int cy = offset(random);
        canvas.Clear();
        Draw(s, cx, cy, r, kInk);
        ASSERT_TRUE(qvtest::Matches(canvas, Walked(s, cx, cy, r, kW, kH), kInk))
            << Call(s, cx, cy, r);
    }
}

// Far-off centres and radii up to INT_MAX, against the pixels decided one by one; the walk too
// where its length allows, and the same circle moved by a few pixels into a larger buffer, whose
// other clipping must not move a single pixel.
struct FarCase {
    const char* name;
    int cx, cy, r;
};

void PrintTo(const FarCase& c, std::ostream* out) {
    *out << c.name;
}

class CircleFarTest : public testing::TestWithParam<FarCase> {};

constexpr int kFarW = 64;
constexpr int kFarH = 48;
constexpr i64 kWalkable = i64{1} << 24;

TEST_P(CircleFarTest, DrawsExactlyTheVisiblePixels) {
    const FarCase& c = GetParam();
    for (Shape s : {Shape::kOutline, Shape::kDisc}) {
        Canvas canvas(kFarW, kFarH, kPaper);
        Draw(s, c.cx, c.cy, c.r, kInk);
        ASSERT_TRUE(qvtest::Matches(canvas, Tested(s, c.cx, c.cy, c.r, kFarW, kFarH), kInk))
            << Call(s, c.cx, c.cy, c.r);
        if (c.r <= kWalkable) {
            ASSERT_TRUE(qvtest::Matches(canvas, Walked(s, c.cx, c.cy, c.r, kFarW, kFarH), kInk))
                << Call(s, c.cx, c.cy, c.r) << " against the walk";
        }
        for (auto [dx, dy] : {std::pair{1, 0}, {0, 1}, {3, 2}, {17, 11}}) {
            if (i64{c.cx} + dx > kMax || i64{c.cy} + dy > kMax) {
                continue;
            }
            Marks ink;
            {
                Canvas big(kFarW + dx + 5, kFarH + dy + 3, kPaper);
                Draw(s, c.cx + dx, c.cy + dy, c.r, kInk);
                ink = qvtest::MarksIn(big, kInk, dx, dy, kFarW, kFarH);
            }
            ASSERT_TRUE(qvtest::Matches(canvas, ink, kInk))
                << Call(s, c.cx, c.cy, c.r) << " against itself moved by (" << dx << ", " << dy
                << ")";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Extremes, CircleFarTest,
    testing::Values(FarCase{"LargestRadiusBottomThroughTheBuffer", 32, 20 - kMax, kMax},
                    FarCase{"TopThroughTheBufferFromTheMaximumRow", 10, kMax, kMax - 30},
                    FarCase{"LargestRadiusRightmostPixelOnColumnZero", kMin + 1, 20, kMax},
                    FarCase{"LargestRadiusJustMissesColumnZero", kMin, 20, kMax},
                    FarCase{"LeftmostPixelInsideFromTheMaximumColumn", kMax, 30, kMax - 40},
                    FarCase{"DiagonalArcThroughTheBuffer", -1500000000, -1500000000, 2121320368},
                    FarCase{"DiagonalArcOtherQuadrant", 1500000000, -1500000000, 2121320340},
                    FarCase{"CornerCentresLargestRadius", kMin, kMin, kMax},
                    FarCase{"OppositeCornerLargestRadius", kMax, kMax, kMax},
                    FarCase{"CentreInsideLargestRadius", 30, 20, kMax},
                    FarCase{"CentreFarAwayRadiusZero", kMax, kMin, 0},
                    FarCase{"WalkableArcThroughTheBuffer", -10000000, 24, 10000020},
                    FarCase{"WalkableSideArc", 16000030, 24, 16000000},
                    FarCase{"ArcAcrossTheWholeBuffer", 0, 0, 70},
                    FarCase{"ArcNearTheBottomRight", 100, 80, 60}),
    [](const testing::TestParamInfo<FarCase>& info) { return info.param.name; });

// Canvases: the same circles into pictures with a pitch wider than their width, into clipping
// views cut across them, and blended.

void Draw(Shape s, const CCanvas& target, int cx, int cy, int r, CColor c) {
    if (s == Shape::kOutline) {
        DrawCircle(target, cx, cy, r, c);
    } else {
        FillCircle(target, cx, cy, r, c);
    }
}

struct CircleCall {
    int cx, cy, r;
};

// The call with its centre moved, for the checks of canvas_reference.h.
qvtest::MovedDraw Moved(Shape s, const CircleCall& k) {
    return [s, k](const CCanvas& target, i64 dx, i64 dy, CColor c) {
        if (!qvtest::Fits(k.cx + dx) || !qvtest::Fits(k.cy + dy)) {
            return false;
        }
        Draw(s, target, static_cast<int>(k.cx + dx), static_cast<int>(k.cy + dy), k.r, c);
        return true;
    };
}

// Circles for a 61 x 37 picture: every radius up to 40 around a point inside it (whole circles,
// whose mirrored octants meet on the axes and diagonals, and circles cut by the picture's
// edges), centres on and beyond each edge, far-off centres with the radii that bring their arcs
// into the picture, the ends of the int range, centres near INT_MAX that only a view whose
// visible part lies there shows, and random ones near and far.
std::vector<CircleCall> CanvasCalls() {
    std::vector<CircleCall> calls = {
        {0, 0, 0},
        {60, 36, 0},
        {-1, 18, 0},
        {0, 18, 1},
        {60, 0, 1},
        {-1, 18, 1},
        {61, 18, 2},
        {0, 0, 5},
        {60, 36, 5},
        {30, -3, 6},
        {30, 39, 3},
        {-30, 18, 40},
        {30, 18, 50},
        {30, 18, 70},
        {30, 18, 71},
        {-1000, -1000, 1430},
        {kMax, 18, kMax - 30},
        {kMin + 1, 20, kMax},
        {kMin, 20, kMax},
        {32, 20 - kMax, kMax},
        {10, kMax, kMax - 30},
        {30, 18, kMax},
        {kMin, kMin, kMax},
        {kMax, kMax, kMax},
        {kMax, kMin, 0},
        {kMin, kMax, kMax},
        {-1500000000, -1500000000, 2121320368},
        {1500000000, -1500000000, 2121320340},
        {-10000000, 24, 10000020},
        {kMax - 2, 20, 3},
        {kMax, 18, 4},
        {kMax - 1, 30, 40},
        {kMax - 30, 18, kMax},
        {-1, kMax, kMax},
    };
    for (int r = 0; r <= 40; ++r) {
        calls.push_back({30, 18, r});
        calls.push_back({r % 7 + 27, r % 5 + 15, r});  // the centre off the picture's middle
    }
    std::mt19937 random(1313);
    auto pick = [&random]() -> int {
        switch (random() % 6) {
            case 0:
            case 1:
                return std::uniform_int_distribution<int>(-60, 120)(random);
            case 2:
                return std::uniform_int_distribution<int>(kMax - 60, kMax)(random);
            case 3: {
                const int ends[] = {kMin, kMin + 1, kMax - 1, kMax};
                return ends[random() % 4];
            }
            default:
                return std::uniform_int_distribution<int>(kMin, kMax)(random);
        }
    };
    for (int i = 0; i < 150; ++i) {
        const int cx = pick();
        const int cy = pick();
        int r = 0;
        switch (i % 3) {
            case 0: {  // an arc through a random pixel of the picture
                const double dx =
                    static_cast<double>(cx) - std::uniform_int_distribution<int>(0, 60)(random);
                const double dy =
                    static_cast<double>(cy) - std::uniform_int_distribution<int>(0, 36)(random);
                r = static_cast<int>(std::min<double>(kMax, std::floor(std::hypot(dx, dy))));
                break;
            }
            case 1:
                r = std::uniform_int_distribution<int>(0, kMax)(random);
                break;
            default:
                r = std::uniform_int_distribution<int>(0, 90)(random);
        }
        calls.push_back({cx, cy, r});
    }
    return calls;
}

constexpr CColor kTranslucent(0x6B3C90E0u);

TEST(CircleCanvasTest, SameAsTheGlobalForm) {
    for (Shape s : {Shape::kOutline, Shape::kDisc}) {
        for (const CircleCall& k : CanvasCalls()) {
            ASSERT_TRUE(qvtest::SameAsGlobalForm([s, k](CColor c) { Draw(s, k.cx, k.cy, k.r, c); },
                                                 Moved(s, k), 61, 37, kInk))
                << Call(s, k.cx, k.cy, k.r);
        }
    }
}

TEST(CircleCanvasTest, SameInEveryView) {
    for (Shape s : {Shape::kOutline, Shape::kDisc}) {
        for (const CircleCall& k : CanvasCalls()) {
            ASSERT_TRUE(qvtest::SameInEveryView(Moved(s, k), kInk)) << Call(s, k.cx, k.cy, k.r);
        }
    }
}

TEST(CircleCanvasTest, BlendsEachPixelOnce) {
    for (Shape s : {Shape::kOutline, Shape::kDisc}) {
        for (const CircleCall& k : CanvasCalls()) {
            ASSERT_TRUE(qvtest::BlendsOncePerPixel(Moved(s, k), kTranslucent))
                << Call(s, k.cx, k.cy, k.r);
        }
    }
}

// Both promises of views, the moved call's pixels and one blend per pixel, in the given views
// of a 61 x 37 picture of pitch 67, where the shared checks use views of their own.
testing::AssertionResult SameAndBlendedOnceInViews(const qvtest::MovedDraw& draw,
                                                   const std::vector<qvtest::Cuts>& views) {
    testing::AssertionResult result = qvtest::SameInEveryView(draw, kInk, views);
    if (result) {
        result = qvtest::BlendsOncePerPixel(draw, kTranslucent, views);
    }
    return result;
}

// Views whose edges run along the lines where a circle's octants meet: through its centre's
// column and row, next to them, and with a corner on each diagonal, so that the clipped walk
// starts, ends or is cut exactly at the pixels two octants share; and views whose visible part
// lies far out in their own coordinates.
TEST(CircleCanvasTest, ViewsCutAlongTheSeams) {
    constexpr int cx = 30;
    constexpr int cy = 18;
    std::vector<qvtest::Cuts> views;
    for (int k : {-1, 0, 1}) {
        views.push_back({{cx + k, 0, 61, 37}});
        views.push_back({{0, 0, cx + k, 37}});
        views.push_back({{0, cy + k, 61, 37}});
        views.push_back({{0, 0, 61, cy + k}});
    }
    for (int r = 1; r <= 17; r += 4) {
        const int d = static_cast<int>(std::floor(r / std::sqrt(2.0)));  // the diagonal's x
        for (int sx : {-1, 1}) {
            for (int sy : {-1, 1}) {
                const int x = cx + sx * d + (sx < 0 ? 0 : 1);
                const int y = cy + sy * d + (sy < 0 ? 0 : 1);
                views.push_back(
                    {{sx < 0 ? x : 0, sy < 0 ? y : 0, sx < 0 ? 61 : x, sy < 0 ? 37 : y}});
                views.push_back(
                    {{sx < 0 ? 0 : x, sy < 0 ? 0 : y, sx < 0 ? x : 61, sy < 0 ? y : 37}});
            }
        }
    }
    views.push_back({{kMin + 5, 0, kMax, 37}});
    views.push_back({{0, kMin + 9, 61, kMax}});
    views.push_back({{kMin + 5, kMin + 9, kMax, kMax}, {kMax - 40, kMax - 20, 60, 37}});
    for (Shape s : {Shape::kOutline, Shape::kDisc}) {
        for (int r = 0; r <= 40; ++r) {
            ASSERT_TRUE(SameAndBlendedOnceInViews(Moved(s, {cx, cy, r}), views))
                << Call(s, cx, cy, r);
        }
        // The same seams where the view's visible part lies near INT_MAX.
        for (const CircleCall& k : {CircleCall{kMax - 2, 20, 3}, CircleCall{kMax, 18, 4},
                                    CircleCall{kMax - 1, kMax - 1, 2}, CircleCall{kMax, kMax, 0}}) {
            ASSERT_TRUE(SameAndBlendedOnceInViews(Moved(s, k), views)) << Call(s, k.cx, k.cy, k.r);
        }
    }
}

// Small circles whole inside a picture of pitch 67: one blend per pixel, pixel by pixel from the
// rule, without the global form: the pixels of the outline and of the disc by the tests of
// shape_reference.h.
TEST(CircleCanvasTest, BlendedSmallCirclesEqualTheirPixelSets) {
    for (Shape s : {Shape::kOutline, Shape::kDisc}) {
        for (int r = 0; r <= 17; ++r) {
            qvtest::Picture picture(61, 37, 67, CColor());
            picture.FillBusy();
            std::vector<CColor> want = picture.Pixels();
            Draw(s, picture.Canvas().Blended(), 30, 18, r, kTranslucent);
            for (int y = 0; y < 37; ++y) {
                for (int x = 0; x < 61; ++x) {
                    const bool in = s == Shape::kOutline ? qvtest::OnCircle(x, y, 30, 18, r)
                                                         : qvtest::InDisc(x, y, 30, 18, r);
                    CColor& p = want[static_cast<size_t>(y * 61 + x)];
                    p = in ? BlendColor(kTranslucent, p) : p;
                }
            }
            ASSERT_TRUE(picture.GuardsIntact()) << Call(s, 30, 18, r);
            ASSERT_TRUE(qvtest::SamePixels(picture.Pixels(), want, 61)) << Call(s, 30, 18, r);
        }
    }
}

TEST(CircleCanvasTest, EmptyCanvasesDrawNothing) {
    qvtest::Picture picture(61, 37, 67, kPaper);
    const CCanvas empties[] = {CCanvas(), CCanvas().Blended(), picture.Canvas().Sub(3, 3, 0, 9),
                               picture.Canvas().Blended().Sub(70, 0, 5, 5)};
    for (const CCanvas& empty : empties) {
        for (Shape s : {Shape::kOutline, Shape::kDisc}) {
            for (int r : {0, 5, 100, kMax}) {
                Draw(s, empty, 2, 2, r, kInk);
            }
        }
    }
    qvtest::Picture untouched(61, 37, 67, kPaper);
    EXPECT_TRUE(picture.GuardsIntact());
    EXPECT_TRUE(qvtest::SamePixels(picture.Pixels(), untouched.Pixels(), 61));
}

}  // namespace
