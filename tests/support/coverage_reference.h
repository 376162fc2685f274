// References for the anti-aliased shapes: the exact integral of a polygon's winding number over a
// pixel's square in rational arithmetic (GMP), the coverage a fill rule makes of it, and the
// area of a union of convex shapes and discs inside a square by integration along x, for the
// shapes with curved edges. Shared by the unit tests and the fuzzer.
#pragma once

#include <gmpxx.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "path.h"

namespace qvtest {

// A float coordinate on the paths' grid, by the stated rule: the nearest multiple of 1/256 (half
// away from zero) in units of 1/256, within +-2^38.
inline std::int64_t Grid(float v) {
    const double s = static_cast<double>(v) * 256.0;
    const double limit = 274877906944.0;  // 2^38
    if (s <= -limit) {
        return -static_cast<std::int64_t>(limit);
    }
    if (s >= limit) {
        return static_cast<std::int64_t>(limit);
    }
    return static_cast<std::int64_t>(std::llround(s));
}

struct QPoint {
    mpq_class x, y;
};
using QContour = std::vector<QPoint>;

// A contour of float points as the grid takes them, in pixels, moved by (dx, dy) whole pixels.
inline QContour OnGrid(const std::vector<CPointF>& points, std::int64_t dx = 0,
                       std::int64_t dy = 0) {
    QContour out;
    for (const CPointF& p : points) {
        mpq_class x(mpz_class(std::to_string(Grid(p.x))), 256);
        mpq_class y(mpz_class(std::to_string(Grid(p.y))), 256);
        x.canonicalize();
        y.canonicalize();
        out.push_back({x + mpq_class(mpz_class(std::to_string(dx))),
                       y + mpq_class(mpz_class(std::to_string(dy)))});
    }
    return out;
}

// The closed contour clipped to the half-plane where keep(p) holds, keep being one coordinate
// compared with a bound (Sutherland-Hodgman): inside the half-plane the winding number of the
// result is that of the contour.
inline QContour ClipTo(const QContour& in, bool alongX, const mpq_class& bound, bool below) {
    QContour out;
    const size_t n = in.size();
    auto value = [&](const QPoint& p) -> const mpq_class& { return alongX ? p.x : p.y; };
    auto inside = [&](const QPoint& p) { return below ? value(p) <= bound : value(p) >= bound; };
    for (size_t i = 0; i < n; ++i) {
        const QPoint& a = in[i];
        const QPoint& b = in[(i + 1) % n];
        const bool ia = inside(a), ib = inside(b);
        if (ia) {
            out.push_back(a);
        }
        if (ia != ib) {
            const mpq_class t = (bound - value(a)) / (value(b) - value(a));
            out.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
        }
    }
    return out;
}

inline mpq_class SignedArea(const QContour& c) {
    mpq_class twice = 0;
    for (size_t i = 0; i < c.size(); ++i) {
        const QPoint& a = c[i];
        const QPoint& b = c[(i + 1) % c.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return twice / 2;
}

// The integral of the winding number of `contours` over every pixel of columns [x0, x1) and rows
// [y0, y1), exactly: row by row and then pixel by pixel, each contour clipped to the square.
class ExactWinding {
public:
    ExactWinding(const std::vector<QContour>& contours, int x0, int y0, int x1, int y1)
        : x0_(x0), y0_(y0), w_(x1 - x0), values_(static_cast<size_t>(w_) * (y1 - y0)) {
        for (int y = y0; y < y1; ++y) {
            for (const QContour& c : contours) {
                const QContour row = ClipTo(ClipTo(c, false, y, false), false, y + 1, true);
                if (row.size() < 3) {
                    continue;
                }
                // Columns the row's part reaches, then each square.
                mpq_class lo = row[0].x, hi = row[0].x;
                for (const QPoint& p : row) {
                    lo = std::min(lo, p.x);
                    hi = std::max(hi, p.x);
                }
                for (int x = x0; x < x1; ++x) {
                    if (hi <= x) {
                        break;
                    }
                    if (lo >= x + 1) {
                        continue;
                    }
                    values_[Index(x, y)] +=
                        SignedArea(ClipTo(ClipTo(row, true, x, false), true, x + 1, true));
                }
            }
        }
    }
    const mpq_class& At(int x, int y) const { return values_[Index(x, y)]; }

private:
    size_t Index(int x, int y) const {
        return static_cast<size_t>(y - y0_) * static_cast<size_t>(w_) +
               static_cast<size_t>(x - x0_);
    }
    int x0_, y0_, w_;
    std::vector<mpq_class> values_;
};

// The coverage the rule makes of an integral a, in [0, 1].
inline mpq_class RuleCoverage(mpq_class a, CFillRule rule) {
    a = abs(a);
    if (rule == CFillRule::kEvenOdd) {
        const mpz_class whole = a.get_num() / a.get_den();
        a -= mpq_class(whole - whole % 2);
        if (a > 1) {
            a = 2 - a;
        }
        return a;
    }
    return a > 1 ? mpq_class(1) : a;
}

// round(255 * coverage), half-way up.
inline int Round255(const mpq_class& coverage) {
    const mpq_class v = coverage * 255 + mpq_class(1, 2);
    const mpz_class q = v.get_num() / v.get_den();
    return static_cast<int>(q.get_si());
}

// Shapes for the union reference: a convex polygon (points in order) or a disc.
struct UnionShape {
    std::vector<std::pair<double, double>> polygon;
    double cx = 0, cy = 0, r = -1;  // a disc when r >= 0
};

// The area of the union of the shapes inside the square of pixel (x, y), by the midpoint rule
// over `steps` strips across it, each strip's union of intervals found exactly.
inline double UnionCoverage(const std::vector<UnionShape>& shapes, int x, int y, int steps = 64) {
    double total = 0;
    for (int s = 0; s < steps; ++s) {
        const double u = x + (s + 0.5) / steps;
        std::vector<std::pair<double, double>> spans;
        for (const UnionShape& shape : shapes) {
            if (shape.r >= 0) {
                const double d = u - shape.cx;
                if (std::fabs(d) < shape.r) {
                    const double h = std::sqrt(shape.r * shape.r - d * d);
                    spans.push_back({shape.cy - h, shape.cy + h});
                }
                continue;
            }
            double lo = 1e300, hi = -1e300;
            const auto& p = shape.polygon;
            for (size_t i = 0; i < p.size(); ++i) {
                const auto& a = p[i];
                const auto& b = p[(i + 1) % p.size()];
                if ((a.first <= u && b.first >= u) || (b.first <= u && a.first >= u)) {
                    if (a.first == b.first) {
                        lo = std::min({lo, a.second, b.second});
                        hi = std::max({hi, a.second, b.second});
                    } else {
                        const double t = (u - a.first) / (b.first - a.first);
                        const double v = a.second + (b.second - a.second) * t;
                        lo = std::min(lo, v);
                        hi = std::max(hi, v);
                    }
                }
            }
            if (lo < hi) {
                spans.push_back({lo, hi});
            }
        }
        std::sort(spans.begin(), spans.end());
        double covered = 0, reach = y;
        for (const auto& span : spans) {
            const double a = std::max({span.first, reach, double(y)});
            const double b = std::min(span.second, double(y + 1));
            if (b > a) {
                covered += b - a;
            }
            reach = std::max(reach, std::min(span.second, double(y + 1)));
        }
        total += covered;
    }
    return total / steps;
}

}  // namespace qvtest
