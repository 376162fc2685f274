#include "polygon.h"

#include <algorithm>  // Required for: std::max(), std::min(), std::sort()
#include <cmath>      // Required for: std::sqrt()
#include <cstddef>    // Required for: std::size_t
#include <cstdint>    // Required for: std::int64_t
#include <memory>     // Required for: std::unique_ptr
#include <new>        // Required for: std::nothrow

#include "blend.h"      // Required for: BlendSpan()
#include "draw.h"       // Required for: DrawLine(), the outline's edges
#include "fill.h"       // Required for: FillSpan()
#include "line_rows.h"  // Required for: VisitUnion(), the blended outline's runs
#include "screen.h"
#include "wide.h"  // Required for: CInt128, the terms of far-off vertices

namespace {

using i64 = std::int64_t;

// A span of a row set once: stored on a plain canvas, blended on a blending one.
void Span(const CCanvas& t, i64 y, i64 x0, i64 x1, CColor c) {
    x0 = std::max<i64>(x0, t.originX);
    x1 = std::min<i64>(x1, i64{t.originX} + t.width - 1);
    if (x0 > x1 || y < t.originY || y >= i64{t.originY} + t.height) {
        return;
    }
    CColor* const p = t.pixels + (y - t.originY) * t.pitch + (x0 - t.originX);
    if (t.over) {
        OverSpan(p, x1 - x0 + 1, c);
    } else if (t.blended) {
        BlendSpan(p, x1 - x0 + 1, c);
    } else {
        FillSpan(p, x1 - x0 + 1, c);
    }
}

// The visible rows [top, bottom] of the target that [y0, y1] reaches; false when none.
bool VisibleRows(const CCanvas& t, i64 y0, i64 y1, i64& top, i64& bottom) {
    top = std::max<i64>(y0, t.originY);
    bottom = std::min<i64>(y1, i64{t.originY} + t.height - 1);
    return !t.IsEmpty() && top <= bottom;
}

// Polygons ---------------------------------------------------------------------------------------
//
// In doubled coordinates vertices are even and the centre of row j is at 2j + 1, never a vertex's
// row. An edge from a to b with ay < by crosses the row when 2ay < 2j + 1 < 2by, at
// X = 2ax + 2 (bx - ax) (2j + 1 - 2ay) / (2 (by - ay)); a centre 2i + 1 is right of the crossing,
// or on it, when 2i + 1 >= X, that is for every i from ceil((X - 1) / 2) on. Each crossing thus
// adds its edge's direction to the winding number of the row's centres from one column on, and
// the runs where that sum is not zero are the row's pixels, each run set once.

struct CCrossing {
    i64 column;  // the first column whose centre lies right of the crossing
    int winding;
};

// ceil(((2ax - 1) d + 2 (bx - ax)(2j + 1 - 2ay)) / 2d), d = 2 (by - ay) > 0, kept within
// [lo, hi] (the columns one either side of the visible ones).
i64 FirstColumn(const CPoint& a, const CPoint& b, i64 j, i64 lo, i64 hi) {
    const i64 d = 2 * (i64{b.y} - a.y);
    const i64 t = 2 * j + 1 - 2 * i64{a.y};
    const i64 dx = 2 * (i64{b.x} - a.x);
    const CInt128 n = CInt128::Product(2 * i64{a.x} - 1, d) + CInt128::Product(dx, t);
    const CInt128 q = CeilDiv(n, 2 * d);
    return q < lo ? lo : q > hi ? hi : q.ToInt64();
}

void FillPolygonOn(const CCanvas& target, const CPoint* points, int count, CColor c) {
    if (target.IsEmpty() || points == nullptr || count < 3) {
        return;
    }
    if (target.blended && c.a == 0) {
        return;
    }
    i64 y0 = points[0].y, y1 = points[0].y;
    for (int i = 1; i < count; ++i) {
        y0 = std::min<i64>(y0, points[i].y);
        y1 = std::max<i64>(y1, points[i].y);
    }
    i64 top, bottom;
    if (!VisibleRows(target, y0, y1 - 1, top, bottom)) {
        return;
    }
    std::unique_ptr<CCrossing[]> crossings(new (std::nothrow) CCrossing[std::size_t(count)]);
    if (!crossings) {
        return;
    }
    const i64 lo = i64{target.originX} - 1;
    const i64 hi = i64{target.originX} + target.width + 1;
    for (i64 j = top; j <= bottom; ++j) {
        int n = 0;
        for (int i = 0; i < count; ++i) {
            const CPoint& p = points[i];
            const CPoint& q = points[i + 1 < count ? i + 1 : 0];
            if (p.y == q.y) {
                continue;
            }
            const bool down = p.y < q.y;
            const CPoint& a = down ? p : q;
            const CPoint& b = down ? q : p;
            if (j < a.y || j >= b.y) {  // 2ay < 2j + 1 < 2by
                continue;
            }
            crossings[n++] = CCrossing{FirstColumn(a, b, j, lo, hi), down ? 1 : -1};
        }
        if (n < 2) {
            continue;
        }
        std::sort(crossings.get(), crossings.get() + n,
                  [](const CCrossing& u, const CCrossing& v) { return u.column < v.column; });
        int winding = 0;
        for (int k = 0; k + 1 < n; ++k) {
            winding += crossings[k].winding;
            if (winding != 0 && crossings[k + 1].column > crossings[k].column) {
                Span(target, j, crossings[k].column, crossings[k + 1].column - 1, c);
            }
        }
    }
}

// The outline on a blending canvas: the union of its lines' runs, row by row (line_rows.h), c
// blended once over each.
void BlendOutline(const CCanvas& target, const CPoint* points, int count, CColor c) {
    const i64 left = target.originX;
    const i64 top = target.originY;
    const i64 right = left + target.width - 1;
    const i64 bottom = top + target.height - 1;
    const std::size_t n = static_cast<std::size_t>(count);
    std::unique_ptr<lines::CLineRows[]> edges(new (std::nothrow) lines::CLineRows[n]);
    std::unique_ptr<lines::CLineRows*[]> order(new (std::nothrow) lines::CLineRows*[2 * n]);
    std::unique_ptr<lines::Run[]> runs(new (std::nothrow) lines::Run[n]);
    if (!edges || !order || !runs) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        const CPoint& p = points[i];
        const CPoint& q = points[i + 1 < count ? i + 1 : 0];
        edges[std::size_t(i)] = lines::CLineRows(p.x, p.y, q.x, q.y, left, top, right, bottom);
    }
    lines::VisitUnion(edges.get(), count, {order.get(), order.get() + n, runs.get()},
                      [&target, c](i64 y, lines::Run run) {
                          CColor* const p = target.pixels + (y - target.originY) * target.pitch +
                                            (run.from - target.originX);
                          if (target.over) {
                              OverSpan(p, run.to - run.from + 1, c);
                          } else {
                              BlendSpan(p, run.to - run.from + 1, c);
                          }
                      });
}

void DrawPolygonOn(const CCanvas& target, const CPoint* points, int count, CColor c) {
    if (target.IsEmpty() || points == nullptr || count < 1) {
        return;
    }
    if (!target.blended || c.a == 255) {  // stored: a pixel set twice holds the same colour
        const CCanvas plain = target.Plain();
        for (int i = 0; i < count; ++i) {
            const CPoint& p = points[i];
            const CPoint& q = points[i + 1 < count ? i + 1 : 0];
            DrawLine(plain, p.x, p.y, q.x, q.y, c);
        }
        return;
    }
    if (c.a != 0) {
        BlendOutline(target, points, count, c);
    }
}

// Ellipses ---------------------------------------------------------------------------------------

// floor(sqrt(n)) for 0 <= n < 2^62, exactly.
i64 FloorSqrt(i64 n) {
    i64 r = static_cast<i64>(std::sqrt(static_cast<double>(n)));
    while (r > 0 && r * r > n) {
        --r;
    }
    while ((r + 1) * (r + 1) <= n) {
        ++r;
    }
    return r;
}

// The largest d >= 0 with d² ry² <= rx² (ry² - t²), for 0 <= t <= ry (rx when ry is 0): the
// ellipse's half-width on the row t from its centre.
i64 HalfWidth(i64 rx, i64 ry, i64 t) {
    if (ry == 0) {
        return rx;
    }
    const CInt128 m = CInt128::Product(rx * rx, ry * ry - t * t);
    return FloorSqrt(FloorDiv(m, ry * ry).ToInt64());
}

template <bool kOutline>
void EllipseOn(const CCanvas& target, int cx, int cy, int rx, int ry, CColor c) {
    if (target.IsEmpty() || rx < 0 || ry < 0 || (target.blended && c.a == 0)) {
        return;
    }
    i64 top, bottom;
    if (!VisibleRows(target, i64{cy} - ry, i64{cy} + ry, top, bottom)) {
        return;
    }
    for (i64 y = top; y <= bottom; ++y) {
        const i64 t = y < cy ? cy - y : y - cy;
        const i64 half = HalfWidth(rx, ry, t);
        if (!kOutline) {
            Span(target, y, i64{cx} - half, i64{cx} + half, c);
            continue;
        }
        // The row's end pixels and the tops of the columns whose top lies on this row: those
        // beyond the next row's half-width (all of the row's, on the outermost rows).
        const i64 inner = t < ry ? std::min(HalfWidth(rx, ry, t + 1) + 1, half) : -half;
        if (inner <= 0) {  // the two runs meet: one span
            Span(target, y, i64{cx} - half, i64{cx} + half, c);
        } else {
            Span(target, y, i64{cx} - half, i64{cx} - inner, c);
            Span(target, y, i64{cx} + inner, i64{cx} + half, c);
        }
    }
}

}  // namespace

void FillPolygon(const CCanvas& target, const CPoint* points, int count, CColor c) {
    FillPolygonOn(target, points, count, c);
}
void FillPolygon(const CPoint* points, int count, CColor c) {
    FillPolygonOn(screen.Canvas(), points, count, c);
}
void DrawPolygon(const CCanvas& target, const CPoint* points, int count, CColor c) {
    DrawPolygonOn(target, points, count, c);
}
void DrawPolygon(const CPoint* points, int count, CColor c) {
    DrawPolygonOn(screen.Canvas(), points, count, c);
}
void FillEllipse(const CCanvas& target, int cx, int cy, int rx, int ry, CColor c) {
    EllipseOn<false>(target, cx, cy, rx, ry, c);
}
void FillEllipse(int cx, int cy, int rx, int ry, CColor c) {
    EllipseOn<false>(screen.Canvas(), cx, cy, rx, ry, c);
}
void DrawEllipse(const CCanvas& target, int cx, int cy, int rx, int ry, CColor c) {
    EllipseOn<true>(target, cx, cy, rx, ry, c);
}
void DrawEllipse(int cx, int cy, int rx, int ry, CColor c) {
    EllipseOn<true>(screen.Canvas(), cx, cy, rx, ry, c);
}
