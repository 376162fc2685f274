#include "draw.h"

#include <algorithm>  // Required for: std::max(), std::min()
#include <cstddef>    // Required for: std::ptrdiff_t
#include <cstdint>    // Required for: std::int64_t

#include "screen.h"

namespace {

using i64 = std::int64_t;
#if defined(__SIZEOF_INT128__)
using i128 = __int128;  // products of two 33-bit line terms
#else
#error "DrawLine's clipping needs a 128-bit integer type"
#endif

// Runs shorter than this are filled by an inline loop; longer ones by the C library's fill,
// whose call overhead they repay.
constexpr int kLibraryFillRun = 48;

void FillRun(CColor* p, int count, CColor c) {
    if (count >= kLibraryFillRun) {
        FillColors(p, static_cast<std::size_t>(count), c);
        return;
    }
    for (int i = 0; i < count; ++i) {
        p[i] = c;
    }
}

// Sets count pixels from p on, stride elements apart.
void FillColumn(CColor* p, i64 count, std::ptrdiff_t stride, CColor c) {
    for (; count > 0; --count) {
        *p = c;
        p += stride;
    }
}

bool HasBuffer() {
    return screen.pixels != nullptr && screen.width > 0 && screen.height > 0;
}

CColor* PixelAt(i64 x, i64 y) {
    return screen.pixels + static_cast<std::ptrdiff_t>(y * screen.width + x);
}

// Floor and ceiling of n / d for d > 0.
i128 FloorDiv(i128 n, i128 d) {
    return n >= 0 ? n / d : -((-n + d - 1) / d);
}
i128 CeilDiv(i128 n, i128 d) {
    return -FloorDiv(-n, d);
}

// One octant of a line, in terms of its major axis (one step per pixel) and minor axis (moved
// when the error term reaches zero). Coordinates are 64-bit so that no difference overflows.
struct Octant {
    i64 major0, majorSign, majorLimit;  // start, direction (+1/-1), buffer size on that axis
    i64 minor0, minorSign, minorLimit;
    i64 a, b;                                 // |major difference| >= |minor difference| > 0
    std::ptrdiff_t majorStride, minorStride;  // buffer elements per step on each axis
    bool steep;                               // major axis is y
};

// The steps i in [lo, hi] of 0..a for which major0 + majorSign * i lies in [0, limit).
void MajorRange(const Octant& o, i64& lo, i64& hi) {
    if (o.majorSign > 0) {
        lo = -o.major0;
        hi = o.majorLimit - 1 - o.major0;
    } else {
        lo = o.major0 - (o.majorLimit - 1);
        hi = o.major0;
    }
}

// The visible run of a line: n pixels from p on, with the error term e as it stands before the
// first of them.
void Walk(const Octant& o, CColor* p, i64 n, i64 e, CColor c) {
    const i64 twoA = 2 * o.a;
    const i64 twoB = 2 * o.b;
    // An offset, not a pointer: the step after the last pixel may leave the buffer.
    std::ptrdiff_t offset = 0;
    for (; n > 0; --n) {
        e += twoB;
        p[offset] = c;
        const i64 move = -static_cast<i64>(e >= 0);  // all ones when the minor axis moves
        offset += o.majorStride + (o.minorStride & move);
        e -= twoA & move;
    }
}

// Draws the part of the line inside the buffer. Before the pixel of step i the line has moved
// k(i) = floor((2b*i + a) / 2a) times on the minor axis, and the error term, after its increment
// for step i, is e(i) = 2b*(i+1) - a - 2a*k(i). So the first visible step is found directly and
// the error term entered there, and the pixels are exactly those of the unclipped walk.
void DrawOctant(const Octant& o, CColor c) {
    const bool startInside =
        o.major0 >= 0 && o.major0 < o.majorLimit && o.minor0 >= 0 && o.minor0 < o.minorLimit;
    const i64 majorEnd = o.major0 + o.majorSign * o.a;
    const i64 minorEnd = o.minor0 + o.minorSign * o.b;
    if (startInside && majorEnd >= 0 && majorEnd < o.majorLimit && minorEnd >= 0 &&
        minorEnd < o.minorLimit) {  // nothing to clip
        Walk(o, o.steep ? PixelAt(o.minor0, o.major0) : PixelAt(o.major0, o.minor0), o.a + 1, -o.a,
             c);
        return;
    }
    const i128 a = o.a;
    const i128 b = o.b;

    i64 lo = 0;
    i64 hi = 0;
    MajorRange(o, lo, hi);
    i64 first = std::max<i64>(lo, 0);
    i64 last = std::min<i64>(hi, o.a);

    // Minor moves k that keep the minor coordinate inside the buffer, within the 0..b made.
    i64 kLo = 0;
    i64 kHi = 0;
    if (o.minorSign > 0) {
        kLo = -o.minor0;
        kHi = o.minorLimit - 1 - o.minor0;
    } else {
        kLo = o.minor0 - (o.minorLimit - 1);
        kHi = o.minor0;
    }
    kLo = std::max<i64>(kLo, 0);
    kHi = std::min<i64>(kHi, o.b);
    if (kLo > kHi) {
        return;
    }
    // k(i) >= kLo  <=>  i >= (2a*kLo - a) / 2b;   k(i) <= kHi  <=>  i < (2a*kHi + a) / 2b.
    first = std::max<i64>(first, static_cast<i64>(CeilDiv(2 * a * kLo - a, 2 * b)));
    last = std::min<i64>(last, static_cast<i64>(CeilDiv(2 * a * kHi + a, 2 * b) - 1));
    if (first > last) {
        return;
    }

    const i128 k = FloorDiv(2 * b * first + a, 2 * a);
    const i64 major = o.major0 + o.majorSign * first;
    const i64 minor = o.minor0 + o.minorSign * static_cast<i64>(k);
    Walk(o, o.steep ? PixelAt(minor, major) : PixelAt(major, minor), last - first + 1,
         static_cast<i64>(2 * b * first - a - 2 * a * k), c);
}

}  // namespace

void FillRect(int x1, int y1, int x2, int y2, CColor c) {
    if (y1 >= y2 || x1 >= x2 || !HasBuffer()) {
        return;
    }
    const int left = std::max(x1, 0);
    const int right = std::min(x2, screen.width);
    const int top = std::max(y1, 0);
    const int bottom = std::min(y2, screen.height);
    if (left >= right || top >= bottom) {
        return;
    }
    CColor* row = PixelAt(left, top);
    const int count = right - left;
    if (count == screen.width) {  // whole rows are one contiguous run
        FillColors(row, static_cast<std::size_t>(count) * static_cast<std::size_t>(bottom - top),
                   c);
        return;
    }
    for (int y = top; y < bottom; ++y) {
        FillRun(row, count, c);
        row += screen.width;
    }
}

void DrawRect(int x1, int y1, int x2, int y2, CColor c) {
    if (!HasBuffer()) {
        return;
    }
    const i64 width = screen.width;
    const i64 height = screen.height;

    // Top and bottom rows, corners included.
    if (x1 <= x2) {
        const i64 left = std::max<i64>(x1, 0);
        const i64 right = std::min<i64>(x2, width - 1);
        if (left <= right) {
            const int count = static_cast<int>(right - left + 1);
            if (y1 >= 0 && y1 < height) {
                FillRun(PixelAt(left, y1), count, c);
            }
            if (y2 >= 0 && y2 < height && y2 != y1) {
                FillRun(PixelAt(left, y2), count, c);
            }
        }
    }

    // Left and right columns, rows strictly between.
    const i64 top = std::max<i64>(i64{y1} + 1, 0);
    const i64 bottom = std::min<i64>(i64{y2} - 1, height - 1);
    if (top > bottom) {
        return;
    }
    if (x1 >= 0 && x1 < width) {
        FillColumn(PixelAt(x1, top), bottom - top + 1, screen.width, c);
    }
    if (x2 >= 0 && x2 < width && x2 != x1) {
        FillColumn(PixelAt(x2, top), bottom - top + 1, screen.width, c);
    }
}

void DrawLine(int x1, int y1, int x2, int y2, CColor c) {
    if (!HasBuffer()) {
        return;
    }
    const i64 width = screen.width;
    const i64 height = screen.height;
    const i64 dx = i64{x2} - x1;
    const i64 dy = i64{y2} - y1;

    if (dy == 0) {  // horizontal; a line of no length draws nothing
        if (dx == 0 || y1 < 0 || y1 >= height) {
            return;
        }
        const i64 left = std::max<i64>(std::min(x1, x2), 0);
        const i64 right = std::min<i64>(std::max(x1, x2), width - 1);
        if (left <= right) {
            FillRun(PixelAt(left, y1), static_cast<int>(right - left + 1), c);
        }
        return;
    }
    if (dx == 0) {  // vertical
        if (x1 < 0 || x1 >= width) {
            return;
        }
        const i64 top = std::max<i64>(std::min(y1, y2), 0);
        const i64 bottom = std::min<i64>(std::max(y1, y2), height - 1);
        if (top <= bottom) {
            FillColumn(PixelAt(x1, top), bottom - top + 1, screen.width, c);
        }
        return;
    }

    const i64 sx = dx > 0 ? 1 : -1;
    const i64 sy = dy > 0 ? 1 : -1;
    const i64 ax = dx * sx;
    const i64 ay = dy * sy;
    const std::ptrdiff_t rowStride = static_cast<std::ptrdiff_t>(sy * width);
    if (ax < ay) {
        DrawOctant({y1, sy, height, x1, sx, width, ay, ax, rowStride,
                    static_cast<std::ptrdiff_t>(sx), true},
                   c);
    } else {
        DrawOctant({x1, sx, width, y1, sy, height, ax, ay, static_cast<std::ptrdiff_t>(sx),
                    rowStride, false},
                   c);
    }
}
