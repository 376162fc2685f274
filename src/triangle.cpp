#include "triangle.h"

#include <algorithm>  // Required for: std::max(), std::min(), std::swap()
#include <cstddef>    // Required for: std::size_t, std::ptrdiff_t
#include <cstdint>    // Required for: std::int64_t, INT64_MAX

#include "draw.h"  // Required for: DrawLine(), the outline's edges
#include "screen.h"
#include "wide.h"  // Required for: CInt128, the edge terms of far-off vertices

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

namespace {

using i64 = std::int64_t;

// Runs shorter than this are filled by an inline loop; longer ones by the C library's fill,
// whose call overhead they repay.
constexpr i64 kLibraryFillRun = 8;

void FillRun(CColor* p, i64 count, CColor c) {
    if (count >= kLibraryFillRun) {
        FillColors(p, static_cast<std::size_t>(count), c);
        return;
    }
    for (i64 i = 0; i < count; ++i) {
        p[i] = c;
    }
}

bool HasBuffer() {
    return screen.pixels != nullptr && screen.width > 0 && screen.height > 0;
}

// q = floor(n / d) and r = n - q * d, 0 <= r < d, for d > 0.
void FloorDivMod(i64 n, i64 d, i64& q, i64& r) {
    q = n / d;
    r = n % d;
    if (r < 0) {
        --q;
        r += d;
    }
}

// One edge's bound on the columns of each row, floor(p(j) / d). Rows first..last are walked
// exactly; before them and after them the bound lies beyond the buffer and reads as the constant
// `before` or `after`, which clips the same.
struct Bound {
    i64 first = INT64_MAX;
    i64 last = 0;
    i64 before = 0;
    i64 after = 0;
    i64 q = 0;  // floor(p / d) at the next walked row
    i64 r = 0;  // p - q * d
    i64 dq = 0;
    i64 dr = 0;  // beta = dq * d + dr, 0 <= dr < d
    i64 d = 1;

    // The bound on row j; rows are asked for in order, one after another.
    i64 Next(i64 j) {
        if (j < first) {
            return before;
        }
        if (j > last) {
            return after;
        }
        const i64 value = q;
        q += dq;
        r += dr;
        if (r >= d) {
            ++q;
            r -= d;
        }
        return value;
    }
};

// A bound that never binds: left of every column, or right of every column.
Bound Unbounded(i64 value) {
    Bound b;
    b.before = value;
    return b;
}

// One edge, wound as above, as the left or right bound it puts on rows top..bottom.
struct Edge {
    i64 ax, ay, dx, dy;

    bool IsLeft() const { return dy < 0; }
    i64 Divisor() const { return IsLeft() ? -2 * dy : 2 * dy; }
    i64 Beta() const { return IsLeft() ? -2 * dx : 2 * dx; }
};

// The bound when every term fits in 64 bits: vertices and buffer sides below 2^28, so that
// |p| < 2^61 on every row.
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
    FloorDivMod(e.Beta(), d, b.dq, b.dr);
    return b;
}

// The bound for any vertices. Only its value clipped to [-1, width] matters, and it is monotonic
// in j, so the rows where it lies in that window are found by division; there it is walked
// exactly, and before and after them it is the window's one end or the other.
Bound WideBound(const Edge& e, i64 top, i64 bottom) {
    const i64 d = e.Divisor();
    const i64 beta = e.Beta();
    const i64 lo = -1;
    const i64 hi = screen.width;
    const CInt128 n =
        CInt128::Product(e.dx, 2 * top + 1 - 2 * e.ay) - CInt128::Product(e.dy, 1 - 2 * e.ax);
    const CInt128 p = e.IsLeft() ? -n + (d - 1) : n - 1;   // p(top)
    const CInt128 low = -d;                                // p >= low: the bound >= lo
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
        FloorDivMod(beta, d, b.dq, b.dr);
    }
    return b;
}

// Sets, on every row from top to bottom, the columns between the larger left bound and the
// smaller right bound.
void FillRows(Bound (&left)[2], Bound (&right)[2], i64 top, i64 bottom, CColor c) {
    const i64 w = screen.width;
    for (i64 j = top; j <= bottom; ++j) {
        const i64 from = std::max({left[0].Next(j), left[1].Next(j), i64{0}});
        const i64 to = std::min({right[0].Next(j), right[1].Next(j), w - 1});
        if (from <= to) {
            FillRun(screen.pixels + static_cast<std::ptrdiff_t>(j * w + from), to - from + 1, c);
        }
    }
}

}  // namespace

void DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, CColor c) {
    DrawLine(x1, y1, x2, y2, c);
    DrawLine(x2, y2, x3, y3, c);
    DrawLine(x3, y3, x1, y1, c);
}

void FillTriangle(int x1, int y1, int x2, int y2, int x3, int y3, CColor c) {
    if (!HasBuffer()) {
        return;
    }
    const i64 w = screen.width;
    const i64 top = std::max<i64>(std::min({y1, y2, y3}), 0);
    const i64 bottom = std::min<i64>(i64{std::max({y1, y2, y3})} - 1, screen.height - 1);
    if (top > bottom || std::max({x1, x2, x3}) <= 0 || std::min({x1, x2, x3}) >= w) {
        return;  // no pixel centre of the buffer can lie inside
    }

    const auto small = [](i64 v) { return v > -kSmall && v < kSmall; };
    const bool fits = small(x1) && small(y1) && small(x2) && small(y2) && small(x3) && small(y3) &&
                      small(screen.width) && small(screen.height);
    // Twice the signed area; the winding is made the one whose inside has E > 0.
    const i64 ux = i64{x2} - x1, uy = i64{y2} - y1;
    const i64 vx = i64{x3} - x1, vy = i64{y3} - y1;
    const int winding = fits ? (ux * vy > uy * vx) - (ux * vy < uy * vx)
                             : (CInt128::Product(ux, vy) - CInt128::Product(uy, vx)).Sign();
    if (winding == 0) {
        return;  // zero area
    }
    if (winding < 0) {
        std::swap(x2, x3);
        std::swap(y2, y3);
    }

    Bound left[2] = {Unbounded(-1), Unbounded(-1)};
    Bound right[2] = {Unbounded(w), Unbounded(w)};
    int lefts = 0;
    int rights = 0;
    const int xs[3] = {x1, x2, x3};
    const int ys[3] = {y1, y2, y3};
    for (int a = 0; a < 3; ++a) {
        const int b = (a + 1) % 3;
        const Edge e{xs[a], ys[a], i64{xs[b]} - xs[a], i64{ys[b]} - ys[a]};
        if (e.dy == 0) {
            continue;  // horizontal: already the first or last row's limit
        }
        const Bound bound = fits ? SmallBound(e, top, bottom) : WideBound(e, top, bottom);
        if (e.IsLeft()) {
            left[lefts++] = bound;
        } else {
            right[rights++] = bound;
        }
    }
    FillRows(left, right, top, bottom, c);
}
