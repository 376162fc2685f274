#include "circle.h"

#include <algorithm>  // Required for: std::max(), std::min()
#include <cmath>      // Required for: std::sqrt(), a first guess that integers then correct
#include <cstddef>    // Required for: std::ptrdiff_t
#include <cstdint>    // Required for: std::int64_t

#include "blend.h"  // Required for: WriteOf(), CPlainInk, CBlendInk, the two modes every walk is written for
#include "fill.h"    // Required for: the inlining hints
#include "over.h"    // Required for: ShapeOver(), the forms on a canvas in over mode
#include "screen.h"  // Required for: screen.Canvas(), which the forms without a canvas draw into
#include "wide.h"    // Required for: InsideRange()

// Every quantity below fits in 64 bits: r <= 2^31 - 1, so r² < 2^62, and x² + y² <= r² + x²
// with x <= r / sqrt(2) stays below 2^63; a centre, moved by a canvas's origin (in [0, 2^31)),
// lies within (-2^32, 2^31), and coordinates are centres plus or minus at most r; a pixel's
// offset in the target's memory, row times pitch plus column, stays below 2^62.

namespace {

using i64 = std::int64_t;

// Where a circle may draw, in the circle's own coordinates: the visible columns 0..Right() and
// rows 0..Bottom() of a canvas, from `pixels` on, rows Pitch() pixels apart. A canvas's visible
// part becomes one by moving the circle's centre by the canvas's origin.
struct CanvasTarget {
    CColor* pixels;
    i64 width, height;
    std::ptrdiff_t pitch;

    explicit CanvasTarget(const CCanvas& t)
        : pixels(t.pixels), width(t.width), height(t.height), pitch(t.pitch) {}
    i64 Right() const { return width - 1; }
    i64 Bottom() const { return height - 1; }
    std::ptrdiff_t Pitch() const { return pitch; }
};

// The offset from a.pixels of the visible pixel (x, y).
std::ptrdiff_t Offset(const CanvasTarget& a, i64 x, i64 y) {
    return static_cast<std::ptrdiff_t>(y * a.Pitch() + x);
}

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

Circle MakeCircle(i64 cx, i64 cy, int r) {
    const i64 rr = i64{r} * r;
    return {cx, cy, r, rr, FloorSqrt(rr / 2)};
}

bool Inside(const CanvasTarget& a, i64 cx, i64 cy, int r) {
    return cx - r >= 0 && cx + r <= a.Right() && cy - r >= 0 && cy + r <= a.Bottom();
}

// One of the eight mirrored octants: the pixel of step x has coordinate centre + sign * x on its
// "along" axis and centre + sign * g(x) on its "across" axis; each axis's visible coordinates run
// from low to high, one pixel `stride` apart in memory. Its steps firstStep to lastStep are
// drawn.
struct Octant {
    i64 alongCentre, alongSign, alongLow, alongHigh;
    std::ptrdiff_t alongStride;
    i64 acrossCentre, acrossSign, acrossLow, acrossHigh;
    std::ptrdiff_t acrossStride;
    i64 firstStep, lastStep;
};

// Draws the steps of one octant whose pixels are visible: the steps that keep both coordinates
// inside form one range, found without walking to it. Out of line, one copy for every target.
template <typename Ink>
QUORVEL_NOINLINE void DrawOctant(CColor* pixels, const Circle& k, const Octant& o, Ink ink) {
    i64 first = 0;
    i64 end = 0;
    InsideRange(o.alongCentre, o.alongSign, o.alongLow, o.alongHigh, first, end);
    first = std::max(first, o.firstStep);
    end = std::min(end, o.lastStep);

    // g(x) within [tLo, tHi] keeps the across coordinate inside; g is non-increasing in x.
    i64 tLo = 0;
    i64 tHi = 0;
    InsideRange(o.acrossCentre, o.acrossSign, o.acrossLow, o.acrossHigh, tLo, tHi);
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
    // Each step moves along, then perhaps back across: the point between is visible too, as its
    // along coordinate is the next step's and its across coordinate the last one's.
    CColor* p =
        pixels +
        static_cast<std::ptrdiff_t>(o.alongCentre + o.alongSign * x - o.alongLow) * o.alongStride +
        static_cast<std::ptrdiff_t>(o.acrossCentre + o.acrossSign * y - o.acrossLow) *
            o.acrossStride;
    for (i64 n = end - first + 1;;) {
        ink.Pixel(p);
        if (--n == 0) {
            break;  // before stepping, so that no pointer goes past the visible part
        }
        ++x;
        d += 2 * x - 1;
        p += alongStep;
        if (d > 0) {
            d -= 2 * y - 1;
            --y;
            p -= acrossStep;
        }
    }
}

// The address of the centre of a circle that lies wholly inside the target.
CColor* CentreOf(const CanvasTarget& a, i64 cx, i64 cy) {
    return a.pixels + Offset(a, cx, cy);
}

// The whole circle lies inside the target: one walk, eight stores a step. Where mirrored points
// coincide (x = 0, x = y, r = 0) they store the same colour twice, which costs less than telling
// them apart.
void DrawCircleInside(const CanvasTarget& a, i64 cx, i64 cy, int r, CPlainInk ink) {
    const CColor c = ink.c;
    const std::ptrdiff_t w = a.Pitch();
    CColor* const centre = CentreOf(a, cx, cy);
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

// The same walk blending each pixel once: the first step (x = 0) has four pixels, on the axes,
// and a last step on the diagonal (x = y) four; every other step has eight distinct ones.
void DrawCircleInside(const CanvasTarget& a, i64 cx, i64 cy, int r, CBlendInk ink) {
    const std::ptrdiff_t w = a.Pitch();
    CColor* const centre = CentreOf(a, cx, cy);
    if (r == 0) {
        ink.Pixel(centre);
        return;
    }
    std::ptrdiff_t x = 0;
    std::ptrdiff_t y = r;
    std::ptrdiff_t xw = 0;
    std::ptrdiff_t yw = y * w;
    i64 d = 0;  // x² + y² - r²
    ink.Pixel(centre + yw);
    ink.Pixel(centre - yw);
    ink.Pixel(centre + y);
    ink.Pixel(centre - y);
    for (;;) {
        ++x;
        xw += w;
        d += 2 * x - 1;
        const std::ptrdiff_t down = -static_cast<std::ptrdiff_t>(d > 0);
        d -= (2 * y - 1) & down;
        y += down;
        yw -= w & down;
        if (x >= y) {
            if (x == y) {
                ink.Pixel(centre + (x + yw));
                ink.Pixel(centre + (x - yw));
                ink.Pixel(centre + (-x + yw));
                ink.Pixel(centre + (-x - yw));
            }
            return;
        }
        ink.Pixel(centre + (x + yw));
        ink.Pixel(centre + (x - yw));
        ink.Pixel(centre + (-x + yw));
        ink.Pixel(centre + (-x - yw));
        ink.Pixel(centre + (y + xw));
        ink.Pixel(centre + (y - xw));
        ink.Pixel(centre + (-y + xw));
        ink.Pixel(centre + (-y - xw));
    }
}

// A circle that does not lie wholly inside the target, octant by octant, each visible pixel
// once: the pixel on the axis at step 0 goes to the octants on one side of it only, and a
// diagonal pixel (a last step with x = g(x)) to the top and bottom octants only. (g(last) > last
// exactly when last² + (last + 1)² <= r².) A radius of 0 comes here only when its one pixel is
// outside.
template <typename Ink>
void DrawCircleClipped(const CanvasTarget& a, i64 cx, i64 cy, int r, Ink ink) {
    const Circle k = MakeCircle(cx, cy, r);
    const bool diagonal = k.last * k.last + (k.last + 1) * (k.last + 1) > k.rr;
    const i64 sideLast = diagonal ? k.last - 1 : k.last;
    const i64 left = 0, right = a.Right(), top = 0, bottom = a.Bottom();
    const std::ptrdiff_t pitch = a.Pitch();
    for (const i64 sx : {i64{1}, i64{-1}}) {
        for (const i64 sy : {i64{1}, i64{-1}}) {
            // Along the top and bottom; (cx, cy ± r) from the octants with sx = 1.
            DrawOctant(a.pixels, k,
                       {k.cx, sx, left, right, 1, k.cy, sy, top, bottom, pitch, sx < 0, k.last},
                       ink);
            // Along the sides; (cx ± r, cy) from the octants with sy = 1.
            DrawOctant(a.pixels, k,
                       {k.cy, sy, top, bottom, pitch, k.cx, sx, left, right, 1, sy < 0, sideLast},
                       ink);
        }
    }
}

template <typename Ink>
void DrawOutline(const CanvasTarget& a, i64 cx, i64 cy, int r, Ink ink) {
    if (Inside(a, cx, cy, r)) {
        DrawCircleInside(a, cx, cy, r, ink);
    } else {
        DrawCircleClipped(a, cx, cy, r, ink);
    }
}

// Sets the pixels of row y from x = left to x = right that are visible. Inline in the discs'
// loops, where a call per row would cost as much as a short row's stores.
template <typename Ink>
QUORVEL_INLINE void FillClippedRow(const CanvasTarget& a, i64 y, i64 left, i64 right, Ink ink) {
    if (y < 0 || y > a.Bottom()) {
        return;
    }
    left = std::max<i64>(left, 0);
    right = std::min(right, a.Right());
    if (left <= right) {
        ink.Span(a.pixels + Offset(a, left, y), right - left + 1);
    }
}

// The disc's rows from one walk of the octant, for a radius no larger than the target, so that
// the walk costs no more than the rows it may fill. Rows cy ± x reach g(x) either side; rows
// cy ± y further out than the octant's last x reach the last x of the walk at that y. Each row
// is filled once: the first set of rows lies within the last x of the centre, the second beyond.
template <typename Ink>
void FillWalked(const CanvasTarget& target, const Circle& k, Ink ink) {
    const CanvasTarget a = target;  // a copy the fills cannot reach, kept in registers across them
    i64 x = 0;
    i64 y = k.r;
    i64 d = 0;  // x² + y² - r²
    do {
        FillClippedRow(a, k.cy - x, k.cx - y, k.cx + y, ink);
        if (x != 0) {
            FillClippedRow(a, k.cy + x, k.cx - y, k.cx + y, ink);
        }
        ++x;
        d += 2 * x - 1;
        const bool down = d > 0;
        if (down) {
            d -= 2 * y - 1;
        }
        if ((down || x > y) && y > k.last) {  // (x - 1, y) was the walk's last point at this y
            FillClippedRow(a, k.cy - y, k.cx - (x - 1), k.cx + (x - 1), ink);
            FillClippedRow(a, k.cy + y, k.cx - (x - 1), k.cx + (x - 1), ink);
        }
        y -= down;
    } while (x <= y);
}

// The disc's visible rows one by one, for any radius: row cy + v reaches g(|v|) either side of
// the centre.
template <typename Ink>
void FillDiscRows(const CanvasTarget& target, const Circle& k, Ink ink) {
    const CanvasTarget a = target;  // a copy the fills cannot reach, kept in registers across them
    const i64 top = std::max<i64>(k.cy - k.r, 0);
    const i64 bottom = std::min(k.cy + k.r, a.Bottom());
    for (i64 y = top; y <= bottom; ++y) {
        const i64 v = y - k.cy;
        const i64 half = k.Reach(v < 0 ? -v : v);
        FillClippedRow(a, y, k.cx - half, k.cx + half, ink);
    }
}

template <typename Ink>
void FillDisc(const CanvasTarget& a, i64 cx, i64 cy, int r, Ink ink) {
    const Circle k = MakeCircle(cx, cy, r);
    if (k.cx + k.r < 0 || k.cx - k.r > a.Right() || k.cy + k.r < 0 || k.cy - k.r > a.Bottom()) {
        return;
    }
    if (k.r <= std::max(a.width, a.height)) {
        FillWalked(a, k, ink);
    } else {
        FillDiscRows(a, k, ink);
    }
}

// A circle's outline (kFill false) or disc (true) with the ink given.
template <bool kFill, typename Ink>
void CircleOn(const CanvasTarget& a, i64 cx, i64 cy, int r, Ink ink) {
    if constexpr (kFill) {
        FillDisc(a, cx, cy, r, ink);
    } else {
        DrawOutline(a, cx, cy, r, ink);
    }
}

// The blending, out of line, so that the plain path stays as small as a store needs.
template <bool kFill>
QUORVEL_NOINLINE void CircleBlended(const CanvasTarget& a, i64 cx, i64 cy, int r, CColor c) {
    CircleOn<kFill>(a, cx, cy, r, CBlendInk{c});
}

// A canvas in over mode: the circle drawn through a mask (over.h), out of line.
template <bool kFill>
QUORVEL_NOINLINE void CircleOver(const CCanvas& target, int cx, int cy, int r, CColor c);

template <bool kFill>
QUORVEL_INLINE void CircleOnCanvas(const CCanvas& target, int cx, int cy, int r, CColor c) {
    if (r < 0 || target.IsEmpty()) {
        return;
    }
    // In the target's memory's coordinates, where its visible part starts at (0, 0).
    const i64 x = i64{cx} - target.originX;
    const i64 y = i64{cy} - target.originY;
    const CWrite write = WriteOf(target, c);
    if (write == CWrite::kStore) {
        CircleOn<kFill>(CanvasTarget(target), x, y, r, CPlainInk{c});
    } else if (write == CWrite::kBlend && target.over) {
        CircleOver<kFill>(target, cx, cy, r, c);
    } else if (write == CWrite::kBlend) {
        CircleBlended<kFill>(CanvasTarget(target), x, y, r, c);
    }
}

template <bool kFill>
QUORVEL_NOINLINE void CircleOver(const CCanvas& target, int cx, int cy, int r, CColor c) {
    const COverBox box{i64{cx} - r, i64{cy} - r, i64{cx} + r, i64{cy} + r};
    ShapeOver(target, box, c, [&](const CCanvas& mask, CColor mark) {
        CircleOnCanvas<kFill>(mask, cx, cy, r, mark);
    });
}

}  // namespace

void DrawCircle(const CCanvas& target, int cx, int cy, int r, CColor c) {
    CircleOnCanvas<false>(target, cx, cy, r, c);
}

void FillCircle(const CCanvas& target, int cx, int cy, int r, CColor c) {
    CircleOnCanvas<true>(target, cx, cy, r, c);
}

// The forms without a canvas: the same path on the screen's canvas (see draw.cpp).
void DrawCircle(int cx, int cy, int r, CColor c) {
    CircleOnCanvas<false>(screen.Canvas(), cx, cy, r, c);
}

void FillCircle(int cx, int cy, int r, CColor c) {
    CircleOnCanvas<true>(screen.Canvas(), cx, cy, r, c);
}
