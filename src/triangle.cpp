#include "triangle.h"

#include <algorithm>  // Required for: std::max(), std::min(), std::swap()
#include <cstddef>    // Required for: std::size_t, std::ptrdiff_t
#include <cstdint>    // Required for: std::int64_t, INT64_MAX

#include "blend.h"      // Required for: WriteOf(), CPlainInk, CBlendInk, BlendPacked(), BlendSpan()
#include "draw.h"       // Required for: DrawLine(), the outline's edges
#include "fill.h"       // Required for: the inlining hints
#include "line_rows.h"  // Required for: CLineRows, the outline's lines row by row
#include "over.h"       // Required for: ShapeOver(), the forms on a canvas in over mode
#include "screen.h"     // Required for: screen.Canvas(), which the forms without a canvas draw into
#include "wide.h"       // Required for: CInt128, the edge terms of far-off vertices; InsideRange()

// A pixel (i, j) has its centre at (i + 1/2, j + 1/2). In doubled coordinates the centre is
// (2i + 1, 2j + 1) and the vertices are even, so every edge term is an integer, and no centre is
// ever a vertex or on a horizontal edge: the rows whose centres cross the triangle are exactly
// ymin <= j < ymax, and on each of them every non-horizontal edge bounds the columns on one side.
//
// For the edge from a to b of a triangle wound so that its inside lies where
// E(p) = (bx - ax)(py - ay) - (by - ay)(px - ax) is positive, the doubled term at pixel (i, j) is
//     E2(i, j) = dx (2j + 1 - 2ay) - dy (2i + 1 - 2ax),   dx = bx - ax, dy = by - ay.
// With dy > 0 the edge is a right edge; the centres taken there have E2 >= 1, that is
//     i <= floor(p(j) / d),  p(j) = dx (2j + 1 - 2ay) - dy (1 - 2ax) - 1,  d = 2 dy.
// With dy < 0 it is a left edge, whose centres on the edge itself are taken: E2 >= 0, that is
//     i >= ceil(-n(j) / d) = floor((-n(j) + d - 1) / d),  n(j) = p(j) + 1,  d = -2 dy.
// Either way one bound is floor(p(j) / d) with p linear in j: p(j + 1) = p(j) + beta, and the
// quotient and remainder step from row to row without dividing again.
//
// Split at its middle vertex's row, the triangle is two parts, each bounded by one left and one
// right edge: the long edge from the top vertex to the bottom one on one side, a short edge on
// the other. The parts' rows do not overlap and each row is one span, so every pixel is set once.

namespace {

using i64 = std::int64_t;

// Where a filled triangle may draw: the visible columns Left()..Right() and rows Top()..Bottom()
// of a canvas (both ends included, never empty, all within [0, 2^31)), the first of them at
// `pixels`, rows Pitch() pixels apart.
struct CanvasFill {
    CColor* pixels;
    i64 left, top, right, bottom;
    std::ptrdiff_t pitch;

    explicit CanvasFill(const CCanvas& t)
        : pixels(t.pixels),
          left(t.originX),
          top(t.originY),
          right(i64{t.originX} + t.width - 1),
          bottom(i64{t.originY} + t.height - 1),
          pitch(t.pitch) {}
    i64 Left() const { return left; }
    i64 Top() const { return top; }
    i64 Right() const { return right; }
    i64 Bottom() const { return bottom; }
    std::ptrdiff_t Pitch() const { return pitch; }
};

// q = floor(n / d) and r = n - q * d, 0 <= r < d, for d > 0.
void FloorDivMod(i64 n, i64 d, i64& q, i64& r) {
    q = n / d;
    r = n % d;
    if (r < 0) {
        --q;
        r += d;
    }
}

// One edge's bound on the columns of each row, floor(p(j) / d), stepped from row to row.
// Rows first..last are walked exactly; before them and after them the bound lies beyond the
// target's columns and reads as the constant `before` or `after`, which clips the same.
struct Bound : lines::Stepped {
    i64 first = INT64_MAX;
    i64 last = 0;
    i64 before = 0;
    i64 after = 0;

    // The bound on the next walked row, then a step to the row after it.
    i64 Step() {
        const i64 value = q;
        Advance();
        return value;
    }

    // The bound on row j; rows are asked for in order, one after another.
    i64 Next(i64 j) {
        if (j < first) {
            return before;
        }
        if (j > last) {
            return after;
        }
        return Step();
    }
};

// One edge, wound as above, as the left or right bound it puts on rows top..bottom.
struct Edge {
    i64 ax, ay, dx, dy;

    bool IsLeft() const { return dy < 0; }
    i64 Divisor() const { return IsLeft() ? -2 * dy : 2 * dy; }
    i64 Beta() const { return IsLeft() ? -2 * dx : 2 * dx; }
};

// The bound's step from row to row: dq and dr of beta / d. Edges at least as steep as the
// diagonal need no division.
void StepOf(i64 beta, i64 d, Bound& b) {
    if (beta >= 0 && beta < d) {
        b.dq = 0;
        b.dr = beta;
    } else if (beta < 0 && beta >= -d) {
        b.dq = -1;
        b.dr = beta + d;
    } else {
        FloorDivMod(beta, d, b.dq, b.dr);
    }
}

// The bound when every term fits in 64 bits: vertices below 2^28 in magnitude, so that
// |p| < 2^61 on every row. The rows asked for lie between the vertices' rows, wherever the target
// is, and the columns' clipping compares 64-bit values, so the target's place does not matter.
constexpr i64 kSmall = i64{1} << 28;

Bound SmallBound(const Edge& e, i64 top, i64 bottom) {
    const i64 d = e.Divisor();
    const i64 n = e.dx * (2 * top + 1 - 2 * e.ay) - e.dy * (1 - 2 * e.ax);
    const i64 p = e.IsLeft() ? -n + d - 1 : n - 1;
    Bound b;
    b.first = top;
    b.last = bottom;
    b.d = d;
    FloorDivMod(p, d, b.q, b.r);
    StepOf(e.Beta(), d, b);
    return b;
}

// The bound for any vertices. Only its value clipped to [lo, hi], the columns one either side of
// the target's, matters, and it is monotonic in j, so the rows where it lies in that window are
// found by division; there it is walked exactly, and before and after them it is the window's one
// end or the other.
Bound WideBound(const Edge& e, i64 top, i64 bottom, i64 lo, i64 hi) {
    const i64 d = e.Divisor();
    const i64 beta = e.Beta();
    const CInt128 n =
        CInt128::Product(e.dx, 2 * top + 1 - 2 * e.ay) - CInt128::Product(e.dy, 1 - 2 * e.ax);
    const CInt128 p = e.IsLeft() ? -n + (d - 1) : n - 1;   // p(top)
    const CInt128 low = CInt128::Product(lo, d);           // p >= low: the bound >= lo
    const CInt128 high = CInt128::Product(hi + 1, d) - 1;  // p <= high: the bound <= hi
    const i64 rows = bottom - top + 1;

    // Rows k = j - top from kFirst to kLast have low <= p + beta * k <= high.
    auto clamp = [rows](CInt128 k) { return k < 0 ? i64{-1} : k > rows ? rows : k.ToInt64(); };
    Bound b;
    i64 kFirst = 0;
    i64 kLast = rows - 1;
    if (beta == 0) {
        b.before = p < low ? lo : hi;
        if (p < low || p > high) {
            return b;  // never walked
        }
    } else if (beta > 0) {
        b.before = lo;
        b.after = hi;
        kFirst = p >= low ? 0 : clamp(CeilDiv(low - p, beta));
        kLast = std::min(kLast, clamp(FloorDiv(high - p, beta)));
    } else {
        b.before = hi;
        b.after = lo;
        kFirst = p <= high ? 0 : clamp(CeilDiv(p - high, -beta));
        kLast = std::min(kLast, clamp(FloorDiv(p - low, -beta)));
    }
    b.first = top + kFirst;
    b.last = top + kLast;
    b.d = d;
    if (kFirst <= kLast) {
        const CInt128 start = p + CInt128::Product(beta, kFirst);
        b.q = FloorDiv(start, d).ToInt64();  // within the window
        b.r = (start - CInt128::Product(b.q, d)).ToInt64();
        StepOf(beta, d, b);
    }
    return b;
}

// Sets, on every row from top to bottom, the columns from the left bound to the right one, both
// counted from the target's first column. Checked bounds may lie beyond the target; unchecked
// ones are walked on every row.
template <bool kChecked, typename Ink>
void FillPart(const CanvasFill& a, Bound& leftBound, Bound& rightBound, i64 top, i64 bottom,
              Ink ink) {
    // Copies the fill cannot reach, so that they stay in registers across its calls.
    Bound left = leftBound;
    Bound right = rightBound;
    const std::ptrdiff_t pitch = a.Pitch();
    const i64 lastColumn = a.Right() - a.Left();
    CColor* row = a.pixels + static_cast<std::ptrdiff_t>((top - a.Top()) * pitch);
    for (i64 j = top;; ++j) {
        const i64 from = std::max<i64>(kChecked ? left.Next(j) : left.Step(), 0);
        const i64 to = std::min(kChecked ? right.Next(j) : right.Step(), lastColumn);
        if (from <= to) {
            ink.Span(row + from, to - from + 1);
        }
        if (j == bottom) {
            break;  // before stepping, so that no pointer goes past the memory
        }
        row += pitch;
    }
    // Only the walk's place changes; the rest stays as it was.
    leftBound.q = left.q;
    leftBound.r = left.r;
    rightBound.q = right.q;
    rightBound.r = right.r;
}

struct Vertex {
    i64 x, y;
};

}  // namespace

// The outline on a blending canvas. Its three lines share their ends and may overlap along many
// pixels (acute or degenerate triangles), and a blend must reach each pixel of their union once:
// the union's runs, row by row (line_rows.h), each blended once.

namespace {

using lines::CLineRows;
using lines::Run;

// Where the rows are and what is blended into them.
struct RowInk {
    CColor* pixels;
    i64 pitch, originX, originY;
    CColor c;

    // Blends the run of row y, both in the canvas's coordinates and visible.
    void operator()(i64 y, Run run) const {
        CColor* const p =
            pixels + static_cast<std::ptrdiff_t>((y - originY) * pitch + (run.from - originX));
        const i64 count = run.to - run.from + 1;
        if (count <= 4) {  // steep and short edges: a few pixels a row, not worth a call
            for (i64 i = 0; i < count; ++i) {
                p[i].argb = BlendPacked(c.argb, p[i].argb);
            }
        } else {
            BlendSpan(p, count, c);
        }
    }
};

// Blends c once over every visible pixel of the three lines.
void BlendOutline(const CCanvas& target, const int (&v)[6], CColor c) {
    const i64 left = target.originX;
    const i64 top = target.originY;
    const i64 right = left + target.width - 1;
    const i64 bottom = top + target.height - 1;
    CLineRows lines[3] = {CLineRows(v[0], v[1], v[2], v[3], left, top, right, bottom),
                          CLineRows(v[2], v[3], v[4], v[5], left, top, right, bottom),
                          CLineRows(v[4], v[5], v[0], v[1], left, top, right, bottom)};
    CLineRows* waiting[3];
    CLineRows* active[3];
    Run runs[3];
    lines::VisitUnion(lines, 3, {waiting, active, runs},
                      RowInk{target.pixels, target.pitch, target.originX, target.originY, c});
}

// The pixels a triangle may reach.
COverBox BoxOf(int x1, int y1, int x2, int y2, int x3, int y3) {
    return {std::min({x1, x2, x3}), std::min({y1, y2, y3}), std::max({x1, x2, x3}),
            std::max({y1, y2, y3})};
}

}  // namespace

void DrawTriangle(const CCanvas& target, int x1, int y1, int x2, int y2, int x3, int y3, CColor c) {
    const CWrite write = WriteOf(target, c);
    if (write == CWrite::kStore) {  // three lines, stored
        const CCanvas plain = target.Plain();
        DrawLine(plain, x1, y1, x2, y2, c);
        DrawLine(plain, x2, y2, x3, y3, c);
        DrawLine(plain, x3, y3, x1, y1, c);
    } else if (write == CWrite::kBlend && !target.IsEmpty() && target.over) {
        ShapeOver(target, BoxOf(x1, y1, x2, y2, x3, y3), c, [&](const CCanvas& mask, CColor mark) {
            DrawTriangle(mask, x1, y1, x2, y2, x3, y3, mark);
        });
    } else if (write == CWrite::kBlend && !target.IsEmpty()) {  // their union, blended once
        BlendOutline(target, {x1, y1, x2, y2, x3, y3}, c);
    }
}

namespace {

template <typename Ink>
void FillParts(const CanvasFill& a, int x1, int y1, int x2, int y2, int x3, int y3, Ink ink) {
    // Top to bottom: t, m, b.
    Vertex t{x1, y1}, m{x2, y2}, b{x3, y3};
    if (m.y < t.y) {
        std::swap(m, t);
    }
    if (b.y < m.y) {
        std::swap(b, m);
    }
    if (m.y < t.y) {
        std::swap(m, t);
    }
    const i64 top = std::max(t.y, a.Top());
    const i64 bottom = std::min(b.y - 1, a.Bottom());
    if (top > bottom || std::max({t.x, m.x, b.x}) <= a.Left() ||
        std::min({t.x, m.x, b.x}) > a.Right()) {
        return;  // no visible pixel's centre can lie inside
    }

    const auto small = [](i64 v) { return v > -kSmall && v < kSmall; };
    const bool fits =
        small(t.x) && small(t.y) && small(m.x) && small(m.y) && small(b.x) && small(b.y);
    // Which side of the long edge the middle vertex lies on; on it, the area is zero.
    const i64 lx = b.x - t.x, ly = b.y - t.y;
    const i64 mx = m.x - t.x, my = m.y - t.y;
    const int side = fits ? (lx * my > ly * mx) - (lx * my < ly * mx)
                          : (CInt128::Product(lx, my) - CInt128::Product(ly, mx)).Sign();
    if (side == 0) {
        return;
    }
    // The middle vertex to the right of the long edge (side < 0) makes the long edge the left
    // bound. Each edge is taken in the direction a triangle wound as above gives it: left edges
    // upward, right edges downward.
    const bool longIsLeft = side < 0;
    auto edge = [](Vertex from, Vertex to) {
        return Edge{from.x, from.y, to.x - from.x, to.y - from.y};
    };
    const Edge longEdge = longIsLeft ? edge(b, t) : edge(t, b);
    const Edge upperEdge = longIsLeft ? edge(t, m) : edge(m, t);
    const Edge lowerEdge = longIsLeft ? edge(m, b) : edge(b, m);
    const i64 upperBottom = std::min<i64>(m.y - 1, bottom);  // the upper part's last row
    const i64 lowerTop = std::max<i64>(m.y, top);            // the lower part's first row
    // The bounds counted from the target's first column, which the fill clips to
    // [0, Right() - Left()].
    const i64 first = a.Left();
    auto bound = [fits, first, &a](const Edge& e, i64 from, i64 to) {
        Bound b = fits ? SmallBound(e, from, to) : WideBound(e, from, to, first - 1, a.Right() + 1);
        b.q -= first;
        b.before -= first;
        b.after -= first;
        return b;
    };
    Bound along = bound(longEdge, top, bottom);
    auto fill = [&](const Edge& e, i64 from, i64 to) {
        if (from > to) {
            return;
        }
        Bound other = bound(e, from, to);
        Bound& left = longIsLeft ? along : other;
        Bound& right = longIsLeft ? other : along;
        if (fits) {
            FillPart<false>(a, left, right, from, to, ink);
        } else {
            FillPart<true>(a, left, right, from, to, ink);
        }
    };
    fill(upperEdge, top, upperBottom);
    fill(lowerEdge, lowerTop, bottom);
}

// The blending, out of line, so that the plain path stays as small as a store needs.
QUORVEL_NOINLINE void FillBlended(const CanvasFill& a, int x1, int y1, int x2, int y2, int x3,
                                  int y3, CColor c) {
    FillParts(a, x1, y1, x2, y2, x3, y3, CBlendInk{c});
}

// A canvas in over mode: the triangle drawn through a mask (over.h).
QUORVEL_NOINLINE void FillOver(const CCanvas& target, int x1, int y1, int x2, int y2, int x3,
                               int y3, CColor c) {
    ShapeOver(target, BoxOf(x1, y1, x2, y2, x3, y3), c, [&](const CCanvas& mask, CColor mark) {
        FillTriangle(mask, x1, y1, x2, y2, x3, y3, mark);
    });
}

QUORVEL_INLINE void FillTriangleOn(const CCanvas& target, int x1, int y1, int x2, int y2, int x3,
                                   int y3, CColor c) {
    if (target.IsEmpty()) {
        return;
    }
    const CWrite write = WriteOf(target, c);
    if (write == CWrite::kStore) {
        FillParts(CanvasFill(target), x1, y1, x2, y2, x3, y3, CPlainInk{c});
    } else if (write == CWrite::kBlend && target.over) {
        FillOver(target, x1, y1, x2, y2, x3, y3, c);
    } else if (write == CWrite::kBlend) {
        FillBlended(CanvasFill(target), x1, y1, x2, y2, x3, y3, c);
    }
}

}  // namespace

void FillTriangle(const CCanvas& target, int x1, int y1, int x2, int y2, int x3, int y3, CColor c) {
    FillTriangleOn(target, x1, y1, x2, y2, x3, y3, c);
}

// The forms without a canvas: the same paths on the screen's canvas (see draw.cpp).
void FillTriangle(int x1, int y1, int x2, int y2, int x3, int y3, CColor c) {
    FillTriangleOn(screen.Canvas(), x1, y1, x2, y2, x3, y3, c);
}

void DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, CColor c) {
    DrawTriangle(screen.Canvas(), x1, y1, x2, y2, x3, y3, c);
}
