#include "circle.h"

#include <algorithm>  // Required for: std::max(), std::min()
#include <cmath>      // Required for: std::sqrt(), a first guess that integers then correct
#include <cstddef>    // Required for: std::size_t, std::ptrdiff_t
#include <cstdint>    // Required for: std::int64_t

#include "screen.h"

// Every quantity below fits in 64 bits: r <= 2^31 - 1, so r² < 2^62, and x² + y² <= r² + x²
// with x <= r / sqrt(2) stays below 2^63; coordinates are centres plus or minus at most r.

namespace {

using i64 = std::int64_t;

// floor(sqrt(n)) for 0 <= n < 2^62. The floating-point root is within one of the answer there;
// the integer steps make it exact.
i64 FloorSqrt(i64 n) {
    i64 s = static_cast<i64>(std::sqrt(static_cast<double>(n)));
    while (s * s > n) {
        --s;
    }
    while ((s + 1) * (s + 1) <= n) {
        ++s;
    }
    return s;
}

// The counts n in [lo, hi] for which start + sign * n lies in [0, limit).
void InsideRange(i64 start, i64 sign, i64 limit, i64& lo, i64& hi) {
    if (sign > 0) {
        lo = -start;
        hi = limit - 1 - start;
    } else {
        lo = start - (limit - 1);
        hi = start;
    }
}

// The octant walk's points are exactly (x, g(x)) for 0 <= x <= last, where g(x) =
// floor(sqrt(r² - x²)) is the highest y with x² + y² <= r², and last = floor(r / sqrt(2)) the
// highest x with x <= g(x): y starts at g(0) = r, and in this octant g falls by at most one per
// step, which is the one step the walk takes whenever the next x has x² + y² > r².
struct Circle {
    i64 cx, cy, r;
    i64 rr;    // r²
    i64 last;  // the octant's last x

    // The highest x >= 0 with g(x) >= t, for 0 <= t <= r.
    i64 Reach(i64 t) const { return FloorSqrt(rr - t * t); }
};

Circle MakeCircle(int cx, int cy, int r) {
    const i64 rr = i64{r} * r;
    return {cx, cy, r, rr, FloorSqrt(rr / 2)};
}

bool Inside(int cx, int cy, int r) {
    return i64{cx} - r >= 0 && i64{cx} + r < screen.width && i64{cy} - r >= 0 &&
           i64{cy} + r < screen.height;
}

// One of the eight mirrored octants: the pixel of step x has coordinate centre + sign * x on its
// "along" axis and centre + sign * g(x) on its "across" axis.
struct Octant {
    i64 alongCentre, alongSign, alongLimit;
    std::ptrdiff_t alongStride;
    i64 acrossCentre, acrossSign, acrossLimit;
    std::ptrdiff_t acrossStride;
};

// Draws the steps of one octant whose pixels lie inside the buffer: the steps that keep both
// coordinates inside form one range, found without walking to it.
void DrawOctant(const Circle& k, const Octant& o, CColor c) {
    i64 first = 0;
    i64 end = 0;
    InsideRange(o.alongCentre, o.alongSign, o.alongLimit, first, end);
    first = std::max<i64>(first, 0);
    end = std::min(end, k.last);

    // g(x) within [tLo, tHi] keeps the across coordinate inside; g is non-increasing in x.
    i64 tLo = 0;
    i64 tHi = 0;
    InsideRange(o.acrossCentre, o.acrossSign, o.acrossLimit, tLo, tHi);
    tLo = std::max<i64>(tLo, 0);
    if (first > end || tLo > tHi || tLo > k.r) {
        return;
    }
    end = std::min(end, k.Reach(tLo));  // g(x) >= tLo
    if (tHi < k.r) {
        first = std::max(first, k.Reach(tHi + 1) + 1);  // g(x) <= tHi
    }
    if (first > end) {
        return;
    }

    i64 x = first;
    i64 y = k.Reach(x);  // g(x); Reach is symmetric in its argument
    i64 d = x * x + y * y - k.rr;
    const std::ptrdiff_t alongStep = static_cast<std::ptrdiff_t>(o.alongSign) * o.alongStride;
    const std::ptrdiff_t acrossStep = static_cast<std::ptrdiff_t>(o.acrossSign) * o.acrossStride;
    std::ptrdiff_t index =
        static_cast<std::ptrdiff_t>(o.alongCentre + o.alongSign * x) * o.alongStride +
        static_cast<std::ptrdiff_t>(o.acrossCentre + o.acrossSign * y) * o.acrossStride;
    CColor* const pixels = screen.pixels;
    for (i64 n = end - first + 1;;) {
        pixels[index] = c;
        if (--n == 0) {
            break;
        }
        ++x;
        d += 2 * x - 1;
        index += alongStep;
        if (d > 0) {
            d -= 2 * y - 1;
            --y;
            index -= acrossStep;
        }
    }
}

// The whole circle lies inside the buffer: one walk, eight pixels a step.
void DrawInside(int cx, int cy, int r, CColor c) {
    const std::ptrdiff_t w = screen.width;
    CColor* const centre = screen.pixels + static_cast<std::ptrdiff_t>(cy) * w + cx;
    std::ptrdiff_t x = 0;
    std::ptrdiff_t y = r;
    std::ptrdiff_t xw = 0;
    std::ptrdiff_t yw = y * w;
    i64 d = 0;  // x² + y² - r²
    do {
        centre[x + yw] = c;
        centre[x - yw] = c;
        centre[-x + yw] = c;
        centre[-x - yw] = c;
        centre[y + xw] = c;
        centre[y - xw] = c;
        centre[-y + xw] = c;
        centre[-y - xw] = c;
        ++x;
        xw += w;
        d += 2 * x - 1;
        // By a mask, not a branch: where y steps follows no pattern a predictor could learn.
        const std::ptrdiff_t down = -static_cast<std::ptrdiff_t>(d > 0);  // all ones or zero
        d -= (2 * y - 1) & down;
        y += down;
        yw -= w & down;
    } while (x <= y);
}

// Sets the pixels of row y from x = left to x = right that lie inside the buffer.
void FillClippedRow(i64 y, i64 left, i64 right, CColor c) {
    if (y < 0 || y >= screen.height) {
        return;
    }
    left = std::max<i64>(left, 0);
    right = std::min<i64>(right, screen.width - 1);
    if (left <= right) {
        FillSpan(screen.pixels + static_cast<std::ptrdiff_t>(y * screen.width + left),
                 right - left + 1, c);
    }
}

// The disc's rows from one walk of the octant, for a radius no larger than the buffer, so that
// the walk costs no more than the rows it may fill. Rows cy ± x reach g(x) either side; rows
// cy ± y further out than the octant's last x reach the last x of the walk at that y.
void FillWalked(const Circle& k, CColor c) {
    i64 x = 0;
    i64 y = k.r;
    i64 d = 0;  // x² + y² - r²
    do {
        FillClippedRow(k.cy - x, k.cx - y, k.cx + y, c);
        if (x != 0) {
            FillClippedRow(k.cy + x, k.cx - y, k.cx + y, c);
        }
        ++x;
        d += 2 * x - 1;
        const bool down = d > 0;
        if (down) {
            d -= 2 * y - 1;
        }
        if ((down || x > y) && y > k.last) {  // (x - 1, y) was the walk's last point at this y
            FillClippedRow(k.cy - y, k.cx - (x - 1), k.cx + (x - 1), c);
            FillClippedRow(k.cy + y, k.cx - (x - 1), k.cx + (x - 1), c);
        }
        y -= down;
    } while (x <= y);
}

// The disc's rows inside the buffer one by one, for any radius: row cy + v reaches g(|v|) either
// side of the centre.
void FillRows(const Circle& k, CColor c) {
    const i64 top = std::max<i64>(k.cy - k.r, 0);
    const i64 bottom = std::min<i64>(k.cy + k.r, screen.height - 1);
    for (i64 y = top; y <= bottom; ++y) {
        const i64 v = y - k.cy;
        const i64 half = k.Reach(v < 0 ? -v : v);
        FillClippedRow(y, k.cx - half, k.cx + half, c);
    }
}

}  // namespace

void DrawCircle(int cx, int cy, int r, CColor c) {
    if (r < 0 || !screen.HasBuffer()) {
        return;
    }
    if (Inside(cx, cy, r)) {
        DrawInside(cx, cy, r, c);
        return;
    }
    const Circle k = MakeCircle(cx, cy, r);
    const i64 w = screen.width;
    const i64 h = screen.height;
    const std::ptrdiff_t row = screen.width;
    for (const i64 sx : {i64{1}, i64{-1}}) {
        for (const i64 sy : {i64{1}, i64{-1}}) {
            DrawOctant(k, {k.cx, sx, w, 1, k.cy, sy, h, row}, c);  // along the top and bottom
            DrawOctant(k, {k.cy, sy, h, row, k.cx, sx, w, 1}, c);  // along the sides
        }
    }
}

void FillCircle(int cx, int cy, int r, CColor c) {
    if (r < 0 || !screen.HasBuffer()) {
        return;
    }
    const Circle k = MakeCircle(cx, cy, r);
    if (k.cx + k.r < 0 || k.cx - k.r >= screen.width || k.cy + k.r < 0 ||
        k.cy - k.r >= screen.height) {
        return;
    }
    if (k.r <= std::max(screen.width, screen.height)) {
        FillWalked(k, c);
    } else {
        FillRows(k, c);
    }
}
