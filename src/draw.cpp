#include "draw.h"

#include <algorithm>    // Required for: std::max(), std::min()
#include <cstddef>      // Required for: std::ptrdiff_t
#include <cstdint>      // Required for: std::int64_t
#include <type_traits>  // Required for: std::is_same_v, which ink may set a pixel twice

#include "blend.h"   // Required for: WriteOf(), CPlainInk, CBlendInk, BlendSpan()
#include "fill.h"    // Required for: FillColors(), FillSpan(), the block stores, the inlining hints
#include "over.h"    // Required for: ShapeOver(), OverSpan(), the forms on a canvas in over mode
#include "screen.h"  // Required for: screen.Canvas(), which the forms without a canvas draw into
#include "wide.h"    // Required for: CInt128, the products of two 33-bit line terms; InsideRange()

namespace {

using i64 = std::int64_t;
using u64 = std::uint64_t;

// Every path draws into a canvas's visible part, in the memory's coordinates: pixel (x, y), for
// 0 <= x < width and 0 <= y < height, is pixels[y * pitch + x], and the caller's coordinates are
// those plus the origin. Lines and outlines move their coordinates there once, on entry, in 64
// bits, and from then on work as if they drew into a whole buffer whose rows are pitch pixels
// apart; FillRect clips in the caller's coordinates and moves only the corner kept.

// A plain store may set a pixel twice where a walk's ends meet; a blend may not.
template <typename Ink>
constexpr bool kStoresTwice = std::is_same_v<Ink, CPlainInk>;

// Runs up to this long are written by straight-line stores of known count; longer ones by
// FillColors, whose call overhead they repay.
constexpr int kNarrowRun = 32;

// Calls store(row) for each of rows rows from p on, stride elements apart, two rows an
// iteration. Offsets, not a stepped pointer, which would point past the buffer after the last.
template <typename StoreRow>
QUORVEL_INLINE void ForEachRow(CColor* p, int rows, std::ptrdiff_t stride, StoreRow store) {
    std::ptrdiff_t offset = 0;
    for (; rows >= 2; rows -= 2, offset += 2 * stride) {
        store(p + offset);
        store(p + (offset + stride));
    }
    if (rows > 0) {
        store(p + offset);
    }
}

// Rows of count pixels, count in [4 * kBlocks - 3, 4 * kBlocks] and at least 4: kBlocks - 1
// blocks from the start and one that ends with the row, overlapping the one before unless count
// is 4 * kBlocks (an overlapped pixel gets the same colour twice).
template <int kBlocks>
QUORVEL_INLINE void FillBlockRows(CColor* p, int count, int rows, std::ptrdiff_t stride, CColor c) {
    const CFourPixels block(c);
    const int last = count - 4;
    ForEachRow(p, rows, stride, [&](CColor* row) {
        for (int i = 0; i + 1 < kBlocks; ++i) {  // a constant count: unrolled
            StorePixels(row + 4 * i, block);
        }
        StorePixels(row + last, block);
    });
}

// Sets rows rows of count pixels from p on, stride elements apart, for 1 <= count <= kNarrowRun.
// The width picks the stores once, so that every row is the fewest 16-byte stores that cover it
// (a single pixel or two 8-byte pairs below four pixels), with no decision left in the loop.
QUORVEL_INLINE void FillNarrowRows(CColor* p, int count, int rows, std::ptrdiff_t stride,
                                   CColor c) {
    const CTwoPixels pair(c);
    const int last = count - 2;
    switch (count) {  // one jump to the stores of this width
        case 1:
            ForEachRow(p, rows, stride, [c](CColor* row) { *row = c; });
            break;
        case 2:
        case 3:
            ForEachRow(p, rows, stride, [&](CColor* row) {
                StorePixels(row, pair);
                StorePixels(row + last, pair);
            });
            break;
        case 4:
            FillBlockRows<1>(p, count, rows, stride, c);
            break;
        case 5:
        case 6:
        case 7:
        case 8:
            FillBlockRows<2>(p, count, rows, stride, c);
            break;
        case 9:
        case 10:
        case 11:
        case 12:
            FillBlockRows<3>(p, count, rows, stride, c);
            break;
        case 13:
        case 14:
        case 15:
        case 16:
            FillBlockRows<4>(p, count, rows, stride, c);
            break;
        case 17:
        case 18:
        case 19:
        case 20:
            FillBlockRows<5>(p, count, rows, stride, c);
            break;
        case 21:
        case 22:
        case 23:
        case 24:
            FillBlockRows<6>(p, count, rows, stride, c);
            break;
        case 25:
        case 26:
        case 27:
        case 28:
            FillBlockRows<7>(p, count, rows, stride, c);
            break;
        default:
            FillBlockRows<8>(p, count, rows, stride, c);
            break;
    }
}

// Rows of count > kNarrowRun pixels, stride elements apart, not one contiguous run; out of line,
// so that FillRect's narrow path needs no registers saved for the calls.
QUORVEL_NOINLINE void FillWideRows(CColor* p, int count, int rows, std::ptrdiff_t stride,
                                   CColor c) {
    for (std::ptrdiff_t offset = 0; rows > 0; --rows, offset += stride) {
        FillColors(p + offset, static_cast<std::size_t>(count), c);
    }
}

// The same rows blended, each pixel once.
QUORVEL_NOINLINE void BlendRectRows(CColor* p, int count, int rows, std::ptrdiff_t stride,
                                    CColor c) {
    for (std::ptrdiff_t offset = 0; rows > 0; --rows, offset += stride) {
        BlendSpan(p + offset, count, c);
    }
}

QUORVEL_INLINE void FillRectRows(CColor* p, int count, int rows, std::ptrdiff_t stride,
                                 CPlainInk ink) {
    if (count <= kNarrowRun) {
        FillNarrowRows(p, count, rows, stride, ink.c);
    } else if (count == stride) {  // whole rows are one contiguous run, filled as one
        FillColors(p, static_cast<std::size_t>(count) * static_cast<std::size_t>(rows), ink.c);
    } else {
        FillWideRows(p, count, rows, stride, ink.c);
    }
}

void FillRectRows(CColor* p, int count, int rows, std::ptrdiff_t stride, CBlendInk ink) {
    BlendRectRows(p, count, rows, stride, ink.c);
}

// Sets count pixels from p on, stride elements apart.
template <typename Ink>
void FillColumn(CColor* p, i64 count, std::ptrdiff_t stride, Ink ink) {
    // An offset, not a stepped pointer, which would point past the buffer after the last pixel.
    for (std::ptrdiff_t offset = 0; count > 0; --count, offset += stride) {
        ink.Pixel(p + offset);
    }
}

// A line walked along its major axis (one step and one pixel per unit), moving on its minor
// axis when the error term reaches zero.
//
// Before the pixel of step i the walk has moved k(i) = floor((2b*i + a) / 2a) times on the minor
// axis, and the error term, once incremented for step i, is f(i) = 2b*(i+1) - a - 2a*k(i); the
// pixel is followed by a minor move exactly when f(i) >= 0. So the walk can be entered at any
// step with the state it would have reached, and the pixels are exactly those of the whole walk.
struct LineWalk {
    i64 start;                                // memory index of step 0, possibly outside
    i64 a, b;                                 // |major difference| >= |minor difference| >= 0
    std::ptrdiff_t majorStride, minorStride;  // memory elements per step on each axis
};

// Where the walk stands at one step: the pixel's memory index and f.
struct Step {
    std::ptrdiff_t index;
    i64 f;
};

// The index y * pitch + x, modulo 2^64 for points far outside (a clipped line's start): it is
// only ever read back for pixels inside, where it is exact.
i64 IndexOf(i64 x, i64 y, i64 pitch) {
    return static_cast<i64>(static_cast<u64>(y) * static_cast<u64>(pitch) + static_cast<u64>(x));
}

// The walk of the line from (x1, y1) to (x2, y2) in memory coordinates, rows pitch elements
// apart; a = 0 for a line of no length. Signs, lengths and the octant by masks, not branches: on
// lines of random direction each of these branches would mispredict half the time, which costs
// more than a short line.
LineWalk MakeLineWalk(i64 x1, i64 y1, i64 x2, i64 y2, i64 pitch) {
    const i64 dx = x2 - x1;
    const i64 dy = y2 - y1;
    const i64 xNegative = dx >> 63;  // all ones when dx < 0
    const i64 yNegative = dy >> 63;
    const i64 ax = (dx ^ xNegative) - xNegative;
    const i64 ay = (dy ^ yNegative) - yNegative;
    const i64 sx = 1 | xNegative;
    const i64 rowStride = (pitch ^ yNegative) - yNegative;
    const i64 steep = (ax - ay) >> 63;  // all ones when y is the major axis
    const i64 lengths = (ax ^ ay) & steep;
    const i64 strides = (sx ^ rowStride) & steep;
    return {IndexOf(x1, y1, pitch), ax ^ lengths, ay ^ lengths,
            static_cast<std::ptrdiff_t>(sx ^ strides),
            static_cast<std::ptrdiff_t>(rowStride ^ strides)};
}

// The walk's state at step i, for any line: 2b*i may need 65 bits.
Step StepAt(const LineWalk& w, i64 i) {
    if (i == 0) {  // the start needs no division
        return {static_cast<std::ptrdiff_t>(w.start), 2 * w.b - w.a};
    }
    const i64 k = FloorDiv(CInt128::Product(2 * w.b, i) + w.a, 2 * w.a).ToInt64();
    // The index and f are small, their terms need not be: modulo 2^64 the sums are exact.
    const u64 index = static_cast<u64>(w.start) +
                      static_cast<u64>(w.majorStride) * static_cast<u64>(i) +
                      static_cast<u64>(w.minorStride) * static_cast<u64>(k);
    const u64 f = 2 * static_cast<u64>(w.b) * static_cast<u64>(i + 1) - static_cast<u64>(w.a) -
                  2 * static_cast<u64>(w.a) * static_cast<u64>(k);
    return {static_cast<std::ptrdiff_t>(static_cast<i64>(index)), static_cast<i64>(f)};
}

// The walk's state in one register: f in the high half, the memory index in the low half. One
// pair of additions then advances both, and the sign of the register is the sign of f. Holds for
// a < 2^30 (|f| < 2^31) and memory of at most 2^32 pixels.
constexpr i64 kPackedLimit = i64{1} << 30;

std::uint64_t Pack(i64 f, std::ptrdiff_t index) {
    return (static_cast<std::uint64_t>(f) << 32) + static_cast<std::uint64_t>(index);
}

// Advances a packed walk by one step: both successors are formed and the sign picks one with a
// conditional move, where a branch would mispredict on every irregular slope.
void Advance(std::uint64_t& r, std::uint64_t stay, std::uint64_t move) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(QUORVEL_PORTABLE)
    std::uint64_t scratch;
    asm("test %[r], %[r]\n\t"
        "lea (%[r], %[stay]), %[scratch]\n\t"
        "lea (%[r], %[move]), %[r]\n\t"
        "cmovs %[scratch], %[r]"
        : [r] "+r"(r), [scratch] "=&r"(scratch)
        : [stay] "r"(stay), [move] "r"(move)
        : "cc");
#else
    // The sign as a mask, so that no compiler makes a branch of it.
    const std::uint64_t negative = 0 - (r >> 63);
    r += move + ((stay - move) & negative);
#endif
}

// The walk taken backward, from the pixel of some step toward step 0, moves on its minor axis
// after j steps back m(j) = b - k(a - j) = floor((2b*j + a - 1) / 2a) times: the same rule with
// the tie going the other way. Its error term f'(j) = 2b*(j+1) - a - 1 - 2a*m(j) is again
// followed by a move exactly when f'(j) >= 0, and at every pixel f + f' = 4b - 2a - 1. So a
// run can be walked from both of its ends at once with no division for the far end.
Step Backward(const LineWalk& w, Step at) {
    return {at.index, 4 * w.b - 2 * w.a - 1 - at.f};
}

// Whether the packed walk holds for every line of fewer than kPackedLimit steps in this memory:
// the index of every visible pixel is below pitch * height.
bool Packable(const CCanvas& v) {
    return static_cast<u64>(v.pitch) * static_cast<u64>(v.height) <= (u64{1} << 32);
}

// A packed walk from both ends of a run: the steps forward from its first pixel and backward
// from its last.
struct Ends {
    u64 lead, stay, move;          // forward
    u64 tail, stayBack, moveBack;  // backward
};

Ends PackEnds(const LineWalk& w, Step first, Step last) {
    const Step back = Backward(w, last);
    return {Pack(first.f, first.index),
            Pack(2 * w.b, w.majorStride),
            Pack(2 * w.b - 2 * w.a, w.majorStride + w.minorStride),
            Pack(back.f, back.index),
            Pack(2 * w.b, -w.majorStride),
            Pack(2 * w.b - 2 * w.a, -(w.majorStride + w.minorStride))};
}

// Sets the count >= 1 pixels of a packed run, walked from both ends at once: a walk is a chain of
// dependent steps, and two independent chains keep the processor twice as busy. Each chain takes
// count / 2 steps; the lead then stands on the middle pixel (count odd) or on the tail's last
// (count even), which a store sets again with the same colour and a blend leaves alone.
template <typename Ink>
void WalkBothEnds(CColor* pixels, Ends e, u64 count, Ink ink) {
    for (u64 n = count / 2; n > 0; --n) {
        ink.Pixel(pixels + static_cast<std::uint32_t>(e.lead));
        ink.Pixel(pixels + static_cast<std::uint32_t>(e.tail));
        Advance(e.lead, e.stay, e.move);
        Advance(e.tail, e.stayBack, e.moveBack);
    }
    if (kStoresTwice<Ink> || count % 2 != 0) {
        ink.Pixel(pixels + static_cast<std::uint32_t>(e.lead));
    }
}

#if defined(QUORVEL_BLEND_SSE2)
// BlendColor of one colour over two pixels at once (a line's two ends).
class CPairBlend {
public:
    explicit CPairBlend(CColor c) : lanes(c) {}
    void Blend(CColor* p, CColor* q) const {
        const __m128i d = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(p->argb)),
                                             _mm_cvtsi32_si128(static_cast<int>(q->argb)));
        const __m128i blended = lanes.Over(_mm_unpacklo_epi8(d, _mm_setzero_si128()));
        const __m128i both = _mm_packus_epi16(blended, blended);
        p->argb = static_cast<Uint32>(_mm_cvtsi128_si32(both));
        q->argb = static_cast<Uint32>(_mm_cvtsi128_si32(_mm_shuffle_epi32(both, 1)));
    }

private:
    CBlendLanes lanes;
};

// The same walk blending: the two chains' pixels of each step are blended together. They are
// never the same pixel, nor one that a later step reaches again.
void WalkBothEnds(CColor* pixels, Ends e, u64 count, CBlendInk ink) {
    const CPairBlend blend(ink.c);
    for (u64 n = count / 2; n > 0; --n) {
        blend.Blend(pixels + static_cast<std::uint32_t>(e.lead),
                    pixels + static_cast<std::uint32_t>(e.tail));
        Advance(e.lead, e.stay, e.move);
        Advance(e.tail, e.stayBack, e.moveBack);
    }
    if (count % 2 != 0) {
        ink.Pixel(pixels + static_cast<std::uint32_t>(e.lead));
    }
}
#endif

// Sets the pixels of steps first..first+count-1 (count >= 1), all of them inside the memory,
// given the walk's state at the first and the last.
template <typename Ink>
void WalkRun(const CCanvas& v, const LineWalk& w, Step first, Step last, i64 count, Ink ink) {
    CColor* const pixels = v.pixels;
    // Only far-off lines of over 2^30 steps, whose visible part is short, or huge memory.
    if (w.a >= kPackedLimit || !Packable(v)) {
        i64 f = first.f;
        std::ptrdiff_t index = first.index;
        for (; count > 0; --count) {
            ink.Pixel(pixels + index);
            const bool moved = f >= 0;
            index += w.majorStride + (moved ? w.minorStride : 0);
            f += 2 * w.b - (moved ? 2 * w.a : 0);
        }
        return;
    }
    WalkBothEnds(pixels, PackEnds(w, first, last), static_cast<u64>(count), ink);
}

// Lines of fewer major steps than this, wholly inside the memory, are walked by DrawLine itself;
// the others out of line.
constexpr i64 kShortLine = 16;

// A line wholly inside the memory that is not short, or in memory too large for the packed walk;
// out of line, so that the short path keeps its registers.
template <typename Ink>
QUORVEL_NOINLINE void DrawLineInside(const CCanvas& v, i64 x1, i64 y1, i64 x2, i64 y2, Ink ink) {
    CColor* const pixels = v.pixels;
    const i64 pitch = v.pitch;
    const LineWalk w = MakeLineWalk(x1, y1, x2, y2, pitch);
    if (w.a == 0) {  // a line of no length draws nothing
        return;
    }
    const std::ptrdiff_t end = static_cast<std::ptrdiff_t>(y2 * pitch + x2);
    if (w.b == 0) {  // a row is one fill; a column a plain strided loop
        if (y1 == y2) {
            ink.Span(pixels + (y1 * pitch + std::min(x1, x2)), w.a + 1);
        } else {
            FillColumn(pixels + (std::min(y1, y2) * pitch + x1), w.a + 1, pitch, ink);
        }
        return;
    }
    const Step ends{static_cast<std::ptrdiff_t>(w.start), 2 * w.b - w.a};  // f(a) = f(0)
    WalkRun(v, w, ends, {end, ends.f}, w.a + 1, ink);
}

// The same line for clipping: its major and minor coordinates.
struct LineAxes {
    i64 major0, majorSign, majorLimit;  // start, direction (+1/-1), memory size on that axis
    i64 minor0, minorSign, minorLimit;
    i64 a, b;
};

// Draws the part of a line that lies inside the memory, when some of it may not.
template <typename Ink>
void DrawVisibleSteps(const CCanvas& v, const LineAxes& o, const LineWalk& w, Ink ink) {
    i64 first = 0;
    i64 last = 0;
    if (VisibleSteps({o.major0, o.majorSign, 0, o.majorLimit - 1},
                     {o.minor0, o.minorSign, 0, o.minorLimit - 1}, o.a, o.b, first, last)) {
        WalkRun(v, w, StepAt(w, first), StepAt(w, last), last - first + 1, ink);
    }
}

// A line with at least one end outside the memory. The coordinates are memory coordinates, each
// within 2^32 of the memory.
template <typename Ink>
QUORVEL_NOINLINE void DrawLineClipped(const CCanvas& v, i64 x1, i64 y1, i64 x2, i64 y2, Ink ink) {
    CColor* const pixels = v.pixels;
    const i64 width = v.width;
    const i64 height = v.height;
    const i64 pitch = v.pitch;
    const i64 dx = x2 - x1;
    const i64 dy = y2 - y1;
    if (dy == 0 || dx == 0) {  // a row or a column: cut its span to the memory
        const bool row = dy == 0;
        const i64 across = row ? y1 : x1;
        const i64 lo = std::max<i64>(row ? std::min(x1, x2) : std::min(y1, y2), 0);
        const i64 hi =
            std::min<i64>(row ? std::max(x1, x2) : std::max(y1, y2), (row ? width : height) - 1);
        if (across < 0 || across >= (row ? height : width) || lo > hi) {
            return;
        }
        if (row) {
            ink.Span(pixels + (y1 * pitch + lo), hi - lo + 1);
        } else {
            FillColumn(pixels + (lo * pitch + x1), hi - lo + 1, pitch, ink);
        }
        return;
    }
    const i64 sx = dx > 0 ? 1 : -1;
    const i64 sy = dy > 0 ? 1 : -1;
    const i64 ax = dx * sx;
    const i64 ay = dy * sy;
    const i64 start = IndexOf(x1, y1, pitch);
    const std::ptrdiff_t rowStride = static_cast<std::ptrdiff_t>(sy * pitch);
    const std::ptrdiff_t columnStride = static_cast<std::ptrdiff_t>(sx);
    if (ax < ay) {
        DrawVisibleSteps(v, {y1, sy, height, x1, sx, width, ay, ax},
                         {start, ay, ax, rowStride, columnStride}, ink);
    } else {
        DrawVisibleSteps(v, {x1, sx, width, y1, sy, height, ax, ay},
                         {start, ax, ay, columnStride, rowStride}, ink);
    }
}

// The operations on any target, written once for both inks ----------------------------------

// min(to, origin + size), which a canvas keeps within int, computed so that even one made by
// hand with fields out of range cannot overflow.
inline int End(int to, int origin, int size) {
    return static_cast<int>(std::min<i64>(to, i64{origin} + size));
}

template <typename Ink>
QUORVEL_INLINE void FillRectOn(const CCanvas& v, int x1, int y1, int x2, int y2, Ink ink) {
    // Clipped in the caller's coordinates, where the visible part is [ox, ox + width) x
    // [oy, oy + height), ox and oy at least 0: in int arithmetic, which cannot overflow here, as
    // the global form always has. The ranges are empty for reversed or empty ranges and for
    // memory of no size. The origin is subtracted only from the corner kept.
    const int ox = v.originX;
    const int oy = v.originY;
    const int left = std::max(x1, ox);
    const int right = End(x2, ox, v.width);
    const int top = std::max(y1, oy);
    const int bottom = End(y2, oy, v.height);
    if (left >= right || top >= bottom || v.pixels == nullptr) {
        return;
    }
    // Within the visible part: the counts fit its width and height, the offsets its memory.
    const i64 pitch = v.pitch;
    FillRectRows(v.pixels + ((i64{top} - oy) * pitch + (i64{left} - ox)),
                 static_cast<int>(i64{right} - left), static_cast<int>(i64{bottom} - top),
                 static_cast<std::ptrdiff_t>(pitch), ink);
}

template <typename Ink>
QUORVEL_INLINE void DrawRectOn(const CCanvas& v, int x1, int y1, int x2, int y2, Ink ink) {
    if (v.IsEmpty()) {
        return;
    }
    // Read once: the stores below could otherwise be taken to change them.
    CColor* const pixels = v.pixels;
    const i64 width = v.width;
    const i64 height = v.height;
    const i64 pitch = v.pitch;
    auto at = [pixels, pitch](i64 x, i64 y) {
        return pixels + static_cast<std::ptrdiff_t>(y * pitch + x);
    };
    const i64 left = i64{x1} - v.originX;
    const i64 top = i64{y1} - v.originY;
    const i64 right = i64{x2} - v.originX;
    const i64 bottom = i64{y2} - v.originY;

    // Top and bottom rows, corners included; one row when they coincide.
    if (left <= right) {
        const i64 from = std::max<i64>(left, 0);
        const i64 to = std::min<i64>(right, width - 1);
        if (from <= to) {
            if (top >= 0 && top < height) {
                ink.Span(at(from, top), to - from + 1);
            }
            if (bottom >= 0 && bottom < height && bottom != top) {
                ink.Span(at(from, bottom), to - from + 1);
            }
        }
    }

    // Left and right columns, rows strictly between; one column when they coincide.
    const i64 from = std::max<i64>(top + 1, 0);
    const i64 to = std::min<i64>(bottom - 1, height - 1);
    if (from > to) {
        return;
    }
    if (left >= 0 && left < width) {
        FillColumn(at(left, from), to - from + 1, pitch, ink);
    }
    if (right >= 0 && right < width && right != left) {
        FillColumn(at(right, from), to - from + 1, pitch, ink);
    }
}

template <typename Ink>
QUORVEL_INLINE void DrawLineOn(const CCanvas& v, int x1, int y1, int x2, int y2, Ink ink) {
    if (v.IsEmpty()) {
        return;
    }
    CColor* const pixels = v.pixels;
    const i64 width = v.width;
    const i64 height = v.height;
    const i64 pitch = v.pitch;
    const i64 u1 = i64{x1} - v.originX;
    const i64 v1 = i64{y1} - v.originY;
    const i64 u2 = i64{x2} - v.originX;
    const i64 v2 = i64{y2} - v.originY;
    const bool inside = static_cast<u64>(u1) < static_cast<u64>(width) &&
                        static_cast<u64>(u2) < static_cast<u64>(width) &&
                        static_cast<u64>(v1) < static_cast<u64>(height) &&
                        static_cast<u64>(v2) < static_cast<u64>(height);
    if (!inside) {
        DrawLineClipped(v, u1, v1, u2, v2, ink);
        return;
    }
    // Short lines, the commonest, are walked here; the others are told apart before their walk
    // is set up, so that the short path keeps its registers.
    constexpr i64 kMaxDifference = kShortLine - 1;
    const bool isShort = static_cast<u64>(u2 - u1 + kMaxDifference) <= 2 * kMaxDifference &&
                         static_cast<u64>(v2 - v1 + kMaxDifference) <= 2 * kMaxDifference;
    if (!isShort || !Packable(v)) {
        DrawLineInside(v, u1, v1, u2, v2, ink);
        return;
    }
    // Nothing to clip, and every product fits in 64 bits.
    const LineWalk w = MakeLineWalk(u1, v1, u2, v2, pitch);
    if (w.a == 0) {  // a line of no length draws nothing
        return;
    }
    const Step ends{static_cast<std::ptrdiff_t>(w.start), 2 * w.b - w.a};  // f(a) = f(0)
    const Step end{static_cast<std::ptrdiff_t>(v2 * pitch + u2), ends.f};
    WalkBothEnds(pixels, PackEnds(w, ends, end), static_cast<u64>(w.a) + 1, ink);
}

// The blending forms, out of line, so that the plain path stays as small as a store needs.
QUORVEL_NOINLINE void BlendRect(const CCanvas& target, int x1, int y1, int x2, int y2, CColor c,
                                bool fill) {
    if (target.over && fill) {  // its rows, each pixel once
        const i64 left = std::max<i64>(x1, target.originX);
        const i64 right = std::min<i64>(x2, i64{target.originX} + target.width);
        const i64 top = std::max<i64>(y1, target.originY);
        const i64 bottom = std::min<i64>(y2, i64{target.originY} + target.height);
        for (i64 y = top; left < right && y < bottom; ++y) {
            OverSpan(target.pixels + (y - target.originY) * target.pitch + (left - target.originX),
                     right - left, c);
        }
        return;
    }
    if (target.over) {
        const COverBox box{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
        ShapeOver(target, box, c,
                  [&](const CCanvas& mask, CColor mark) { DrawRect(mask, x1, y1, x2, y2, mark); });
        return;
    }
    if (fill) {
        FillRectOn(target, x1, y1, x2, y2, CBlendInk{c});
    } else {
        DrawRectOn(target, x1, y1, x2, y2, CBlendInk{c});
    }
}

QUORVEL_NOINLINE void BlendLine(const CCanvas& target, int x1, int y1, int x2, int y2, CColor c) {
    if (target.over) {
        const COverBox box{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
        ShapeOver(target, box, c,
                  [&](const CCanvas& mask, CColor mark) { DrawLine(mask, x1, y1, x2, y2, mark); });
        return;
    }
    DrawLineOn(target, x1, y1, x2, y2, CBlendInk{c});
}

}  // namespace

void FillRect(const CCanvas& target, int x1, int y1, int x2, int y2, CColor c) {
    const CWrite write = WriteOf(target, c);
    if (write == CWrite::kStore) {
        FillRectOn(target, x1, y1, x2, y2, CPlainInk{c});
    } else if (write == CWrite::kBlend) {
        BlendRect(target, x1, y1, x2, y2, c, true);
    }
}

void DrawRect(const CCanvas& target, int x1, int y1, int x2, int y2, CColor c) {
    const CWrite write = WriteOf(target, c);
    if (write == CWrite::kStore) {
        DrawRectOn(target, x1, y1, x2, y2, CPlainInk{c});
    } else if (write == CWrite::kBlend) {
        BlendRect(target, x1, y1, x2, y2, c, false);
    }
}

void DrawLine(const CCanvas& target, int x1, int y1, int x2, int y2, CColor c) {
    const CWrite write = WriteOf(target, c);
    if (write == CWrite::kStore) {
        DrawLineOn(target, x1, y1, x2, y2, CPlainInk{c});
    } else if (write == CWrite::kBlend) {
        BlendLine(target, x1, y1, x2, y2, c);
    }
}

// The forms without a canvas: the same paths on the screen's canvas, built here so that its
// fields stay in registers and its origin and mode are known, which a canvas passed through
// memory would not allow; a plain canvas always stores.
void FillRect(int x1, int y1, int x2, int y2, CColor c) {
    FillRectOn(screen.Canvas(), x1, y1, x2, y2, CPlainInk{c});
}

void DrawRect(int x1, int y1, int x2, int y2, CColor c) {
    DrawRectOn(screen.Canvas(), x1, y1, x2, y2, CPlainInk{c});
}

void DrawLine(int x1, int y1, int x2, int y2, CColor c) {
    DrawLineOn(screen.Canvas(), x1, y1, x2, y2, CPlainInk{c});
}
