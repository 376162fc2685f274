#include "image.h"

#include <algorithm>   // Required for: std::max(), std::min()
#include <cmath>       // Required for: std::ceil(), std::hypot(), a rotation's reach
#include <cstddef>     // Required for: std::ptrdiff_t, std::size_t
#include <cstdint>     // Required for: std::int64_t, std::uintptr_t
#include <cstring>     // Required for: memcpy(), memmove(), memset()
#include <functional>  // Required for: std::less, to order pointers into one image
#include <memory>      // Required for: std::unique_ptr, the copy an overlapping blit reads
#include <new>         // Required for: std::nothrow

#include "blend.h"   // Required for: BlendRun(), PutFourOver(), DivideBy255Lanes(), the SSE2 switch
#include "fill.h"    // Required for: the inlining hints, the block stores
#include "over.h"    // Required for: PixelsOver(), the blits on a canvas in over mode
#include "rotate.h"  // Required for: BlitRotated(), RotationOf(), the rotated and smooth blits
#include "screen.h"  // Required for: the global forms' canvas, screen.Canvas()

namespace {

using i64 = std::int64_t;

// The pixels a transformed blit takes at a time: gathered, tinted, then stored or blended into
// every row that shows them.
constexpr i64 kChunk = 256;

CColor* Offset(CColor* p, i64 index) {
    return p + static_cast<std::ptrdiff_t>(index);
}
const CColor* Offset(const CColor* p, i64 index) {
    return p + static_cast<std::ptrdiff_t>(index);
}

// Whether a block of aRows rows of aColumns pixels from `a`, rows aPitch apart, and one of bRows
// rows of bColumns pixels from `b` can share a pixel: their spans of memory meet.
bool SpansMeet(const CColor* a, i64 aPitch, i64 aColumns, i64 aRows, const CColor* b, i64 bPitch,
               i64 bColumns, i64 bRows) {
    const auto begin = [](const CColor* p) { return reinterpret_cast<std::uintptr_t>(p); };
    const std::uintptr_t aEnd = begin(Offset(a, (aRows - 1) * aPitch + aColumns));
    const std::uintptr_t bEnd = begin(Offset(b, (bRows - 1) * bPitch + bColumns));
    return begin(a) < bEnd && begin(b) < aEnd;
}

// Stores or blends `count` >= 1 pixels of src over dst; the two runs do not overlap.
template <bool kBlend>
void PutRun(CColor* dst, const CColor* src, i64 count) {
    if (kBlend) {
        BlendRun(dst, src, count);
    } else {
        std::memcpy(dst, src, static_cast<std::size_t>(count) * sizeof(CColor));
    }
}

// `rows` >= 1 rows of `columns` >= 1 pixels, from src (rows srcPitch apart) to dst (dstPitch).
template <bool kBlend>
void PutRows(CColor* dst, i64 dstPitch, const CColor* src, i64 srcPitch, i64 columns, i64 rows) {
    for (i64 row = 0;; ++row) {
        PutRun<kBlend>(dst, src, columns);
        if (row + 1 == rows) {
            break;  // before stepping, so that no pointer goes past either buffer
        }
        src += srcPitch;
        dst += dstPitch;
    }
}

// A copy of `rows` rows of `columns` pixels from src, `pitch` apart, packed row after row; null
// when the memory cannot be had.
std::unique_ptr<CColor[]> Snapshot(const CColor* src, i64 pitch, i64 columns, i64 rows) {
    std::unique_ptr<CColor[]> copy(new (
        std::nothrow) CColor[static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows)]);
    if (copy) {
        for (i64 row = 0; row < rows; ++row) {
            std::memcpy(copy.get() + row * columns, Offset(src, row * pitch),
                        static_cast<std::size_t>(columns) * sizeof(CColor));
        }
    }
    return copy;
}

// Tint ------------------------------------------------------------------------------------------

// Each channel of s times the tint's: (s * t + 127) / 255, two channels to a word.
std::uint32_t TintPixel(std::uint32_t s, std::uint32_t t) {
    const std::uint32_t rb = (s & 0xFFu) * (t & 0xFFu) | ((s >> 16 & 0xFFu) * (t >> 16 & 0xFFu))
                                                             << 16;
    const std::uint32_t ga = (s >> 8 & 0xFFu) * (t >> 8 & 0xFFu) | ((s >> 24) * (t >> 24)) << 16;
    return DivideBy255Pairs(rb + 0x007F007Fu) | DivideBy255Pairs(ga + 0x007F007Fu) << 8;
}

#if defined(QUORVEL_BLEND_SSE2)
// Two pixels in 16-bit lanes tinted, each channel by the tint's in `lanes` (its channels, 16 bits
// each), in the same lanes.
QUORVEL_INLINE __m128i TintLanes(__m128i s, __m128i lanes) {
    return DivideBy255Lanes(_mm_mullo_epi16(s, lanes));
}
#endif

// dst[i] becomes src[i] tinted (kBlend false; src may be dst), or BlendColor(src[i] tinted,
// dst[i]) (kBlend true; the runs do not overlap), for 0 <= i < count. The blend is BlendRun's
// (blend.h), on the tinted pixels as they come, from their 16-bit lanes without packing and
// spreading them again.
template <bool kBlend>
void PutTintedRun(CColor* dst, const CColor* src, i64 count, CColor tint) {
    i64 i = 0;
#if defined(QUORVEL_BLEND_SSE2)
    const __m128i zero = _mm_setzero_si128();
    const __m128i lanes = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(tint.argb)), zero);
    for (; i + 4 <= count; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i low = TintLanes(_mm_unpacklo_epi8(s, zero), lanes);
        const __m128i high = TintLanes(_mm_unpackhi_epi8(s, zero), lanes);
        const __m128i tinted = _mm_packus_epi16(low, high);
        if (kBlend) {
            PutFourOver(dst + i, tinted, low, high);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), tinted);
        }
    }
#endif
    for (; i < count; ++i) {
        const std::uint32_t tinted = TintPixel(src[i].argb, tint.argb);
        if (kBlend) {
            PutOver(dst + i, tinted);
        } else {
            dst[i].argb = tinted;
        }
    }
}

// Plain blits -----------------------------------------------------------------------------------

// The part of a blit that is both in the image and in the canvas's visible part: `rows` rows of
// `columns` pixels, from image pixel (srcLeft, srcTop) to the canvas's memory at
// (dstLeft, dstTop), that is pixels[dstTop * pitch + dstLeft].
struct Visible {
    i64 srcLeft, srcTop, dstLeft, dstTop, columns, rows;
};

bool Clip(const CCanvas& target, const CImage& image, int srcX, int srcY, int srcW, int srcH, int x,
          int y, Visible& v) {
    if (srcW <= 0 || srcH <= 0 || !image.HasPixels() || target.IsEmpty()) {
        return false;
    }
    // The rectangle cut to the image, in image coordinates, and to the visible part, whose first
    // pixel shows image pixel (shiftX, shiftY).
    const i64 shiftX = i64{srcX} - x + target.originX;
    const i64 shiftY = i64{srcY} - y + target.originY;
    const i64 left = std::max<i64>({srcX, 0, shiftX});
    const i64 top = std::max<i64>({srcY, 0, shiftY});
    const i64 right = std::min<i64>({i64{srcX} + srcW, image.GetWidth(), shiftX + target.width});
    const i64 bottom = std::min<i64>({i64{srcY} + srcH, image.GetHeight(), shiftY + target.height});
    if (left >= right || top >= bottom) {
        return false;
    }
    v = {left, top, left - shiftX, top - shiftY, right - left, bottom - top};
    return true;
}

// A blit whose source and destination share memory with rows `pitch` apart in both: rows are
// taken in the order that reads each before it is overwritten, and so are the pieces of a row.
template <bool kBlend>
void PutRowsInPlace(CColor* dst, const CColor* src, i64 pitch, i64 columns, i64 rows) {
    const bool backwards = std::less<const CColor*>()(src, dst);
    CColor piece[kChunk];  // outside the row loop, as CColor's constructor sets each element
    for (i64 k = 0; k < rows; ++k) {
        const i64 row = backwards ? rows - 1 - k : k;
        CColor* const to = Offset(dst, row * pitch);
        const CColor* const from = Offset(src, row * pitch);
        if (!kBlend) {
            std::memmove(to, from, static_cast<std::size_t>(columns) * sizeof(CColor));
            continue;
        }
        for (i64 done = 0; done < columns; done += kChunk) {
            const i64 n = std::min(kChunk, columns - done);
            const i64 at = backwards ? columns - done - n : done;
            std::memcpy(piece, from + at, static_cast<std::size_t>(n) * sizeof(CColor));
            BlendRun(to + at, piece, n);
        }
    }
}

template <bool kBlend>
void BlitSharing(CColor* dst, i64 dstPitch, const CColor* src, i64 srcPitch, i64 columns,
                 i64 rows) {
    if (dstPitch == srcPitch) {
        PutRowsInPlace<kBlend>(dst, src, srcPitch, columns, rows);
        return;
    }
    const std::unique_ptr<CColor[]> copy = Snapshot(src, srcPitch, columns, rows);
    if (copy) {
        PutRows<kBlend>(dst, dstPitch, copy.get(), columns, columns, rows);
    }
}

// A blit that may reach anywhere in `box` of a canvas in over mode, drawn by `blit` into masks:
// in one band when the image's pixels are the canvas's own memory, which the blit reads.
template <typename Blit>
void BlitOverBox(const CCanvas& target, const CImage& image, const COverBox& box,
                 const Blit& blit) {
    if (!image.HasPixels()) {
        return;
    }
    const std::less<const CColor*> before;
    const CColor* const first = image.GetPixels();
    const CColor* const end =
        first + std::size_t(image.GetWidth()) * std::size_t(image.GetHeight());
    const bool own = !before(target.pixels, first) && before(target.pixels, end);
    PixelsOver(target, box, own, blit);
}

// The same for a blit into the w x h rectangle at (x, y).
template <typename Blit>
void BlitOver(const CCanvas& target, const CImage& image, int x, int y, int w, int h,
              const Blit& blit) {
    if (w < 1 || h < 1) {
        return;
    }
    BlitOverBox(target, image, COverBox{x, y, std::int64_t{x} + w - 1, std::int64_t{y} + h - 1},
                blit);
}

// Every untransformed blit, the global forms included.
QUORVEL_NOINLINE void BlitImage(const CCanvas& target, const CImage& image, int srcX, int srcY,
                                int srcW, int srcH, int x, int y, bool blend) {
    if (target.over) {
        BlitOver(target, image, x, y, srcW, srcH, [&](const CCanvas& mask) {
            BlitImage(mask, image, srcX, srcY, srcW, srcH, x, y, false);
        });
        return;
    }
    Visible v{};
    if (!Clip(target, image, srcX, srcY, srcW, srcH, x, y, v)) {
        return;
    }
    const CColor* const src = Offset(image.GetPixels(), v.srcTop * image.GetWidth() + v.srcLeft);
    CColor* const dst = Offset(target.pixels, v.dstTop * target.pitch + v.dstLeft);
    if (SpansMeet(src, image.GetWidth(), v.columns, v.rows, dst, target.pitch, v.columns, v.rows)) {
        if (blend) {
            BlitSharing<true>(dst, target.pitch, src, image.GetWidth(), v.columns, v.rows);
        } else {
            BlitSharing<false>(dst, target.pitch, src, image.GetWidth(), v.columns, v.rows);
        }
    } else if (blend) {
        PutRows<true>(dst, target.pitch, src, image.GetWidth(), v.columns, v.rows);
    } else {
        PutRows<false>(dst, target.pitch, src, image.GetWidth(), v.columns, v.rows);
    }
}

// Transformed blits -----------------------------------------------------------------------------

// One axis of a transformed blit, seen from the destination: index i of the destination
// rectangle (0 <= i < n) takes the turned rectangle's coordinate t(i) = floor((2i + 1) * len /
// (2n)), which is image coordinate base + dir * t(i) on the image axis this one runs along.
struct Axis {
    i64 first, end;       // the indices drawn: visible, and taking a pixel of the image
    i64 t, remainder;     // t(first), and (2 * first + 1) * len modulo den
    i64 q, r, den;        // t(i + 1) = t(i) + q, plus 1 when the remainder reaches den = 2n
    i64 base, dir;        // the image coordinate of t
    i64 lowest, highest;  // the image coordinates the indices drawn take
};

// The smallest i >= 0 with t(i) >= t, for 0 <= t <= len: (2i + 1) * len >= 2n * t.
i64 FirstAtLeast(i64 t, i64 len, i64 n) {
    const i64 need = 2 * n * t - len;  // below 2^63: n and t are below 2^31
    return need <= 0 ? 0 : (need + 2 * len - 1) / (2 * len);
}

// The axis of n >= 1 destination pixels from `start`, visible in [clipLow, clipHigh), over len >=
// 1 turned pixels, on an image axis of `size` pixels. False when it draws nothing.
bool MakeAxis(i64 len, i64 n, i64 start, i64 clipLow, i64 clipHigh, i64 base, i64 dir, i64 size,
              Axis& a) {
    // The turned coordinates whose image pixel exists.
    const i64 tLow = std::max<i64>(0, dir > 0 ? -base : base - size + 1);
    const i64 tHigh = std::min<i64>(len, dir > 0 ? size - base : base + 1);
    if (tLow >= tHigh) {
        return false;
    }
    a.first = std::max({i64{0}, clipLow - start, FirstAtLeast(tLow, len, n)});
    a.end = std::min({n, clipHigh - start, FirstAtLeast(tHigh, len, n)});
    if (a.first >= a.end) {
        return false;
    }
    a.den = 2 * n;
    const i64 numerator = (2 * a.first + 1) * len;  // below 2^63: first < n < 2^31, len < 2^31
    a.t = numerator / a.den;
    a.remainder = numerator % a.den;
    a.q = 2 * len / a.den;
    a.r = 2 * len % a.den;
    a.base = base;
    a.dir = dir;
    const i64 last = base + dir * ((2 * (a.end - 1) + 1) * len / a.den);
    a.lowest = std::min(base + dir * a.t, last);
    a.highest = std::max(base + dir * a.t, last);
    return true;
}

// Where the source pixels come from: `pixels` holds the image's pixels from (left, top) on, rows
// `pitch` apart.
struct Source {
    const CColor* pixels;
    i64 pitch, left, top;
};

// The offset in the source of the pixel an axis takes at its first index, and of one step of t,
// for an axis along the image's x (`alongX`) or y.
struct SourceStep {
    i64 start, step;
};
SourceStep SourceStepOf(const Axis& a, bool alongX, const Source& s) {
    const i64 unit = alongX ? 1 : s.pitch;
    const i64 origin = alongX ? s.left : s.top;
    return {(a.base + a.dir * a.t - origin) * unit, a.dir * unit};
}

// The transformed blit of the visible part, from dst on (the pixel of ax.first, ay.first): in
// pieces of at most kChunk columns, whose offsets in the source are found once; each turned row
// a piece takes is gathered (and tinted) once for all the destination rows that show it.
template <bool kBlend>
void DrawTransformed(CColor* dst, i64 dstPitch, const Source& s, const Axis& ax, SourceStep wx,
                     const Axis& ay, SourceStep wy, CColor tint) {
    const i64 columns = ax.end - ax.first;
    const i64 rowsInAll = ay.end - ay.first;
    const bool tinted = tint.argb != 0xFFFFFFFFu;
    const bool straight = ax.q == 1 && ax.r == 0 && wx.step == 1;  // the row as it is stored
    const i64 skip = ax.q * wx.step;
    i64 offsetX = wx.start;
    i64 remainderX = ax.remainder;
    // Scaled up along x, a piece is made of runs of one source pixel each: run r starts at
    // runStart[r] and takes the pixel at runColumn[r]; they are written four at a time.
    const bool spread = !straight && ax.q == 0;
    i64 column[kChunk];
    i64 runStart[kChunk + 1];
    i64 runColumn[kChunk];
    i64 runs = 0;
    CColor piece[kChunk + 3];  // room for the last four written past the piece's end
    for (i64 done = 0; done < columns; done += kChunk) {
        const i64 n = std::min(kChunk, columns - done);
        const i64 first = offsetX;
        if (straight) {
            offsetX += n;
        } else {
            for (i64 k = 0; k < n; ++k) {
                column[k] = offsetX;
                offsetX += skip;
                remainderX += ax.r;
                const bool carry = remainderX >= ax.den;
                remainderX -= carry ? ax.den : 0;
                offsetX += carry ? wx.step : 0;
            }
            runs = 0;
            for (i64 k = 0; spread && k < n; ++k) {
                if (k == 0 || column[k] != column[k - 1]) {
                    runStart[runs] = k;
                    runColumn[runs] = column[k];
                    ++runs;
                }
            }
            runStart[runs] = n;
        }
        i64 ty = ay.t;
        i64 remainderY = ay.remainder;
        i64 offsetY = wy.start;
        for (i64 j = 0; j < rowsInAll;) {
            // The run of destination rows that take the same turned row.
            const i64 runT = ty;
            const i64 row = offsetY;
            i64 rows = 0;
            do {
                ++rows;
                ty += ay.q;
                remainderY += ay.r;
                if (remainderY >= ay.den) {
                    remainderY -= ay.den;
                    ++ty;
                }
            } while (j + rows < rowsInAll && ty == runT);
            offsetY += (ty - runT) * wy.step;
            const CColor* from = piece;
            if (straight) {
                from = Offset(s.pixels, row + first);
            } else if (spread) {
                for (i64 r = 0; r < runs; ++r) {
                    const CFourPixels four(s.pixels[row + runColumn[r]]);
                    for (i64 k = runStart[r]; k < runStart[r + 1]; k += 4) {
                        StorePixels(piece + k, four);
                    }
                }
            } else if (ax.r == 0) {  // evenly spaced: reversed, down a column, or thinned
                const CColor* const start = Offset(s.pixels, row + first);
                i64 k = 0;
                for (; k + 4 <= n; k += 4) {  // four independent loads a step
                    const i64 at = k * skip;
                    piece[k] = start[at];
                    piece[k + 1] = start[at + skip];
                    piece[k + 2] = start[at + 2 * skip];
                    piece[k + 3] = start[at + 3 * skip];
                }
                for (; k < n; ++k) {
                    piece[k] = start[k * skip];
                }
            } else {
                for (i64 k = 0; k < n; ++k) {
                    piece[k] = s.pixels[row + column[k]];
                }
            }
            if (tinted && rows == 1) {
                PutTintedRun<kBlend>(Offset(dst, j * dstPitch + done), from, n, tint);
            } else {
                if (tinted) {
                    PutTintedRun<false>(piece, from, n, tint);
                    from = piece;
                }
                for (i64 k = 0; k < rows; ++k) {
                    PutRun<kBlend>(Offset(dst, (j + k) * dstPitch + done), from, n);
                }
            }
            j += rows;
        }
    }
}

void BlitImageTransformed(const CCanvas& target, const CImage& image, int srcX, int srcY, int srcW,
                          int srcH, int x, int y, int w, int h, const CBlitOptions& options) {
    if (srcW < 1 || srcH < 1 || w < 1 || h < 1 || !image.HasPixels() || target.IsEmpty()) {
        return;
    }
    if (target.over) {
        CBlitOptions plain = options;
        plain.blend = false;
        const auto blit = [&](const CCanvas& mask) {
            BlitImageTransformed(mask, image, srcX, srcY, srcW, srcH, x, y, w, h, plain);
        };
        std::int64_t cosine = 65536, sine = 0;
        if (RotationOf(options.degrees, cosine, sine) && (cosine != 65536 || sine != 0)) {
            // A rotation reaches past the rectangle's corners: up to half its diagonal, and a
            // pixel of rounding, from its centre.
            const std::int64_t reach =
                static_cast<std::int64_t>(std::ceil(std::hypot(double(w), double(h)) / 2)) + 2;
            const std::int64_t cx = std::int64_t{x} + w / 2, cy = std::int64_t{y} + h / 2;
            BlitOverBox(target, image, COverBox{cx - reach, cy - reach, cx + reach, cy + reach},
                        blit);
        } else {
            BlitOver(target, image, x, y, w, h, blit);
        }
        return;
    }
    std::int64_t cosine = 65536, sine = 0;
    if (options.smooth || !RotationOf(options.degrees, cosine, sine) || cosine != 65536 ||
        sine != 0) {
        BlitRotated(target, image, srcX, srcY, srcW, srcH, x, y, w, h, options);
        return;
    }
    const bool blend = options.blend || target.blended;
    const int turns = (options.quarterTurns % 4 + 4) % 4;
    if (turns == 0 && !options.flipX && !options.flipY && options.tint.argb == 0xFFFFFFFFu &&
        w == srcW && h == srcH) {
        BlitImage(target, image, srcX, srcY, srcW, srcH, x, y, blend);
        return;
    }
    // Image x is srcX + a and image y srcY + b (see the header); a runs along the destination's
    // x after an even number of turns, along its y after an odd one, and b the other way.
    const bool odd = turns % 2 == 1;
    const bool reverseA = (turns >= 2) != options.flipX;
    const bool reverseB = (turns == 1 || turns == 2) != options.flipY;
    const i64 baseA = reverseA ? i64{srcX} + srcW - 1 : srcX;
    const i64 baseB = reverseB ? i64{srcY} + srcH - 1 : srcY;
    const i64 dirA = reverseA ? -1 : 1;
    const i64 dirB = reverseB ? -1 : 1;
    Axis ax{};
    Axis ay{};
    const i64 clipLeft = target.originX;
    const i64 clipTop = target.originY;
    if (!MakeAxis(odd ? srcH : srcW, w, x, clipLeft, clipLeft + target.width, odd ? baseB : baseA,
                  odd ? dirB : dirA, odd ? image.GetHeight() : image.GetWidth(), ax) ||
        !MakeAxis(odd ? srcW : srcH, h, y, clipTop, clipTop + target.height, odd ? baseA : baseB,
                  odd ? dirA : dirB, odd ? image.GetWidth() : image.GetHeight(), ay)) {
        return;
    }
    const Axis& alongX = odd ? ay : ax;  // the axis that walks the image's x
    const Axis& alongY = odd ? ax : ay;
    const i64 columns = ax.end - ax.first;
    const i64 rows = ay.end - ay.first;
    CColor* const dst =
        Offset(target.pixels, (y + ay.first - clipTop) * target.pitch + (x + ax.first - clipLeft));
    // The part of the image read: its box, in the image or in a copy when it shares memory with
    // what is written.
    const i64 boxWidth = alongX.highest - alongX.lowest + 1;
    const i64 boxHeight = alongY.highest - alongY.lowest + 1;
    const CColor* const box =
        Offset(image.GetPixels(), alongY.lowest * image.GetWidth() + alongX.lowest);
    Source s{box, image.GetWidth(), alongX.lowest, alongY.lowest};
    std::unique_ptr<CColor[]> copy;
    if (SpansMeet(box, image.GetWidth(), boxWidth, boxHeight, dst, target.pitch, columns, rows)) {
        copy = Snapshot(box, image.GetWidth(), boxWidth, boxHeight);
        if (!copy) {
            return;
        }
        s.pixels = copy.get();
        s.pitch = boxWidth;
    }
    const SourceStep wx = SourceStepOf(ax, !odd, s);
    const SourceStep wy = SourceStepOf(ay, odd, s);
    if (blend) {
        DrawTransformed<true>(dst, target.pitch, s, ax, wx, ay, wy, options.tint);
    } else {
        DrawTransformed<false>(dst, target.pitch, s, ax, wx, ay, wy, options.tint);
    }
}

}  // namespace

// Images ----------------------------------------------------------------------------------------

CImage::CImage(CImage&& other) noexcept
    : width(other.width), height(other.height), pixels(other.pixels) {
    other.width = 0;
    other.height = 0;
    other.pixels = nullptr;
}

CImage& CImage::operator=(CImage&& other) noexcept {
    if (&other != this) {
        Destroy();
        width = other.width;
        height = other.height;
        pixels = other.pixels;
        other.width = 0;
        other.height = 0;
        other.pixels = nullptr;
    }
    return *this;
}

bool CImage::Create(int w, int h) {
    if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide ||
        static_cast<long long>(w) * h > kMaxPixels) {
        return false;
    }
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    CColor* fresh = new (std::nothrow) CColor[count];
    if (fresh == nullptr) {
        return false;
    }
    std::memset(static_cast<void*>(fresh), 0, count * sizeof(CColor));
    Destroy();
    width = w;
    height = h;
    pixels = fresh;
    return true;
}

bool CImage::CopyFrom(const CImage& source) {
    if (&source == this) {
        return true;
    }
    if (!source.HasPixels()) {
        Destroy();
        return true;
    }
    const std::size_t count =
        static_cast<std::size_t>(source.width) * static_cast<std::size_t>(source.height);
    CColor* fresh = new (std::nothrow) CColor[count];
    if (fresh == nullptr) {
        return false;
    }
    std::memcpy(static_cast<void*>(fresh), source.pixels, count * sizeof(CColor));
    Destroy();
    width = source.width;
    height = source.height;
    pixels = fresh;
    return true;
}

void CImage::Clear(CColor c) {
    if (HasPixels()) {
        FillColors(pixels, static_cast<std::size_t>(width) * static_cast<std::size_t>(height), c);
    }
}

void CImage::Destroy() {
    delete[] pixels;
    pixels = nullptr;
    width = 0;
    height = 0;
}

// Blits -----------------------------------------------------------------------------------------

void Blit(const CCanvas& target, const CImage& image, int x, int y) {
    BlitImage(target, image, 0, 0, image.GetWidth(), image.GetHeight(), x, y, target.blended);
}

void Blit(const CImage& image, int x, int y) {
    Blit(screen.Canvas(), image, x, y);
}

void Blit(const CCanvas& target, const CImage& image, int srcX, int srcY, int srcW, int srcH, int x,
          int y) {
    BlitImage(target, image, srcX, srcY, srcW, srcH, x, y, target.blended);
}

void Blit(const CImage& image, int srcX, int srcY, int srcW, int srcH, int x, int y) {
    Blit(screen.Canvas(), image, srcX, srcY, srcW, srcH, x, y);
}

void BlitBlended(const CCanvas& target, const CImage& image, int x, int y) {
    BlitImage(target, image, 0, 0, image.GetWidth(), image.GetHeight(), x, y, true);
}

void BlitBlended(const CImage& image, int x, int y) {
    BlitBlended(screen.Canvas(), image, x, y);
}

void BlitBlended(const CCanvas& target, const CImage& image, int srcX, int srcY, int srcW, int srcH,
                 int x, int y) {
    BlitImage(target, image, srcX, srcY, srcW, srcH, x, y, true);
}

void BlitBlended(const CImage& image, int srcX, int srcY, int srcW, int srcH, int x, int y) {
    BlitBlended(screen.Canvas(), image, srcX, srcY, srcW, srcH, x, y);
}

// Transformed blits -----------------------------------------------------------------------------

void BlitTransformed(const CCanvas& target, const CImage& image, int srcX, int srcY, int srcW,
                     int srcH, int x, int y, int w, int h, const CBlitOptions& options) {
    BlitImageTransformed(target, image, srcX, srcY, srcW, srcH, x, y, w, h, options);
}

void BlitTransformed(const CImage& image, int srcX, int srcY, int srcW, int srcH, int x, int y,
                     int w, int h, const CBlitOptions& options) {
    BlitImageTransformed(screen.Canvas(), image, srcX, srcY, srcW, srcH, x, y, w, h, options);
}

void BlitTransformed(const CCanvas& target, const CImage& image, int x, int y, int w, int h,
                     const CBlitOptions& options) {
    BlitImageTransformed(target, image, 0, 0, image.GetWidth(), image.GetHeight(), x, y, w, h,
                         options);
}

void BlitTransformed(const CImage& image, int x, int y, int w, int h, const CBlitOptions& options) {
    BlitImageTransformed(screen.Canvas(), image, 0, 0, image.GetWidth(), image.GetHeight(), x, y, w,
                         h, options);
}

void BlitTransformed(const CCanvas& target, const CImage& image, int x, int y,
                     const CBlitOptions& options) {
    const bool odd = options.quarterTurns % 2 != 0;
    BlitImageTransformed(target, image, 0, 0, image.GetWidth(), image.GetHeight(), x, y,
                         odd ? image.GetHeight() : image.GetWidth(),
                         odd ? image.GetWidth() : image.GetHeight(), options);
}

void BlitTransformed(const CImage& image, int x, int y, const CBlitOptions& options) {
    BlitTransformed(screen.Canvas(), image, x, y, options);
}

void BlitScaled(const CCanvas& target, const CImage& image, int x, int y, int w, int h) {
    BlitImageTransformed(target, image, 0, 0, image.GetWidth(), image.GetHeight(), x, y, w, h,
                         CBlitOptions());
}

void BlitScaled(const CImage& image, int x, int y, int w, int h) {
    BlitScaled(screen.Canvas(), image, x, y, w, h);
}

void BlitScaled(const CCanvas& target, const CImage& image, int srcX, int srcY, int srcW, int srcH,
                int x, int y, int w, int h) {
    BlitImageTransformed(target, image, srcX, srcY, srcW, srcH, x, y, w, h, CBlitOptions());
}

void BlitScaled(const CImage& image, int srcX, int srcY, int srcW, int srcH, int x, int y, int w,
                int h) {
    BlitScaled(screen.Canvas(), image, srcX, srcY, srcW, srcH, x, y, w, h);
}

void BlitTinted(const CCanvas& target, const CImage& image, int x, int y, CColor tint) {
    BlitImageTransformed(target, image, 0, 0, image.GetWidth(), image.GetHeight(), x, y,
                         image.GetWidth(), image.GetHeight(),
                         CBlitOptions().Tinted(tint).Blended());
}

void BlitTinted(const CImage& image, int x, int y, CColor tint) {
    BlitTinted(screen.Canvas(), image, x, y, tint);
}
