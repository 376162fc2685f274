#include "triangle.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "canvas.h"
#include "canvas_reference.h"
#include "marks.h"
#include "screen.h"
#include "shape_reference.h"
#include "wide.h"

namespace {

using qvtest::Canvas;
using qvtest::i64;
using qvtest::Marks;

constexpr CColor kInk(0x80FF8040u);  // half-transparent: stored, never blended
constexpr CColor kPaper(0x00000000u);
constexpr int kMin = INT_MIN;
constexpr int kMax = INT_MAX;

struct Triangle {
    int x1, y1, x2, y2, x3, y3;
};

enum class Shape { kOutline, kFill };

void Draw(Shape s, const Triangle& t, CColor c) {
    if (s == Shape::kOutline) {
        DrawTriangle(t.x1, t.y1, t.x2, t.y2, t.x3, t.y3, c);
    } else {
        FillTriangle(t.x1, t.y1, t.x2, t.y2, t.x3, t.y3, c);
    }
}

std::string Call(Shape s, const Triangle& t) {
    std::ostringstream out;
    out << (s == Shape::kOutline ? "DrawTriangle(" : "FillTriangle(") << t.x1 << ", " << t.y1
        << ", " << t.x2 << ", " << t.y2 << ", " << t.x3 << ", " << t.y3 << ")";
    return out.str();
}

// The six orders of the same three vertices: both windings, each vertex first.
std::array<Triangle, 6> Orders(const Triangle& t) {
    return {{{t.x1, t.y1, t.x2, t.y2, t.x3, t.y3},
             {t.x2, t.y2, t.x3, t.y3, t.x1, t.y1},
             {t.x3, t.y3, t.x1, t.y1, t.x2, t.y2},
             {t.x1, t.y1, t.x3, t.y3, t.x2, t.y2},
             {t.x3, t.y3, t.x2, t.y2, t.x1, t.y1},
             {t.x2, t.y2, t.x1, t.y1, t.x3, t.y3}}};
}

// The in-buffer pixels of a triangle, built pixel by pixel: the fill by the exact centre test,
// the outline from its three lines walked step by step.
Marks Reference(Shape s, const Triangle& t, int w, int h) {
    Marks ink(static_cast<size_t>(w) * static_cast<size_t>(h), false);
    if (s == Shape::kFill) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                ink[static_cast<size_t>(x + y * w)] =
                    qvtest::InTriangle(x, y, t.x1, t.y1, t.x2, t.y2, t.x3, t.y3);
            }
        }
        return ink;
    }
    auto set = [&](i64 x, i64 y) {
        if (x >= 0 && x < w && y >= 0 && y < h) {
            ink[static_cast<size_t>(x + y * w)] = true;
        }
    };
    qvtest::WalkTriangle(t.x1, t.y1, t.x2, t.y2, t.x3, t.y3, set);
    return ink;
}

// Draws the triangle in every vertex order on the canvas and compares each with `ink`.
testing::AssertionResult DrawsInEveryOrder(Canvas& canvas, Shape s, const Triangle& t,
                                           const Marks& ink) {
    for (const Triangle& order : Orders(t)) {
        canvas.Clear();
        Draw(s, order, kInk);
        testing::AssertionResult result = qvtest::Matches(canvas, ink, kInk);
        if (!result) {
            return result << " for " << Call(s, order);
        }
        if (s == Shape::kOutline) {
            break;  // the outline's lines follow the order given; one order is the one asked
        }
    }
    return testing::AssertionSuccess();
}

// Small triangles, every pixel shown: '#' set, '.' not.
struct PictureCase {
    const char* name;
    Shape shape;
    Triangle t;
    std::vector<std::string> rows;  // 8 x 6
};

void PrintTo(const PictureCase& c, std::ostream* out) {
    *out << c.name;
}

class PictureTest : public testing::TestWithParam<PictureCase> {};

TEST_P(PictureTest, SetsExactlyThesePixels) {
    const PictureCase& c = GetParam();
    Canvas canvas(8, 6, kPaper);
    EXPECT_TRUE(DrawsInEveryOrder(canvas, c.shape, c.t, qvtest::MarksOf(c.rows)))
        << Call(c.shape, c.t);
}

INSTANTIATE_TEST_SUITE_P(
    Triangles, PictureTest,
    testing::Values(
        // The hypotenuse passes exactly through the centres (0.5, 3.5), (1.5, 2.5), (2.5, 1.5)
        // and (3.5, 0.5), and leaves them out: it is a right edge.
        PictureCase{"RightAngleTopLeft",
                    Shape::kFill,
                    {0, 0, 4, 0, 0, 4},
                    {"###.....", "##......", "#.......", "........", "........", "........"}},
        // The hypotenuse through the centres (i + 1/2, i + 1/2) is a left edge here: it keeps
        // them.
        PictureCase{"RightAngleTopRight",
                    Shape::kFill,
                    {0, 0, 4, 0, 4, 4},
                    {"####....", ".###....", "..##....", "...#....", "........", "........"}},
        PictureCase{"RightAngleBottomLeft",
                    Shape::kFill,
                    {0, 0, 0, 4, 4, 4},
                    {"........", "#.......", "##......", "###.....", "........", "........"}},
        PictureCase{"Wide",
                    Shape::kFill,
                    {1, 1, 7, 3, 1, 5},
                    {"........", ".#......", ".####...", ".####...", ".#......", "........"}},
        PictureCase{"PointingUp",
                    Shape::kFill,
                    {4, 0, 8, 6, 0, 6},
                    {"........", "...##...", "..####..", "..####..", ".######.", "########"}},
        // Slivers one row high whose only candidate centre, (3.5, 0.5) or (4.5, 0.5), lies on
        // an edge: kept on the left edge, left out on the right one.
        PictureCase{"SliverKeepsTheCentreOnItsLeftEdge",
                    Shape::kFill,
                    {0, 0, 7, 1, 8, 1},
                    {"...#....", "........", "........", "........", "........", "........"}},
        PictureCase{"SliverLosesTheCentreOnItsRightEdge",
                    Shape::kFill,
                    {0, 0, 8, 1, 9, 1},
                    {"........", "........", "........", "........", "........", "........"}},
        PictureCase{"Collinear",
                    Shape::kFill,
                    {0, 0, 2, 2, 5, 5},
                    {"........", "........", "........", "........", "........", "........"}},
        PictureCase{"AllVerticesEqual",
                    Shape::kFill,
                    {3, 3, 3, 3, 3, 3},
                    {"........", "........", "........", "........", "........", "........"}},
        PictureCase{"Outline",
                    Shape::kOutline,
                    {0, 0, 6, 2, 2, 5},
                    {"##......", "#.###...", ".#...##.", ".#...#..", "..###...", "..#....."}},
        PictureCase{"OutlineOfEqualVerticesIsEmpty",
                    Shape::kOutline,
                    {3, 3, 3, 3, 3, 3},
                    {"........", "........", "........", "........", "........", "........"}},
        PictureCase{"OutlineOfCollinearVerticesIsTheirLines",
                    Shape::kOutline,
                    {0, 0, 2, 2, 5, 5},
                    {"#.......", ".#......", "..#.....", "...#....", "....#...", ".....#.."}}),
    [](const testing::TestParamInfo<PictureCase>& info) { return info.param.name; });

TEST(TriangleReferenceTest, ExactProductsAgreeWithTheWideUnit) {
    // Two independent exact computations of the same signs, at every magnitude.
    std::mt19937_64 random(99);
    const i64 edges[] = {0,
                         1,
                         -1,
                         2,
                         INT64_MAX,
                         INT64_MIN + 1,
                         i64{1} << 32,
                         -(i64{1} << 33),
                         (i64{1} << 34) + 1,
                         0xFFFFFFFFll};
    std::vector<i64> values(std::begin(edges), std::end(edges));
    for (int i = 0; i < 200; ++i) {
        values.push_back(static_cast<i64>(random() >> (random() % 64)) * (i % 2 ? 1 : -1));
    }
    for (size_t i = 0; i + 3 < values.size(); ++i) {
        for (size_t k = 0; k < 4; ++k) {
            const i64 a = values[i], b = values[(i + k) % values.size()];
            const i64 c = values[(i + 2 * k + 1) % values.size()], d = values[i + 3];
            ASSERT_EQ(qvtest::CompareProducts(a, b, c, d),
                      (CInt128::Product(a, b) - CInt128::Product(c, d)).Sign())
                << a << " * " << b << " - " << c << " * " << d;
        }
    }
}

// Every triangle with vertices on a small grid around a small canvas, in all six orders.
TEST(FillTriangleTest, EveryTriangleOfASmallGridMatchesTheCentreTest) {
    constexpr int kW = 6;
    constexpr int kH = 5;
    Canvas canvas(kW, kH, kPaper);
    const int coords[] = {-1, 0, 2, 3, 6};
    std::vector<std::pair<int, int>> points;
    for (int x : coords) {
        for (int y : coords) {
            points.push_back({x, y});
        }
    }
    for (size_t a = 0; a < points.size(); ++a) {
        for (size_t b = a + 1; b < points.size(); ++b) {
            for (size_t c = b + 1; c < points.size(); ++c) {
                const Triangle t{points[a].first,  points[a].second, points[b].first,
                                 points[b].second, points[c].first,  points[c].second};
                ASSERT_TRUE(
                    DrawsInEveryOrder(canvas, Shape::kFill, t, Reference(Shape::kFill, t, kW, kH)));
            }
        }
    }
}

// Random triangles with their vertices in and up to 30 pixels around a 37 x 29 canvas, each
// against its reference: the fill in every vertex order, the outline in the order given.
testing::AssertionResult RandomTrianglesMatch(Shape s, unsigned seed, int count) {
    constexpr int kW = 37;
    constexpr int kH = 29;
    Canvas canvas(kW, kH, kPaper);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> x(-30, kW + 30);
    std::uniform_int_distribution<int> y(-30, kH + 30);
    for (int i = 0; i < count; ++i) {
        const Triangle t{x(random), y(random), x(random), y(random), x(random), y(random)};
        testing::AssertionResult result = DrawsInEveryOrder(canvas, s, t, Reference(s, t, kW, kH));
        if (!result) {
            return result;
        }
    }
    return testing::AssertionSuccess();
}

TEST(FillTriangleTest, RandomTrianglesInAndAroundTheBufferMatchTheCentreTest) {
    EXPECT_TRUE(RandomTrianglesMatch(Shape::kFill, 3, 3000));
}

TEST(DrawTriangleTest, RandomOutlinesAreTheirThreeLines) {
    EXPECT_TRUE(RandomTrianglesMatch(Shape::kOutline, 4, 2000));
}

TEST(TriangleTest, DrawsNothingWithoutABuffer) {
    Canvas canvas(8, 8, kPaper);
    screen.pixels = nullptr;
    DrawTriangle(0, 0, 7, 3, 2, 7, kInk);
    FillTriangle(0, 0, 7, 3, 2, 7, kInk);
    FillTriangle(kMin, kMin, kMax, 0, 0, kMax, kInk);
}

TEST(TriangleTest, StoresTheColourAsItIsOverWhatWasThere) {
    Canvas canvas(8, 8, kPaper);
    const CColor white(0xFFFFFFFFu);
    const CColor clear(0x00123456u);
    FillTriangle(0, 0, 8, 0, 0, 8, white);
    FillTriangle(0, 0, 4, 0, 0, 4, clear);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const CColor want = qvtest::InTriangle(x, y, 0, 0, 4, 0, 0, 4)   ? clear
                                : qvtest::InTriangle(x, y, 0, 0, 8, 0, 0, 8) ? white
                                                                             : kPaper;
            EXPECT_EQ(canvas.At(x, y), want) << x << ", " << y;
        }
    }
}

// Coverage: how many of a set of triangles set each pixel, each drawn on its own.
std::vector<int> Coverage(const std::vector<Triangle>& triangles, int w, int h) {
    std::vector<int> count(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    Canvas canvas(w, h, kPaper);
    for (const Triangle& t : triangles) {
        canvas.Clear();
        FillTriangle(t.x1, t.y1, t.x2, t.y2, t.x3, t.y3, kInk);
        const auto got = canvas.Actual();
        for (size_t i = 0; i < got.size(); ++i) {
            count[i] += got[i] == kInk;
        }
    }
    return count;
}

testing::AssertionResult EveryPixelOnce(const std::vector<int>& count, int w) {
    for (size_t i = 0; i < count.size(); ++i) {
        if (count[i] != 1) {
            return testing::AssertionFailure()
                   << "pixel (" << i % static_cast<size_t>(w) << ", " << i / static_cast<size_t>(w)
                   << ") covered " << count[i] << " times";
        }
    }
    return testing::AssertionSuccess();
}

// A jittered grid of vertices reaching past every side of the buffer, each cell cut into two
// triangles along a random diagonal and each triangle in a random vertex order: the triangles
// tile the buffer, so every pixel must be set by exactly one of them.
TEST(SharedEdgeTest, AMeshCoversEveryPixelExactlyOnce) {
    constexpr int kW = 41;
    constexpr int kH = 31;
    std::mt19937 random(5);
    for (int round = 0; round < 6; ++round) {
        // Cells of step x step pixels from (-5, -4) on, each inner vertex moved by at most a
        // quarter step, which keeps every cell convex.
        const int step = 7 + round;
        const int cells = (kW + 10) / step + 1;
        std::uniform_int_distribution<int> jitter(-step / 4, step / 4);
        std::vector<std::pair<int, int>> grid;  // (cells + 1)^2
        for (int j = 0; j <= cells; ++j) {
            for (int i = 0; i <= cells; ++i) {
                const bool border = i == 0 || j == 0 || i == cells || j == cells;
                grid.push_back({-5 + i * step + (border ? 0 : jitter(random)),
                                -4 + j * step + (border ? 0 : jitter(random))});
            }
        }
        // The border sits outside the buffer on every side.
        ASSERT_GT(grid.back().first, kW);
        ASSERT_GT(grid.back().second, kH);
        std::vector<Triangle> triangles;
        auto at = [&](int i, int j) { return grid[static_cast<size_t>(i + j * (cells + 1))]; };
        for (int j = 0; j < cells; ++j) {
            for (int i = 0; i < cells; ++i) {
                const auto a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
                std::array<Triangle, 2> halves =
                    random() % 2 ? std::array<Triangle, 2>{{{a.first, a.second, b.first, b.second,
                                                             c.first, c.second},
                                                            {a.first, a.second, c.first, c.second,
                                                             d.first, d.second}}}
                                 : std::array<Triangle, 2>{
                                       {{a.first, a.second, b.first, b.second, d.first, d.second},
                                        {b.first, b.second, c.first, c.second, d.first, d.second}}};
                for (const Triangle& t : halves) {
                    triangles.push_back(Orders(t)[random() % 6]);
                }
            }
        }
        ASSERT_TRUE(EveryPixelOnce(Coverage(triangles, kW, kH), kW)) << "round " << round;
    }
}

// Fans around one vertex whose outer ring lies far outside the buffer, out to the extremes of
// int: the fan covers the whole plane around the buffer, so every pixel exactly once, whichever
// pixel the hub is in, on its corner or on its edge.
struct FanCase {
    const char* name;
    int hubX, hubY;
    std::vector<std::pair<int, int>> ring;  // around the hub, in order
};

void PrintTo(const FanCase& c, std::ostream* out) {
    *out << c.name;
}

class FanTest : public testing::TestWithParam<FanCase> {};

TEST_P(FanTest, CoversEveryPixelExactlyOnce) {
    constexpr int kW = 29;
    constexpr int kH = 23;
    const FanCase& c = GetParam();
    std::vector<Triangle> triangles;
    for (size_t i = 0; i < c.ring.size(); ++i) {
        const auto a = c.ring[i];
        const auto b = c.ring[(i + 1) % c.ring.size()];
        triangles.push_back(i % 2 ? Triangle{c.hubX, c.hubY, a.first, a.second, b.first, b.second}
                                  : Triangle{b.first, b.second, a.first, a.second, c.hubX, c.hubY});
    }
    EXPECT_TRUE(EveryPixelOnce(Coverage(triangles, kW, kH), kW));
}

const std::vector<std::pair<int, int>> kExtremeRing = {{kMin, kMin}, {0, kMin},    {kMax, kMin},
                                                       {kMax, 7},    {kMax, kMax}, {5, kMax},
                                                       {kMin, kMax}, {kMin, -3}};
const std::vector<std::pair<int, int>> kFarRing = {
    {-1000000000, -999999999}, {3, -2000000000}, {2000000000, -1}, {1999999999, 1500000000},
    {-7, 2100000000},          {-2100000000, 9}, {-1500000000, 11}};
const std::vector<std::pair<int, int>> kNearRing = {{-5, -4}, {10, -9}, {40, -2}, {35, 12},
                                                    {44, 30}, {14, 27}, {-6, 26}, {-3, 10}};

INSTANTIATE_TEST_SUITE_P(
    Fans, FanTest,
    testing::Values(FanCase{"NearRingHubInside", 11, 9, kNearRing},
                    FanCase{"NearRingHubOnTheCorner", 0, 0, kNearRing},
                    FanCase{"ExtremeRingHubInside", 13, 10, kExtremeRing},
                    FanCase{"ExtremeRingHubOnTheLastPixel", 28, 22, kExtremeRing},
                    FanCase{"ExtremeRingHubOutside", 31, -2, kExtremeRing},
                    FanCase{"FarRingHubInside", 7, 19, kFarRing},
                    FanCase{"FarRingHubOnTheEdge", 0, 12, kFarRing}),
    [](const testing::TestParamInfo<FanCase>& info) { return info.param.name; });

// Pairs that share an edge, in and beyond the buffer: the two together set exactly the pixels
// of the quadrilateral cut the other way, none twice.
TEST(SharedEdgeTest, EitherDiagonalCutsAQuadrilateralIntoTheSamePixels) {
    constexpr int kW = 33;
    constexpr int kH = 27;
    std::mt19937 random(6);
    std::uniform_int_distribution<int> near(-20, 50);
    std::uniform_int_distribution<int> far(kMin, kMax);
    for (int i = 0; i < 400; ++i) {
        auto coordinate = [&] { return i % 4 == 3 ? far(random) : near(random); };
        std::array<std::pair<int, int>, 4> q;
        for (auto& p : q) {
            p = {coordinate(), coordinate()};
        }
        // Convex and in order: the sign of every corner's turn the same.
        auto turn = [&](int k) {
            const auto a = q[static_cast<size_t>(k)], b = q[static_cast<size_t>((k + 1) % 4)],
                       c = q[static_cast<size_t>((k + 2) % 4)];
            return qvtest::CompareProducts(i64{b.first} - a.first, i64{c.second} - a.second,
                                           i64{b.second} - a.second, i64{c.first} - a.first);
        };
        if (turn(0) == 0 || turn(0) != turn(1) || turn(1) != turn(2) || turn(2) != turn(3)) {
            continue;
        }
        auto tri = [&](int a, int b, int c) {
            return Triangle{q[static_cast<size_t>(a)].first, q[static_cast<size_t>(a)].second,
                            q[static_cast<size_t>(b)].first, q[static_cast<size_t>(b)].second,
                            q[static_cast<size_t>(c)].first, q[static_cast<size_t>(c)].second};
        };
        const auto one = Coverage({tri(0, 1, 2), tri(2, 3, 0)}, kW, kH);
        const auto other = Coverage({tri(1, 2, 3), tri(3, 0, 1)}, kW, kH);
        for (size_t k = 0; k < one.size(); ++k) {
            ASSERT_LE(one[k], 1) << "pixel " << k << " of " << Call(Shape::kFill, tri(0, 1, 2))
                                 << " and " << Call(Shape::kFill, tri(2, 3, 0));
            ASSERT_EQ(one[k], other[k]) << "pixel " << k;
        }
    }
}

// Triangles crossing every edge and corner, compared with the same triangle drawn on a canvas
// large enough to hold it unclipped, seen through a window the size of the small one.
TEST(TriangleClipTest, VerticesAroundTheEdgesAndCorners) {
    constexpr int kW = 23;
    constexpr int kH = 17;
    constexpr int kMargin = 64;
    const std::vector<std::pair<int, int>> points = {
        {-60, -60},       {-1, -1},    {0, 0},   {11, -1},
        {kW, -20},        {kW - 1, 0}, {kW, 8},  {kW + 50, kH + 60},
        {kW - 1, kH - 1}, {11, kH},    {-1, kH}, {0, kH - 1},
        {-2, 8},          {11, 8}};
    for (Shape s : {Shape::kFill, Shape::kOutline}) {
        for (auto a : points) {
            for (auto b : points) {
                for (auto c : points) {
                    const Triangle t{a.first, a.second, b.first, b.second, c.first, c.second};
                    Marks ink;
                    {
                        Canvas big(kW + 2 * kMargin, kH + 2 * kMargin, kPaper);
                        Draw(s,
                             {t.x1 + kMargin, t.y1 + kMargin, t.x2 + kMargin, t.y2 + kMargin,
                              t.x3 + kMargin, t.y3 + kMargin},
                             kInk);
                        ink = qvtest::MarksIn(big, kInk, kMargin, kMargin, kW, kH);
                    }
                    Canvas small(kW, kH, kPaper);
                    Draw(s, t, kInk);
                    ASSERT_TRUE(qvtest::Matches(small, ink, kInk)) << Call(s, t);
                }
            }
        }
    }
}

// Far-off and extreme vertices, against the centre test and the lines walked; each also moved by
// a few pixels into a larger buffer, whose other clipping must not change a pixel.
struct FarCase {
    const char* name;
    Triangle t;
};

void PrintTo(const FarCase& c, std::ostream* out) {
    *out << c.name;
}

class TriangleFarTest : public testing::TestWithParam<FarCase> {};

constexpr int kFarW = 64;
constexpr int kFarH = 48;
// Lines are walked step by step: only those this short are checked against the walk.
constexpr i64 kWalkable = i64{1} << 26;

TEST_P(TriangleFarTest, DrawsExactlyTheVisiblePixels) {
    const FarCase& c = GetParam();
    const Triangle& t = c.t;
    for (Shape s : {Shape::kFill, Shape::kOutline}) {
        Canvas canvas(kFarW, kFarH, kPaper);
        auto span = [](int a, int b) { return std::llabs(i64{a} - b); };
        const bool walkable =
            std::max({span(t.x1, t.x2), span(t.x2, t.x3), span(t.x3, t.x1), span(t.y1, t.y2),
                      span(t.y2, t.y3), span(t.y3, t.y1)}) <= kWalkable;
        if (s == Shape::kFill || walkable) {
            ASSERT_TRUE(DrawsInEveryOrder(canvas, s, t, Reference(s, t, kFarW, kFarH)))
                << Call(s, t);
        }
        canvas.Clear();
        Draw(s, t, kInk);
        for (auto [dx, dy] : {std::pair{1, 0}, {0, 1}, {3, 2}, {17, 11}}) {
            if (i64{std::max({t.x1, t.x2, t.x3})} + dx > kMax ||
                i64{std::max({t.y1, t.y2, t.y3})} + dy > kMax) {
                continue;
            }
            Marks ink;
            {
                Canvas big(kFarW + dx + 5, kFarH + dy + 3, kPaper);
                Draw(s, {t.x1 + dx, t.y1 + dy, t.x2 + dx, t.y2 + dy, t.x3 + dx, t.y3 + dy}, kInk);
                ink = qvtest::MarksIn(big, kInk, dx, dy, kFarW, kFarH);
            }
            ASSERT_TRUE(qvtest::Matches(canvas, ink, kInk))
                << Call(s, t) << " against itself moved by (" << dx << ", " << dy << ")";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Extremes, TriangleFarTest,
    testing::Values(
        FarCase{"FullRangeCoversTheBuffer", {kMin, kMin, kMax, kMin, 0, kMax}},
        FarCase{"FullRangeCornersHalfTheBuffer", {kMin, kMin, kMax, kMax, kMin, kMax}},
        FarCase{"DiagonalEdgeThroughTheBuffer", {kMin, kMin + 10, kMax - 10, kMax, kMin, kMax}},
        FarCase{"ShallowFarEdgeAcrossTheBuffer",
                {-1000000000, -999999760, 1000000000, 1000000240, -1000000000, 1000000000}},
        FarCase{"NearlyHorizontalEdgesFromFarAway", {kMin, 20, kMax, 27, kMax, 40}},
        FarCase{"NearlyVerticalEdgesFromFarAway", {30, kMin, 35, kMax, 50, kMax}},
        FarCase{"EdgeJumpingPastTheBufferInOneRow", {kMin, 10, kMax, 11, kMax, 30}},
        FarCase{"ThinSliverThroughTheBuffer", {kMin, kMin, kMax, kMax, kMax, kMax - 1}},
        FarCase{"VerticalEdgeOnColumnZero", {0, kMin, 0, kMax, kMax, 0}},
        FarCase{"VerticalEdgeJustRightOfTheBuffer", {64, kMin, 64, kMax, kMin, 0}},
        FarCase{"TipInsideTheBuffer", {20, 30, kMin, kMax, kMax, kMax}},
        FarCase{"AllOutsideAboveTheBuffer", {kMin, -1, kMax, -1, 0, kMin}},
        FarCase{"AllOutsideBelowTheBuffer", {kMin, 48, kMax, 48, 0, kMax}},
        FarCase{"CollinearAtTheExtremes", {kMin, kMin, 0, 0, kMax - 1, kMax - 1}},
        FarCase{"CollinearFarLine", {kMin, kMin + 1, 1, 2, kMax, kMax}},
        FarCase{"AlmostCollinearAtTheExtremes", {kMin, kMin, 0, 1, kMax, kMax}},
        FarCase{"JustBelowTheLimitOfSmallCoordinates",
                {-268435455, -268435455, 268435455, 10, 5, 268435455}},
        FarCase{"JustAtTheLimitOfSmallCoordinates",
                {-268435456, -268435455, 268435455, 10, 5, 268435455}},
        // An edge moving 10^8 columns a row, in the buffer's columns on row 20 alone: as a left
        // and as a right bound, moving right and moving left down the rows.
        FarCase{"FastEdgeMovingRightAsLeftBound", {-2049999970, 0, 1950000030, 40, kMax, 0}},
        FarCase{"FastEdgeMovingRightAsRightBound", {-2049999970, 0, 1950000030, 40, kMin, 40}},
        FarCase{"FastEdgeMovingLeftAsLeftBound", {2050000033, 0, -1949999967, 40, kMax, 40}},
        FarCase{"FastEdgeMovingLeftAsRightBound", {2050000033, 0, -1949999967, 40, kMin, 0}},
        // An edge one row high and 2^32 columns wide, which the buffer's rows meet 2^31 rows
        // from its own, some 2^63 columns away.
        FarCase{"EdgeExtendedFarBeyondTheBuffer", {kMin, kMin, kMax, kMin + 1, 0, kMax}},
        FarCase{"EdgeExtendedFarBeyondTheBufferMirrored", {kMax, kMin, kMin, kMin + 1, 0, kMax}},
        FarCase{"WalkableFarTriangle", {-30000000, 5, 40000000, 30, 12, -25000000}},
        FarCase{"WalkableThinTriangle", {-20000000, -19999990, 20000000, 20000030, 25, 31}}),
    [](const testing::TestParamInfo<FarCase>& info) { return info.param.name; });

// FillTriangle on canvases: pictures with a pitch wider than their width, clipping views cut
// across the triangles, and blending.

// The call with every vertex moved, for the checks of canvas_reference.h.
qvtest::MovedDraw MovedFill(const Triangle& t) {
    return [t](const CCanvas& target, i64 dx, i64 dy, CColor c) {
        const i64 v[6] = {t.x1 + dx, t.y1 + dy, t.x2 + dx, t.y2 + dy, t.x3 + dx, t.y3 + dy};
        for (i64 value : v) {
            if (!qvtest::Fits(value)) {
                return false;
            }
        }
        FillTriangle(target, static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                     static_cast<int>(v[3]), static_cast<int>(v[4]), static_cast<int>(v[5]), c);
        return true;
    };
}

// Triangles for a 61 x 37 picture: inside it, across its edges and corners, degenerate ones
// (equal vertices, on one line, one row high), the far-off and extreme ones of the table above,
// triangles near INT_MAX that only a view whose visible part lies there shows, triangles across
// the limit of the 64-bit path, and random ones near and far.
std::vector<Triangle> FillCanvasCalls() {
    std::vector<Triangle> calls = {
        {5, 3, 55, 9, 20, 33},
        {0, 0, 61, 0, 0, 37},
        {61, 37, 0, 37, 61, 0},
        {-20, -10, 80, 18, -5, 50},
        {30, -40, 100, 60, -40, 60},
        {10, 10, 11, 30, 12, 10},
        {0, 0, 60, 1, 61, 1},
        {3, 3, 3, 3, 3, 3},
        {0, 0, 20, 20, 50, 50},
        {-1, 5, 62, 5, 30, 5},
        {kMin, kMin, kMax, kMin, 0, kMax},
        {kMin, kMin, kMax, kMax, kMin, kMax},
        {kMin, kMin + 10, kMax - 10, kMax, kMin, kMax},
        {-1000000000, -999999760, 1000000000, 1000000240, -1000000000, 1000000000},
        {kMin, 20, kMax, 27, kMax, 40},
        {30, kMin, 35, kMax, 50, kMax},
        {kMin, 10, kMax, 11, kMax, 30},
        {kMin, kMin, kMax, kMax, kMax, kMax - 1},
        {0, kMin, 0, kMax, kMax, 0},
        {61, kMin, 61, kMax, kMin, 0},
        {20, 30, kMin, kMax, kMax, kMax},
        {kMin, -1, kMax, -1, 0, kMin},
        {kMin, 37, kMax, 37, 0, kMax},
        {kMin, kMin, 0, 0, kMax - 1, kMax - 1},
        {kMin, kMin, 0, 1, kMax, kMax},
        {-268435455, -268435455, 268435455, 10, 5, 268435455},
        {-268435456, -268435455, 268435455, 10, 5, 268435455},
        {-2049999970, 0, 1950000030, 30, kMax, 0},
        {2050000033, 0, -1949999967, 30, kMin, 0},
        {kMin, kMin, kMax, kMin + 1, 0, kMax},
        {kMax - 50, 2, kMax, 30, kMax - 10, 5},
        {kMax, kMax, kMax - 60, kMax - 3, kMax - 4, kMax - 40},
        {kMax, 0, kMax, 37, kMax - 3, 20},
        {kMax - 4, kMin, kMax, kMax, kMax - 2, 0},
    };
    std::mt19937 random(1717);
    auto pick = [&random]() -> int {
        switch (random() % 6) {
            case 0:
            case 1:
            case 2:
                return std::uniform_int_distribution<int>(-40, 100)(random);
            case 3:
                return std::uniform_int_distribution<int>(kMax - 70, kMax)(random);
            case 4: {
                const int ends[] = {kMin, kMin + 1, kMax - 1, kMax};
                return ends[random() % 4];
            }
            default:
                return std::uniform_int_distribution<int>(kMin, kMax)(random);
        }
    };
    for (int i = 0; i < 300; ++i) {
        calls.push_back({pick(), pick(), pick(), pick(), pick(), pick()});
    }
    return calls;
}

constexpr CColor kTranslucent(0x6B3C90E0u);

TEST(FillTriangleCanvasTest, SameAsTheGlobalForm) {
    for (const Triangle& t : FillCanvasCalls()) {
        ASSERT_TRUE(qvtest::SameAsGlobalForm([t](CColor c) { Draw(Shape::kFill, t, c); },
                                             MovedFill(t), 61, 37, kInk))
            << Call(Shape::kFill, t);
    }
}

TEST(FillTriangleCanvasTest, SameInEveryView) {
    for (const Triangle& t : FillCanvasCalls()) {
        ASSERT_TRUE(qvtest::SameInEveryView(MovedFill(t), kInk)) << Call(Shape::kFill, t);
    }
}

TEST(FillTriangleCanvasTest, BlendsEachPixelOnce) {
    for (const Triangle& t : FillCanvasCalls()) {
        ASSERT_TRUE(qvtest::BlendsOncePerPixel(MovedFill(t), kTranslucent))
            << Call(Shape::kFill, t);
    }
}

// A fan around one vertex, its ring out at the ends of the int range, drawn blended into every
// view of a picture: together the triangles cover the plane, so every pixel the view shows is
// blended exactly once, across shared edges and at the hub, and no other pixel changes.
TEST(FillTriangleCanvasTest, BlendedFanBlendsEveryVisiblePixelOnce) {
    constexpr int kW = 61;
    constexpr int kH = 37;
    for (const auto& ring : {kExtremeRing, kFarRing}) {
        for (auto [hubX, hubY] : {std::pair{30, 18}, {0, 0}, {kW, 12}, {-5, 40}}) {
            for (const qvtest::Cuts& cuts : qvtest::ViewCuts()) {
                qvtest::Picture picture(kW, kH, kW + 6, CColor());
                picture.FillBusy();
                std::vector<CColor> want = picture.Pixels();
                const qvtest::View v = qvtest::Cut(picture.Canvas(), cuts);
                const i64 hx = hubX - v.model.ox;
                const i64 hy = hubY - v.model.oy;
                if (!qvtest::Fits(hx) || !qvtest::Fits(hy)) {
                    continue;
                }
                for (size_t i = 0; i < ring.size(); ++i) {
                    const auto a = ring[i];
                    const auto b = ring[(i + 1) % ring.size()];
                    FillTriangle(v.canvas.Blended(), static_cast<int>(hx), static_cast<int>(hy),
                                 a.first, a.second, b.first, b.second, kTranslucent);
                }
                for (int y = 0; y < kH; ++y) {
                    for (int x = 0; x < kW; ++x) {
                        CColor& p = want[static_cast<size_t>(y * kW + x)];
                        p = v.model.Writes(x, y) ? BlendColor(kTranslucent, p) : p;
                    }
                }
                ASSERT_TRUE(picture.GuardsIntact()) << qvtest::Describe(cuts);
                ASSERT_TRUE(qvtest::SamePixels(picture.Pixels(), want, kW))
                    << "hub (" << hx << ", " << hy << ") in " << qvtest::Describe(cuts);
            }
        }
    }
}

TEST(FillTriangleCanvasTest, EmptyCanvasesDrawNothing) {
    qvtest::Picture picture(61, 37, 67, kPaper);
    const CCanvas empties[] = {CCanvas(), CCanvas().Blended(), picture.Canvas().Sub(3, 3, 0, 9),
                               picture.Canvas().Blended().Sub(70, 0, 5, 5)};
    for (const CCanvas& empty : empties) {
        FillTriangle(empty, 0, 0, 60, 5, 7, 36, kInk);
        FillTriangle(empty, kMin, kMin, kMax, 0, 0, kMax, kInk);
    }
    qvtest::Picture untouched(61, 37, 67, kPaper);
    EXPECT_TRUE(picture.GuardsIntact());
    EXPECT_TRUE(qvtest::SamePixels(picture.Pixels(), untouched.Pixels(), 61));
}

// The outline on canvases: into a canvas it equals the global form, in every view the same call
// moved into the parent, and on a blending canvas one BlendColor per pixel of the union of its
// three lines, which share their vertices and may lie on one another along many pixels ---------

testing::AssertionResult OutlineKeepsTheCanvasPromises(const Triangle& t) {
    const qvtest::MovedDraw draw = [t](const CCanvas& target, i64 dx, i64 dy, CColor c) {
        const i64 moved[6] = {t.x1 + dx, t.y1 + dy, t.x2 + dx, t.y2 + dy, t.x3 + dx, t.y3 + dy};
        for (i64 v : moved) {
            if (!qvtest::Fits(v)) {
                return false;
            }
        }
        DrawTriangle(target, static_cast<int>(moved[0]), static_cast<int>(moved[1]),
                     static_cast<int>(moved[2]), static_cast<int>(moved[3]),
                     static_cast<int>(moved[4]), static_cast<int>(moved[5]), c);
        return true;
    };
    const auto global = [t](CColor c) { Draw(Shape::kOutline, t, c); };
    testing::AssertionResult result = qvtest::KeepsEveryPromise(global, draw, kInk);
    if (!result) {
        result << " for " << Call(Shape::kOutline, t);
    }
    return result;
}

class OutlineCanvasTest : public testing::TestWithParam<FarCase> {};

TEST_P(OutlineCanvasTest, KeepsThePromisesOfEveryCanvasInEveryOrder) {
    for (const Triangle& order : Orders(GetParam().t)) {
        ASSERT_TRUE(OutlineKeepsTheCanvasPromises(order));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outlines, OutlineCanvasTest,
    testing::Values(
        FarCase{"Inside", {4, 3, 55, 12, 20, 33}},
        FarCase{"AcrossEveryEdge", {-20, 5, 70, -9, 30, 50}},
        // Coincident vertices: one line drawn twice (once each way), or nothing at all.
        FarCase{"TwoVerticesEqual", {5, 5, 40, 30, 40, 30}},
        FarCase{"TwoVerticesEqualShallow", {2, 30, 58, 3, 58, 3}},
        FarCase{"AllVerticesEqual", {20, 20, 20, 20, 20, 20}},
        FarCase{"TwoVerticesEqualOutside", {-5, 10, 70, 20, 70, 20}},
        // Collinear vertices: the edges lie on one another, each pixel on up to three lines.
        FarCase{"CollinearShallow", {0, 0, 20, 10, 59, 29}},
        FarCase{"CollinearSteep", {3, 1, 10, 20, 16, 36}},
        FarCase{"CollinearRow", {2, 9, 40, 9, 58, 9}},
        FarCase{"CollinearColumn", {9, 1, 9, 20, 9, 35}},
        FarCase{"CollinearDiagonal", {1, 1, 30, 30, 12, 12}},
        FarCase{"CollinearFarOff", {kMin, kMin + 1, 1, 2, kMax, kMax}},
        // Very acute: two long edges a pixel or two apart over most of their length.
        FarCase{"AcuteShallow", {0, 0, 60, 3, 60, 5}},
        FarCase{"AcuteShallowUpward", {0, 36, 60, 33, 59, 34}},
        FarCase{"AcuteSteep", {1, 0, 5, 36, 7, 36}},
        FarCase{"AcuteSteepMirrored", {59, 0, 55, 36, 54, 36}},
        FarCase{"AcuteNearlyDiagonal", {0, 0, 36, 35, 35, 36}},
        FarCase{"AcuteFromFarOff", {kMin, 10, kMax, 11, kMax, 13}},
        FarCase{"AcuteFullRange", {kMin, kMin, kMax, kMax, kMax, kMax - 1}},
        // Right angles: a row and a column meeting the slanted edge at the ends.
        FarCase{"RightAngle", {3, 3, 50, 3, 3, 30}},
        FarCase{"RightAngleOpposite", {50, 30, 3, 30, 50, 3}},
        // Far off: vertices at the ends of the int range, edges crossing the picture.
        FarCase{"FullRangeCoversThePicture", {kMin, kMin, kMax, kMin, 0, kMax}},
        FarCase{"FullRangeCorners", {kMin, kMin, kMax, kMax, kMin, kMax}},
        FarCase{"FarVerticesEdgesThrough",
                {-1000000000, -999999760, 1000000000, 1000000240, -1000000000, 1000000000}},
        FarCase{"TipInside", {20, 30, kMin, kMax, kMax, kMax}},
        FarCase{"AllOutside", {kMin, -1, kMax, -1, 0, kMin}}),
    [](const testing::TestParamInfo<FarCase>& info) { return info.param.name; });

// Random outlines: vertices in and around the picture, close together (acute and degenerate
// ones among them), and anywhere in the int range.
TEST(OutlineCanvasRandomTest, KeepThePromisesOfEveryCanvas) {
    std::mt19937 random(17);
    std::uniform_int_distribution<int> near(-30, 90);
    std::uniform_int_distribution<int> close(-3, 3);
    std::uniform_int_distribution<int> far(kMin, kMax);
    for (int i = 0; i < 240; ++i) {
        Triangle t{};
        if (i % 3 == 0) {
            t = {near(random), near(random), near(random), near(random), 0, 0};
            t.x3 = t.x2 + close(random);
            t.y3 = t.y2 + close(random);
        } else if (i % 3 == 1) {
            t = {near(random), near(random), near(random),
                 near(random), near(random), near(random)};
        } else {
            t = {far(random), far(random), near(random), near(random), far(random), far(random)};
        }
        ASSERT_TRUE(OutlineKeepsTheCanvasPromises(t));
    }
}

}  // namespace
