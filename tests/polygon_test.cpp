#include "polygon.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "canvas.h"
#include "canvas_reference.h"
#include "circle.h"
#include "draw.h"
#include "screen.h"
#include "shape_reference.h"

namespace {

using qvtest::i64;
using qvtest::Picture;

constexpr CColor kInk(0x80FF8040u);  // half-transparent: stored, never blended
constexpr CColor kPaper(0x00000000u);
constexpr int kW = 61;
constexpr int kH = 37;
constexpr int kMin = INT_MIN;
constexpr int kMax = INT_MAX;

using Points = std::vector<CPoint>;

// Whether the centre of pixel (px, py) belongs to the polygon by the definition: the winding
// number of the point just right of the centre, found by the crossings of the row through it,
// each decided by the exact sign of a cross product (in doubled coordinates, where the centre is
// odd and the vertices even).
bool InPolygon(i64 px, i64 py, const Points& p) {
    const i64 cx = 2 * px + 1;
    const i64 cy = 2 * py + 1;
    int winding = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const CPoint& a = p[i];
        const CPoint& b = p[(i + 1) % p.size()];
        const i64 ay = 2 * i64{a.y}, by = 2 * i64{b.y};
        if ((ay < cy) == (by < cy)) {
            continue;  // not crossing the centre's row
        }
        const i64 ax = 2 * i64{a.x}, bx = 2 * i64{b.x};
        // The side of the centre: (b - a) x (c - a), positive when c is right of an edge going
        // down (y grows downwards). On the edge counts as right of it.
        const int side = qvtest::CompareProducts(bx - ax, cy - ay, by - ay, cx - ax);
        const bool down = by > ay;
        const bool right = down ? side <= 0 : side >= 0;
        if (right) {
            winding += down ? 1 : -1;
        }
    }
    return winding != 0;
}

struct PolygonCase {
    const char* name;
    Points points;
};

Points Random(unsigned seed, int n, int spread, int cx, int cy) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> d(-spread, spread);
    Points out;
    for (int i = 0; i < n; ++i) {
        out.push_back({cx + d(random), cy + d(random)});
    }
    return out;
}

// Teeth from top to bottom across the canvas and back along the bottom: some 60 edges that all
// cross the middle rows, more runs to a row than a few.
Points Comb() {
    Points out;
    for (int x = 1; x < kW - 1; x += 2) {
        out.push_back({x, 1});
        out.push_back({x + 1, kH - 4});
    }
    out.push_back({kW - 1, kH - 1});
    out.push_back({0, kH - 1});
    return out;
}

const std::vector<PolygonCase>& Cases() {
    static const std::vector<PolygonCase> cases = {
        {"square", {{5, 5}, {40, 5}, {40, 30}, {5, 30}}},
        {"square_backwards", {{5, 30}, {40, 30}, {40, 5}, {5, 5}}},
        {"concave", {{3, 3}, {55, 8}, {20, 15}, {50, 33}, {6, 30}}},
        {"star", {{30, 1}, {41, 34}, {13, 14}, {47, 14}, {19, 34}}},
        {"random", Random(7, 9, 30, 30, 18)},
        {"random_many", Random(8, 64, 40, 30, 18)},
        {"comb", Comb()},
        {"sliver", {{0, 2}, {60, 3}, {0, 3}}},
        {"across_the_edges", {{-20, -30}, {90, 10}, {30, 70}, {-5, 20}}},
        {"huge", {{kMin, kMin}, {kMax, 0}, {0, kMax}}},
        {"far_off_crossing", {{kMin, 10}, {kMax, 12}, {kMax, 25}, {kMin, 20}}},
        {"degenerate_line", {{1, 1}, {20, 20}, {40, 40}}},
        {"retraced_edges", {{5, 5}, {50, 5}, {50, 30}, {50, 5}, {20, 30}}},
    };
    return cases;
}

class PolygonTest : public testing::TestWithParam<PolygonCase> {};

TEST_P(PolygonTest, FillSetsTheCentresInsideByTheTopLeftRule) {
    const Points& p = GetParam().points;
    qvtest::Canvas canvas(kW, kH, kPaper);
    FillPolygon(p.data(), static_cast<int>(p.size()), kInk);
    ASSERT_TRUE(canvas.GuardsIntact());
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            ASSERT_EQ(canvas.At(x, y), InPolygon(x, y, p) ? kInk : kPaper)
                << "(" << x << ", " << y << ")";
        }
    }
}

TEST_P(PolygonTest, OutlineIsTheChainOfLines) {
    const Points& p = GetParam().points;
    qvtest::Canvas canvas(kW, kH, kPaper);
    DrawPolygon(p.data(), static_cast<int>(p.size()), kInk);
    const std::vector<CColor> got = canvas.Actual();
    canvas.Clear();
    for (size_t i = 0; i < p.size(); ++i) {
        const CPoint& a = p[i];
        const CPoint& b = p[(i + 1) % p.size()];
        DrawLine(a.x, a.y, b.x, b.y, kInk);
    }
    EXPECT_TRUE(qvtest::SamePixels(got, canvas.Actual(), kW));
}

TEST_P(PolygonTest, KeepsThePromisesOfEveryCanvas) {
    const Points p = GetParam().points;
    for (bool outline : {false, true}) {
        const qvtest::MovedDraw draw = [p, outline](const CCanvas& target, i64 dx, i64 dy,
                                                    CColor c) {
            Points moved;
            for (const CPoint& q : p) {
                if (!qvtest::Fits(q.x + dx) || !qvtest::Fits(q.y + dy)) {
                    return false;
                }
                moved.push_back({static_cast<int>(q.x + dx), static_cast<int>(q.y + dy)});
            }
            if (outline) {
                DrawPolygon(target, moved.data(), static_cast<int>(moved.size()), c);
            } else {
                FillPolygon(target, moved.data(), static_cast<int>(moved.size()), c);
            }
            return true;
        };
        const auto global = [p, outline](CColor c) {
            if (outline) {
                DrawPolygon(p.data(), static_cast<int>(p.size()), c);
            } else {
                FillPolygon(p.data(), static_cast<int>(p.size()), c);
            }
        };
        EXPECT_TRUE(qvtest::KeepsEveryPromise(global, draw, kInk))
            << (outline ? "DrawPolygon " : "FillPolygon ") << GetParam().name;
    }
}

INSTANTIATE_TEST_SUITE_P(Polygons, PolygonTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<PolygonCase>& info) {
                             return std::string(info.param.name);
                         });

// Polygons that share an edge cover every pixel along it once: a polygon cut in two along a
// chord, each half in either winding, blended, sets exactly the whole polygon's pixels, each
// blended once.
TEST(PolygonSplitTest, HalvesSharingAnEdgeCoverEachPixelOnce) {
    struct Split {
        Points whole, first, second;
    };
    const Split splits[] = {
        {{{2, 3}, {58, 7}, {50, 34}, {9, 30}},
         {{2, 3}, {58, 7}, {50, 34}},
         {{2, 3}, {50, 34}, {9, 30}}},
        {{{30, 0}, {60, 18}, {30, 36}, {0, 18}},
         {{30, 0}, {60, 18}, {30, 36}},
         {{30, 36}, {0, 18}, {30, 0}}},
        {{{5, 5}, {21, 2}, {40, 6}, {55, 30}, {12, 33}},
         {{5, 5}, {21, 2}, {40, 6}, {12, 33}},
         {{40, 6}, {55, 30}, {12, 33}}},
    };
    const CColor c(0x80204080u);
    for (const Split& s : splits) {
        for (bool reverse : {false, true}) {
            Points second = s.second;
            if (reverse) {
                second.assign(s.second.rbegin(), s.second.rend());
            }
            Picture halves(kW, kH, kW + 6, CColor(0xFF000000u));
            FillPolygon(halves.Canvas().Blended(), s.first.data(), static_cast<int>(s.first.size()),
                        c);
            FillPolygon(halves.Canvas().Blended(), second.data(), static_cast<int>(second.size()),
                        c);
            Picture whole(kW, kH, kW + 6, CColor(0xFF000000u));
            FillPolygon(whole.Canvas().Blended(), s.whole.data(), static_cast<int>(s.whole.size()),
                        c);
            EXPECT_TRUE(qvtest::SamePixels(halves.Pixels(), whole.Pixels(), kW));
        }
    }
}

// Ellipses ------------------------------------------------------------------------------------

bool InEllipse(i64 x, i64 y, i64 cx, i64 cy, i64 rx, i64 ry) {
    const i64 dx = x - cx, dy = y - cy;
    if (rx < 0 || ry < 0 || dx > rx || -dx > rx || dy > ry || -dy > ry) {
        return false;
    }
    // (dx ry)^2 + (dy rx)^2 <= (rx ry)^2 in long double would round; small radii stay exact.
    return dx * dx * ry * ry + dy * dy * rx * rx <= rx * rx * ry * ry;
}

TEST(EllipseTest, FillAndOutlineFollowTheirDefinitions) {
    struct E {
        int cx, cy, rx, ry;
    };
    const E cases[] = {{30, 18, 20, 10},  {30, 18, 5, 16},   {10, 10, 0, 7},  {10, 10, 9, 0},
                       {20, 20, 0, 0},    {60, 0, 25, 30},   {-5, 30, 40, 3}, {30, 18, 1, 2},
                       {30, 18, 200, 17}, {29, 17, 100, 100}};
    for (const E& e : cases) {
        qvtest::Canvas canvas(kW, kH, kPaper);
        FillEllipse(e.cx, e.cy, e.rx, e.ry, kInk);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                ASSERT_EQ(canvas.At(x, y), InEllipse(x, y, e.cx, e.cy, e.rx, e.ry) ? kInk : kPaper)
                    << "FillEllipse(" << e.cx << ", " << e.cy << ", " << e.rx << ", " << e.ry
                    << ") at (" << x << ", " << y << ")";
            }
        }
        canvas.Clear();
        DrawEllipse(e.cx, e.cy, e.rx, e.ry, kInk);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                // A pixel of the disc with a neighbour outside it in its column's direction
                // (the column's top or bottom) or in its row's (the row's end).
                const bool in = InEllipse(x, y, e.cx, e.cy, e.rx, e.ry);
                const bool edge = in && (!InEllipse(x, y - 1, e.cx, e.cy, e.rx, e.ry) ||
                                         !InEllipse(x, y + 1, e.cx, e.cy, e.rx, e.ry) ||
                                         !InEllipse(x - 1, y, e.cx, e.cy, e.rx, e.ry) ||
                                         !InEllipse(x + 1, y, e.cx, e.cy, e.rx, e.ry));
                ASSERT_EQ(canvas.At(x, y), edge ? kInk : kPaper)
                    << "DrawEllipse(" << e.cx << ", " << e.cy << ", " << e.rx << ", " << e.ry
                    << ") at (" << x << ", " << y << ")";
            }
        }
    }
}

// For rx = ry the ellipse is the circle, pixel for pixel, outline and disc, at every radius to
// 80 and at far-off centres and huge radii, in a picture and in views.
TEST(EllipseTest, EqualRadiiGiveTheCircle) {
    struct Centre {
        int cx, cy;
    };
    const Centre centres[] = {{30, 18}, {0, 0}, {61, 37}, {-40, 10}, {kMax, kMax}, {kMin, 18}};
    for (const Centre& at : centres) {
        for (int r = 0; r <= 80; ++r) {
            for (bool outline : {false, true}) {
                qvtest::Canvas canvas(kW, kH, kPaper);
                if (outline) {
                    DrawEllipse(at.cx, at.cy, r, r, kInk);
                } else {
                    FillEllipse(at.cx, at.cy, r, r, kInk);
                }
                const std::vector<CColor> got = canvas.Actual();
                canvas.Clear();
                if (outline) {
                    DrawCircle(at.cx, at.cy, r, kInk);
                } else {
                    FillCircle(at.cx, at.cy, r, kInk);
                }
                ASSERT_TRUE(qvtest::SamePixels(got, canvas.Actual(), kW))
                    << (outline ? "DrawEllipse" : "FillEllipse") << " at " << at.cx << ", " << at.cy
                    << " r " << r;
            }
        }
    }
    for (int r : {1000, 65535, 1 << 20, kMax}) {
        for (const Centre& at :
             {Centre{30, r > kMax - 18 ? kMax : 18 + r}, Centre{30 - r, 18}, Centre{kMin, kMin}}) {
            for (bool outline : {false, true}) {
                qvtest::Canvas canvas(kW, kH, kPaper);
                outline ? DrawEllipse(at.cx, at.cy, r, r, kInk)
                        : FillEllipse(at.cx, at.cy, r, r, kInk);
                const std::vector<CColor> got = canvas.Actual();
                canvas.Clear();
                outline ? DrawCircle(at.cx, at.cy, r, kInk) : FillCircle(at.cx, at.cy, r, kInk);
                ASSERT_TRUE(qvtest::SamePixels(got, canvas.Actual(), kW)) << "r " << r;
            }
        }
    }
}

TEST(EllipseTest, KeepsThePromisesOfEveryCanvas) {
    struct E {
        int cx, cy, rx, ry;
    };
    const E cases[] = {{30, 18, 20, 10}, {30, 18, 5, 16},     {10, 10, 0, 7},
                       {3, 3, 70, 40},   {kMax, 0, kMax, 20}, {kMin, kMin, kMax, kMax}};
    for (const E& e : cases) {
        for (bool outline : {false, true}) {
            const qvtest::MovedDraw draw = [e, outline](const CCanvas& target, i64 dx, i64 dy,
                                                        CColor c) {
                if (!qvtest::Fits(e.cx + dx) || !qvtest::Fits(e.cy + dy)) {
                    return false;
                }
                const int x = static_cast<int>(e.cx + dx), y = static_cast<int>(e.cy + dy);
                outline ? DrawEllipse(target, x, y, e.rx, e.ry, c)
                        : FillEllipse(target, x, y, e.rx, e.ry, c);
                return true;
            };
            const auto global = [e, outline](CColor c) {
                outline ? DrawEllipse(e.cx, e.cy, e.rx, e.ry, c)
                        : FillEllipse(e.cx, e.cy, e.rx, e.ry, c);
            };
            EXPECT_TRUE(qvtest::KeepsEveryPromise(global, draw, kInk))
                << (outline ? "DrawEllipse " : "FillEllipse ") << e.rx << ", " << e.ry;
        }
    }
}

TEST(EllipseTest, NegativeRadiiAndBadPolygonsDrawNothing) {
    qvtest::Canvas canvas(kW, kH, kPaper);
    const CPoint two[] = {{1, 1}, {50, 30}};
    FillEllipse(30, 18, -1, 5, kInk);
    DrawEllipse(30, 18, 5, -1, kInk);
    FillEllipse(30, 18, kMin, kMin, kInk);
    FillPolygon(nullptr, 5, kInk);
    FillPolygon(two, 2, kInk);
    FillPolygon(two, -3, kInk);
    DrawPolygon(two, 0, kInk);
    DrawPolygon(nullptr, 3, kInk);
    ASSERT_TRUE(canvas.GuardsIntact());
    for (CColor p : canvas.Actual()) {
        ASSERT_EQ(p, kPaper);
    }
}

}  // namespace
