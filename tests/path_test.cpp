#include "path.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "canvas.h"
#include "canvas_reference.h"
#include "coverage_reference.h"

namespace {

using qvtest::Cut;
using qvtest::Cuts;
using qvtest::ExactWinding;
using qvtest::Hex;
using qvtest::i64;
using qvtest::Picture;
using qvtest::QContour;
using qvtest::UnionShape;

constexpr int kW = 61;
constexpr int kH = 37;
constexpr CColor kPaper(0xFF000000u);
constexpr CColor kWhite(0xFFFFFFFFu);
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

using Contours = std::vector<std::vector<CPointF>>;

CPath PathOf(const Contours& contours) {
    CPath path;
    for (const auto& c : contours) {
        path.AddPolygon(c.data(), static_cast<int>(c.size()));
    }
    return path;
}

// Opaque white on opaque black: each pixel's red channel is its 8-bit coverage k, since
// BlendColor(white with alpha k, black) is (255 k + 127) / 255 = k.
int CoverageOf(CColor c) {
    return c.r;
}

// Every pixel of a picture drawn through `view` against the exact integral of the contours'
// winding number (in the view's coordinates) by the rule: within 1 of round(255 * coverage),
// 255 where the coverage is 1, untouched where the integral is 0 and outside the view.
testing::AssertionResult MatchesExact(const Picture& picture, const qvtest::View& view,
                                      const Contours& contours, CFillRule rule) {
    std::vector<QContour> moved;
    for (const auto& c : contours) {
        moved.push_back(qvtest::OnGrid(c, view.model.ox, view.model.oy));
    }
    const ExactWinding exact(moved, 0, 0, kW, kH);
    if (!picture.GuardsIntact()) {
        return testing::AssertionFailure() << "wrote outside the picture";
    }
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const CColor got = picture.At(x, y);
            const mpq_class& a = exact.At(x, y);
            const bool reached = view.model.Writes(x, y);
            const mpq_class coverage = qvtest::RuleCoverage(a, rule);
            if (!reached || a == 0) {
                if (got != kPaper) {
                    return testing::AssertionFailure()
                           << "(" << x << ", " << y << ") should be untouched, got " << Hex(got)
                           << (reached ? "" : " outside the view");
                }
                continue;
            }
            const int want = qvtest::Round255(coverage);
            const int k = CoverageOf(got);
            if ((coverage == 1 && k != 255) || k < want - 1 || k > want + 1 || got.a != 255 ||
                got.g != got.r || got.b != got.r) {
                return testing::AssertionFailure()
                       << "(" << x << ", " << y << ") coverage " << k << " (" << Hex(got)
                       << "), exact " << coverage.get_d() * 255;
            }
        }
    }
    return testing::AssertionSuccess();
}

struct FillCase {
    const char* name;
    Contours contours;
};

std::vector<CPointF> RandomPolygon(unsigned seed, bool convex, int n) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> angle(0, 6.2831853f);
    std::uniform_real_distribution<float> radius(4, 24);
    std::vector<float> angles;
    for (int i = 0; i < n; ++i) {
        angles.push_back(angle(random));
    }
    std::sort(angles.begin(), angles.end());
    std::vector<CPointF> out;
    const float r = radius(random);
    for (float a : angles) {
        const float k = convex ? r : radius(random);
        out.push_back({30.3f + k * std::cos(a) * 1.2f, 18.6f + k * std::sin(a) * 0.8f});
    }
    return out;
}

const std::vector<FillCase>& FillCases() {
    static const std::vector<FillCase> cases = {
        {"square on pixel edges", {{{10, 5}, {30, 5}, {30, 20}, {10, 20}}}},
        {"square on the grid",
         {{{10.25f, 5.5f}, {30.75f, 5.5f}, {30.75f, 20.125f}, {10.25f, 20.125f}}}},
        {"triangle anticlockwise", {{{5.3f, 30.1f}, {50.7f, 28.2f}, {20.9f, 2.4f}}}},
        {"thin sliver", {{{2.1f, 3}, {58.7f, 3.02f}, {58.7f, 3.05f}}}},
        {"steep sliver", {{{20, 1}, {20.03f, 36}, {20.01f, 36}}}},
        {"inside one pixel", {{{7.1f, 7.2f}, {7.9f, 7.3f}, {7.5f, 7.95f}}}},
        {"random convex", {RandomPolygon(1, true, 12)}},
        {"random convex 2", {RandomPolygon(2, true, 40)}},
        {"random concave", {RandomPolygon(3, false, 15)}},
        {"random concave 2", {RandomPolygon(4, false, 30)}},
        {"across every edge", {{{-10, -7.3f}, {70.5f, -3}, {65, 45}, {30.5f, 20.5f}, {-5, 41}}}},
        {"the whole canvas and more", {{{-100, -100}, {200, -100}, {200, 200}, {-100, 200}}}},
        {"far off, crossing", {{{-1e7f, 10.5f}, {1e7f, 12.25f}, {1e7f, 30}, {-1e7f, 20}}}},
        {"huge, crossing", {{{-1e30f, -1e30f}, {1e30f, -1e30f}, {30, 20}}}},
        {"huge beyond the grid", {{{-1e30f, 5}, {1e30f, 5}, {1e30f, 1e30f}}}},
        {"far away", {{{1e6f, 1e6f}, {1e6f + 20, 1e6f}, {1e6f, 1e6f + 20}}}},
        {"edge on the canvas's left edge", {{{0, 3}, {5.5f, 3}, {5.5f, 9}, {0, 9}}}},
        {"spike", {{{30, 18}, {60.2f, 18.1f}, {30, 18.3f}, {0.5f, 30.5f}}}},
    };
    return cases;
}

std::vector<Cuts> FillViews() {
    return {{},
            {{-9, -6, 25, 18}},
            {{40, 25, 40, 40}},
            {{3, 2, 50, 30}, {5, 4, 20, 12}},
            {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}},
            {{-7, -5, 40, 30}, {20, 6, 100, 5}}};
}

class FillTest : public testing::TestWithParam<FillCase> {};

TEST_P(FillTest, CoverageIsTheExactAreaInEveryView) {
    const FillCase& c = GetParam();
    const CPath path = PathOf(c.contours);
    for (CFillRule rule : {CFillRule::kNonZero, CFillRule::kEvenOdd}) {
        for (const Cuts& cuts : FillViews()) {
            Picture picture(kW, kH, kW + 6, kPaper);
            const qvtest::View view = qvtest::Cut(picture.Canvas(), cuts);
            FillPath(view.canvas, path, kWhite, rule);
            EXPECT_TRUE(MatchesExact(picture, view, c.contours, rule))
                << c.name << " in " << qvtest::Describe(cuts);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, FillTest, testing::ValuesIn(FillCases()),
                         [](const testing::TestParamInfo<FillCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p) {
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

// Overlapping and crossing contours, each rule against its stated coverage.
TEST(FillPathTest, OverlappingContoursFollowTheirRule) {
    const std::vector<CPointF> a = {{5.5f, 4.25f}, {35.5f, 4.25f}, {35.5f, 30.75f}, {5.5f, 30.75f}};
    const std::vector<CPointF> b = {{20.3f, 10.1f}, {55.6f, 10.1f}, {55.6f, 34.2f}, {20.3f, 34.2f}};
    const std::vector<CPointF> bReversed(b.rbegin(), b.rend());
    const std::vector<CPointF> star = {
        {30.5f, 2.2f}, {41.3f, 34.1f}, {13.9f, 14.6f}, {47.1f, 14.6f}, {19.7f, 34.1f}};
    const Contours cases[] = {{a, b}, {a, bReversed}, {star}, {a, a}, {star, a, bReversed}};
    for (const Contours& contours : cases) {
        for (CFillRule rule : {CFillRule::kNonZero, CFillRule::kEvenOdd}) {
            Picture picture(kW, kH, kW + 6, kPaper);
            const qvtest::View view = qvtest::Cut(picture.Canvas(), {});
            FillPath(view.canvas, PathOf(contours), kWhite, rule);
            EXPECT_TRUE(MatchesExact(picture, view, contours, rule))
                << contours.size() << " contours, rule " << static_cast<int>(rule);
        }
    }
}

// The blend: c's alpha scaled by the coverage, rounded as stated, over whatever is there, on a
// plain canvas as on a blending one.
TEST(FillPathTest, BlendsTheColourScaledByTheCoverage) {
    const Contours contours = {RandomPolygon(9, false, 20)};
    const CPath path = PathOf(contours);
    Picture white(kW, kH, kW + 6, kPaper);
    FillPath(white.Canvas(), path, kWhite);
    for (CColor c : {CColor(0x9C20C0E0u), CColor(0xFF3366CCu), CColor(0x01FFFFFFu)}) {
        for (bool blended : {false, true}) {
            Picture picture(kW, kH, kW + 6, CColor());
            picture.FillBusy();
            const std::vector<CColor> before = picture.Pixels();
            const CCanvas canvas = blended ? picture.Canvas().Blended() : picture.Canvas();
            FillPath(canvas, path, c);
            for (int y = 0; y < kH; ++y) {
                for (int x = 0; x < kW; ++x) {
                    const int k = CoverageOf(white.At(x, y));
                    CColor s = c;
                    s.a = static_cast<Uint8>((c.a * k + 127) / 255);
                    const CColor old = before[static_cast<size_t>(y * kW + x)];
                    const CColor want = k == 0 ? old : BlendColor(s, old);
                    ASSERT_EQ(picture.At(x, y), want)
                        << "(" << x << ", " << y << ") coverage " << k << " colour " << Hex(c);
                }
            }
        }
    }
}

// What bad input draws: a contour with a NaN or infinite point is skipped and the rest drawn;
// negative sizes add nothing; a path of ten million points draws what its shape is.
TEST(FillPathTest, BadInputDrawsWhatTheHeaderStates) {
    const std::vector<CPointF> good = {{5.5f, 4.25f}, {35.5f, 4.25f}, {20, 30}};
    Picture want(kW, kH, kW + 6, kPaper);
    FillPath(want.Canvas(), PathOf({good}), kWhite);

    struct Bad {
        const char* name;
        std::function<void(CPath&)> add;
    };
    const Bad cases[] = {
        {"NaN point", [](CPath& p) { p.MoveTo(1, 1).LineTo(kNaN, 20).LineTo(50, 30).Close(); }},
        {"infinite point", [](CPath& p) { p.MoveTo(1, 1).LineTo(40, 2).LineTo(50, kInf); }},
        {"NaN curve", [](CPath& p) { p.MoveTo(1, 1).QuadTo(kNaN, 5, 50, 30).LineTo(3, 30); }},
        {"infinite cubic", [](CPath& p) { p.MoveTo(1, 1).CubicTo(2, 2, -kInf, 3, 50, 30); }},
        {"NaN polygon point",
         [](CPath& p) {
             const CPointF q[] = {{1, 1}, {50, kNaN}, {50, 30}};
             p.AddPolygon(q, 3);
         }},
        {"negative rectangle", [](CPath& p) { p.AddRect(10, 10, -5, 20); }},
        {"NaN rectangle", [](CPath& p) { p.AddRect(10, kNaN, 5, 20); }},
        {"negative radius", [](CPath& p) { p.AddCircle(10, 10, -5); }},
        {"NaN radius", [](CPath& p) { p.AddEllipse(10, 10, 5, kNaN); }},
        {"zero radius", [](CPath& p) { p.AddCircle(10, 10, 0); }},
        {"no points", [](CPath& p) { p.AddPolygon(nullptr, 5); }},
        {"a lone point", [](CPath& p) { p.MoveTo(20, 20); }},
    };
    for (const Bad& bad : cases) {
        CPath path;
        path.AddPolygon(good.data(), 3);
        bad.add(path);
        Picture picture(kW, kH, kW + 6, kPaper);
        FillPath(picture.Canvas(), path, kWhite);
        EXPECT_TRUE(qvtest::SamePixels(picture.Pixels(), want.Pixels(), kW)) << bad.name;
    }

    // Ten million points along the edges of a rectangle: the rectangle.
    std::vector<CPointF> many;
    many.reserve(10000000);
    for (int side = 0; side < 4; ++side) {
        for (int i = 0; i < 2500000; ++i) {
            const float t = 40.0f * static_cast<float>(i) / 2500000;
            const CPointF p[] = {
                {4 + t, 3}, {44, 3 + t * 0.75f}, {44 - t, 33}, {4, 33 - t * 0.75f}};
            many.push_back(p[side]);
        }
    }
    CPath path;
    path.AddPolygon(many.data(), static_cast<int>(many.size()));
    ASSERT_FALSE(path.OutOfMemory());
    Picture picture(kW, kH, kW + 6, kPaper);
    FillPath(picture.Canvas(), path, kWhite);
    Picture rectangle(kW, kH, kW + 6, kPaper);
    CPath plain;
    plain.AddRect(4, 3, 40, 30);
    FillPath(rectangle.Canvas(), plain, kWhite);
    EXPECT_TRUE(qvtest::SamePixels(picture.Pixels(), rectangle.Pixels(), kW));
}

// Curves are flattened within 1/64 pixel: a circle's and an ellipse's coverage against numerical
// integration of the true shape's area in each pixel, within 3 of 255 (the polyline lies inside
// the curve by at most 1/64 pixel over at most 1.5 pixels of edge in a pixel, 0.024 of its area,
// and the coverage is rounded).
TEST(FillPathTest, CirclesAndEllipsesCoverTheirArea) {
    struct Ellipse {
        float cx, cy, rx, ry;
    };
    const Ellipse cases[] = {{30.3f, 18.7f, 15.2f, 15.2f}, {29.5f, 18.5f, 25.5f, 9.25f},
                             {10.5f, 10.5f, 1.5f, 1.5f},   {40.1f, 20.9f, 3.3f, 12.7f},
                             {30, 18, 100, 100},           {-20, 20, 45, 30}};
    for (const Ellipse& e : cases) {
        CPath path;
        if (e.rx == e.ry) {
            path.AddCircle(e.cx, e.cy, e.rx);
        } else {
            path.AddEllipse(e.cx, e.cy, e.rx, e.ry);
        }
        Picture picture(kW, kH, kW + 6, kPaper);
        FillPath(picture.Canvas(), path, kWhite);
        int worst = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                // The true area, by the midpoint rule along x over the exact chord in each strip.
                double area = 0;
                constexpr int kSteps = 256;
                for (int s = 0; s < kSteps; ++s) {
                    const double u = (x + (s + 0.5) / kSteps - e.cx) / e.rx;
                    if (std::fabs(u) >= 1) {
                        continue;
                    }
                    const double h = e.ry * std::sqrt(1 - u * u);
                    const double lo = std::max<double>(e.cy - h, y);
                    const double hi = std::min<double>(e.cy + h, y + 1);
                    area += hi > lo ? hi - lo : 0;
                }
                const int want = static_cast<int>(std::lround(255 * area / kSteps));
                worst = std::max(worst, std::abs(CoverageOf(picture.At(x, y)) - want));
            }
        }
        EXPECT_LE(worst, 3) << "ellipse " << e.cx << ", " << e.cy << ", " << e.rx << ", " << e.ry;
    }
}

// Strokes -----------------------------------------------------------------------------------

// An axis-aligned stroke is its rectangle: exactly the rectangle's fill.
TEST(StrokeTest, AxisAlignedStrokeIsItsRectangle) {
    struct Case {
        const char* name;
        float x1, y1, x2, y2, width;
        CCap cap;
        float rx, ry, rw, rh;
    };
    const Case cases[] = {
        {"across", 10.25f, 20.5f, 40.75f, 20.5f, 3, CCap::kButt, 10.25f, 19, 30.5f, 3},
        {"backwards", 40.75f, 20.5f, 10.25f, 20.5f, 3, CCap::kButt, 10.25f, 19, 30.5f, 3},
        {"down, thin", 7.5f, 2, 7.5f, 30.25f, 0.5f, CCap::kButt, 7.25f, 2, 0.5f, 28.25f},
        {"up, square caps", 12, 30, 12, 8, 4, CCap::kSquare, 10, 6, 4, 26},
        {"off the canvas", -100, 5.125f, 1000, 5.125f, 2.25f, CCap::kButt, -100, 4, 1100, 2.25f},
        {"hairline", 3, 9.5f, 50, 9.5f, 1.0f / 256, CCap::kButt, 3, 9.5f - 1.0f / 512, 47,
         1.0f / 256},
    };
    for (const Case& c : cases) {
        CPath line;
        line.MoveTo(c.x1, c.y1).LineTo(c.x2, c.y2);
        CStroke stroke;
        stroke.width = c.width;
        stroke.cap = c.cap;
        Picture picture(kW, kH, kW + 6, kPaper);
        StrokePath(picture.Canvas(), line, stroke, kWhite);
        const Contours rectangle = {
            {{c.rx, c.ry}, {c.rx + c.rw, c.ry}, {c.rx + c.rw, c.ry + c.rh}, {c.rx, c.ry + c.rh}}};
        EXPECT_TRUE(MatchesExact(picture, qvtest::Cut(picture.Canvas(), {}), rectangle,
                                 CFillRule::kNonZero))
            << c.name;
        if (c.cap == CCap::kButt) {
            Picture shorthand(kW, kH, kW + 6, kPaper);
            StrokeLine(shorthand.Canvas(), c.x1, c.y1, c.x2, c.y2, c.width, kWhite);
            EXPECT_TRUE(qvtest::SamePixels(shorthand.Pixels(), picture.Pixels(), kW)) << c.name;
        }
    }
}

// The geometric stroke of a polyline: each segment's rectangle, each inner point's join and each
// end's cap, as shapes whose union the reference measures.
std::vector<UnionShape> StrokeShapes(const std::vector<CPointF>& points, const CStroke& s,
                                     bool closed) {
    using P = std::pair<double, double>;
    const double hw = s.width / 2.0;
    std::vector<UnionShape> shapes;
    const size_t n = points.size();
    auto at = [&](size_t i) { return P{points[i % n].x, points[i % n].y}; };
    auto normal = [&](P a, P b) {
        const double dx = b.first - a.first, dy = b.second - a.second;
        const double l = std::hypot(dx, dy);
        return P{-dy / l * hw, dx / l * hw};
    };
    auto add = [](P a, P b) { return P{a.first + b.first, a.second + b.second}; };
    auto sub = [](P a, P b) { return P{a.first - b.first, a.second - b.second}; };
    const size_t segments = closed ? n : n - 1;
    for (size_t i = 0; i < segments; ++i) {
        const P a = at(i), b = at(i + 1), m = normal(a, b);
        shapes.push_back({{add(a, m), add(b, m), sub(b, m), sub(a, m)}});
    }
    for (size_t i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i) {
        const P q = at(i), before = at(i + n - 1), after = at(i + 1);
        if (s.join == CJoin::kRound) {
            shapes.push_back({{}, q.first, q.second, hw});
            continue;
        }
        P m1 = normal(before, q), m2 = normal(q, after);
        const P onward = sub(after, q);
        if (onward.first * m1.first + onward.second * m1.second > 0) {  // m1's side is inner
            m1 = P{-m1.first, -m1.second};
            m2 = P{-m2.first, -m2.second};
        }
        const double cosine = (m1.first * m2.first + m1.second * m2.second) / (hw * hw);
        const bool miter =
            s.join == CJoin::kMiter && 2 <= s.miterLimit * s.miterLimit * (1 + cosine);
        if (miter) {
            const P tip{q.first + (m1.first + m2.first) / (1 + cosine),
                        q.second + (m1.second + m2.second) / (1 + cosine)};
            shapes.push_back({{q, add(q, m1), tip, add(q, m2)}});
        } else {
            shapes.push_back({{q, add(q, m1), add(q, m2)}});
        }
    }
    if (!closed) {
        for (int end = 0; end < 2; ++end) {
            const P q = end == 0 ? at(0) : at(n - 1);
            const P other = end == 0 ? at(1) : at(n - 2);
            const P m = normal(other, q);
            const P d{m.second, -m.first};  // outward from the end, hw long
            if (s.cap == CCap::kRound) {
                shapes.push_back({{}, q.first, q.second, hw});
            } else if (s.cap == CCap::kSquare) {
                shapes.push_back({{add(q, m), add(add(q, m), d), sub(add(q, d), m), sub(q, m)}});
            }
        }
    }
    return shapes;
}

struct StrokeCase {
    const char* name;
    std::vector<CPointF> points;
    bool closed;
    CStroke stroke;
    bool crosses = false;  // the contour crosses itself
};

class StrokeShapeTest : public testing::TestWithParam<StrokeCase> {};

// Every join and cap against the union of its geometric pieces, within 2 of 255 (3 for the round
// ones, whose arcs are polygons within 1/128 pixel of the circle).
TEST_P(StrokeShapeTest, MatchesTheUnionOfItsPieces) {
    const StrokeCase& c = GetParam();
    CPath path;
    path.MoveTo(c.points[0].x, c.points[0].y);
    for (size_t i = 1; i < c.points.size(); ++i) {
        path.LineTo(c.points[i].x, c.points[i].y);
    }
    if (c.closed) {
        path.Close();
    }
    Picture picture(kW, kH, kW + 6, kPaper);
    StrokePath(picture.Canvas(), path, c.stroke, kWhite);
    ASSERT_TRUE(picture.GuardsIntact());
    const std::vector<UnionShape> shapes = StrokeShapes(c.points, c.stroke, c.closed);
    const bool round = c.stroke.join == CJoin::kRound || c.stroke.cap == CCap::kRound;
    const int bound = round ? 3 : 2;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const double area = qvtest::UnionCoverage(shapes, x, y);
            const int want = static_cast<int>(std::lround(area * 255));
            const int k = CoverageOf(picture.At(x, y));
            if (c.crosses) {
                // Where the band crosses itself, a pixel on the overlap's edge counts the
                // overlap twice (the stated rule): between the union and the sum of the parts.
                double sum = 0;
                for (const UnionShape& shape : shapes) {
                    sum += qvtest::UnionCoverage({shape}, x, y);
                }
                const int most = static_cast<int>(std::lround(std::min(sum, 1.0) * 255));
                ASSERT_GE(k, want - bound) << c.name << " at (" << x << ", " << y << ")";
                ASSERT_LE(k, most + bound) << c.name << " at (" << x << ", " << y << ")";
            } else {
                ASSERT_LE(std::abs(k - want), bound) << c.name << " at (" << x << ", " << y << ")";
            }
            if (area == 0) {
                ASSERT_EQ(picture.At(x, y), kPaper) << c.name << " at (" << x << ", " << y << ")";
            }
        }
    }
}

CStroke Make(float width, CJoin join, CCap cap, float limit = 4) {
    CStroke s;
    s.width = width;
    s.join = join;
    s.cap = cap;
    s.miterLimit = limit;
    return s;
}

INSTANTIATE_TEST_SUITE_P(Joins, StrokeShapeTest,
                         testing::Values(StrokeCase{"miter_right_angle",
                                                    {{8.5f, 8.5f}, {40.5f, 8.5f}, {40.5f, 30.5f}},
                                                    false,
                                                    Make(5, CJoin::kMiter, CCap::kButt)},
                                         StrokeCase{"miter_sharp",
                                                    {{5, 30}, {30.3f, 6.2f}, {52, 31}},
                                                    false,
                                                    Make(4.5f, CJoin::kMiter, CCap::kButt)},
                                         StrokeCase{"miter_over_limit",
                                                    {{5, 30}, {30.3f, 6.2f}, {40, 31}},
                                                    false,
                                                    Make(4.5f, CJoin::kMiter, CCap::kButt, 1.5f)},
                                         StrokeCase{"bevel",
                                                    {{5, 30}, {30.3f, 6.2f}, {52, 31}},
                                                    false,
                                                    Make(6, CJoin::kBevel, CCap::kButt)},
                                         StrokeCase{"round_join",
                                                    {{5, 30}, {30.3f, 6.2f}, {52, 31}},
                                                    false,
                                                    Make(6, CJoin::kRound, CCap::kButt)},
                                         StrokeCase{"round_caps",
                                                    {{10.2f, 12.7f}, {48.9f, 25.1f}},
                                                    false,
                                                    Make(7, CJoin::kMiter, CCap::kRound)},
                                         StrokeCase{"square_caps",
                                                    {{10.2f, 12.7f}, {48.9f, 25.1f}},
                                                    false,
                                                    Make(5, CJoin::kMiter, CCap::kSquare)},
                                         StrokeCase{"thin_polyline",
                                                    {{3, 3}, {20.5f, 30.25f}, {35, 4.5f}, {58, 33}},
                                                    false,
                                                    Make(1, CJoin::kMiter, CCap::kButt)},
                                         StrokeCase{"closed_triangle",
                                                    {{8, 6}, {52, 10}, {25, 32}},
                                                    true,
                                                    Make(3, CJoin::kMiter, CCap::kButt)},
                                         StrokeCase{"closed_round",
                                                    {{8, 6}, {52, 10}, {25, 32}},
                                                    true,
                                                    Make(4, CJoin::kRound, CCap::kButt)},
                                         StrokeCase{"self_crossing",
                                                    {{8, 8}, {50, 30}, {50, 8}, {8, 30}},
                                                    false,
                                                    Make(5, CJoin::kRound, CCap::kRound),
                                                    true}),
                         [](const testing::TestParamInfo<StrokeCase>& info) {
                             return std::string(info.param.name);
                         });

// A stroke is one shape: where it crosses itself, and around a circle's seam, each pixel is
// blended once, so a pixel wholly inside gets the colour over what was there exactly once.
TEST(StrokeTest, BlendsEachPixelOnce) {
    const CColor c(0x9C20C0E0u);
    struct Case {
        const char* name;
        std::function<void(CPath&)> build;
        CStroke stroke;
        int x, y;  // a pixel covered twice over by the stroke's parts
    };
    const Case cases[] = {
        {"crossing", [](CPath& p) { p.MoveTo(8, 8).LineTo(50, 30).LineTo(50, 8).LineTo(8, 30); },
         Make(6, CJoin::kMiter, CCap::kButt), 29, 18},
        {"sharp join", [](CPath& p) { p.MoveTo(5, 30).LineTo(30, 6).LineTo(40, 30); },
         Make(8, CJoin::kRound, CCap::kRound), 30, 10},
        {"circle seam", [](CPath& p) { p.AddCircle(30, 18, 12); },
         Make(6, CJoin::kMiter, CCap::kButt), 42, 18},
        {"retraced", [](CPath& p) { p.MoveTo(5, 18).LineTo(55, 18).LineTo(10, 18); },
         Make(4, CJoin::kMiter, CCap::kButt), 30, 18},
    };
    for (const Case& k : cases) {
        CPath path;
        k.build(path);
        Picture coverage(kW, kH, kW + 6, kPaper);
        StrokePath(coverage.Canvas(), path, k.stroke, kWhite);
        Picture picture(kW, kH, kW + 6, CColor());
        picture.FillBusy();
        const std::vector<CColor> before = picture.Pixels();
        StrokePath(picture.Canvas(), path, k.stroke, c);
        ASSERT_EQ(CoverageOf(coverage.At(k.x, k.y)), 255) << k.name;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const int cov = CoverageOf(coverage.At(x, y));
                CColor s = c;
                s.a = static_cast<Uint8>((c.a * cov + 127) / 255);
                const CColor old = before[static_cast<size_t>(y * kW + x)];
                ASSERT_EQ(picture.At(x, y), cov == 0 ? old : BlendColor(s, old))
                    << k.name << " at (" << x << ", " << y << ")";
            }
        }
    }
}

// Bad widths draw nothing; huge widths and coordinates stay inside the canvas.
TEST(StrokeTest, BadWidthsAndCoordinates) {
    CPath path;
    path.MoveTo(5, 5).LineTo(50, 30).LineTo(10, 30);
    for (float width : {0.0f, -3.0f, kNaN, kInf, -kInf}) {
        Picture picture(kW, kH, kW + 6, kPaper);
        CStroke s;
        s.width = width;
        StrokePath(picture.Canvas(), path, s, kWhite);
        StrokeLine(picture.Canvas(), 1, 1, 50, 30, width, kWhite);
        EXPECT_TRUE(
            qvtest::SamePixels(picture.Pixels(), Picture(kW, kH, kW + 6, kPaper).Pixels(), kW))
            << "width " << width;
    }
    // Wider than the canvas: every pixel covered.
    Picture all(kW, kH, kW + 6, kPaper);
    StrokeLine(all.Canvas(), -10, 18, 70, 18, 1e30f, kWhite);
    for (CColor p : all.Pixels()) {
        ASSERT_EQ(p, kWhite);
    }
    ASSERT_TRUE(all.GuardsIntact());
    // Far-off and huge coordinates, NaN miter limits, in a view cut across the corner.
    CPath wild;
    wild.MoveTo(-1e30f, 3).LineTo(1e30f, 30).LineTo(20, -1e9f).LineTo(25.5f, 20).Close();
    CStroke s;
    s.width = 7;
    s.miterLimit = kNaN;
    for (CJoin join : {CJoin::kMiter, CJoin::kRound, CJoin::kBevel}) {
        s.join = join;
        Picture picture(kW, kH, kW + 6, kPaper);
        StrokePath(qvtest::Cut(picture.Canvas(), {{-9, -6, 25, 18}}).canvas, wild, s, kWhite);
        EXPECT_TRUE(picture.GuardsIntact());
    }
}

}  // namespace
