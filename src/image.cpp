#include "image.h"

#include <algorithm>  // Required for: std::max(), std::min()
#include <cstddef>    // Required for: std::ptrdiff_t, std::size_t
#include <cstdint>    // Required for: std::int64_t
#include <cstring>    // Required for: memcpy(), memset()
#include <new>        // Required for: std::nothrow

// SSE2 wherever the compiler targets it (every x86-64 compiler does); QUORVEL_PORTABLE keeps to
// the plain path.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(QUORVEL_PORTABLE)
#include <emmintrin.h>  // Required for: the SSE2 blend
#define QUORVEL_IMAGE_SSE2 1
#endif

#include "screen.h"

namespace {

using i64 = std::int64_t;

// Exact x / 255 for 0 <= x <= 65152 (255 * 255 + 127), in each 16-bit half of `pair`.
std::uint32_t DivideBy255(std::uint32_t pair) {
    return (pair + 0x00010001u + ((pair >> 8) & 0x00FF00FFu)) >> 8 & 0x00FF00FFu;
}

// BlendColor on packed pixels: red and blue in one word, green and alpha in another, each
// channel in a 16-bit half, where products of two bytes cannot carry into the other half.
std::uint32_t Blend(std::uint32_t s, std::uint32_t d) {
    const std::uint32_t a = s >> 24;
    const std::uint32_t keep = 255 - a;
    const std::uint32_t sourceRB = s & 0x00FF00FFu;
    const std::uint32_t sourceGA = (s >> 8 & 0xFFu) | 0x00FF0000u;  // the alpha's source is 255
    const std::uint32_t rb = sourceRB * a + (d & 0x00FF00FFu) * keep + 0x007F007Fu;
    const std::uint32_t ga = sourceGA * a + (d >> 8 & 0x00FF00FFu) * keep + 0x007F007Fu;
    return DivideBy255(rb) | DivideBy255(ga) << 8;
}

// The pixels [from, count) of a run, one at a time.
void BlendTail(CColor* dst, const CColor* src, i64 from, i64 count) {
    for (i64 i = from; i < count; ++i) {
        const std::uint32_t s = src[i].argb;
        const std::uint32_t a = s >> 24;
        if (a == 255) {  // the common cases of sprites, each exactly what the formula gives
            dst[i].argb = s;
        } else if (a != 0) {
            dst[i].argb = Blend(s, dst[i].argb);
        }
    }
}

#if defined(QUORVEL_IMAGE_SSE2)
// Four pixels at a time, each channel in a 16-bit lane: the same formula and the same results.
void BlendRun(CColor* dst, const CColor* src, i64 count) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i opaque = _mm_set1_epi32(255);
    const __m128i alphaSource = _mm_set1_epi64x(0x00FF000000000000);  // 255 in each alpha lane
    const __m128i full = _mm_set1_epi16(255);
    const __m128i half = _mm_set1_epi16(127);
    const __m128i one = _mm_set1_epi16(1);
    const auto divide = [&](__m128i x) {  // exact x / 255 for x <= 65152
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
    };
    i64 i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i* const to = reinterpret_cast<__m128i*>(dst + i);
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i alpha = _mm_srli_epi32(s, 24);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, opaque)) == 0xFFFF) {
            _mm_storeu_si128(to, s);
            continue;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, zero)) == 0xFFFF) {
            continue;
        }
        const __m128i d = _mm_loadu_si128(to);
        const __m128i pairs = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 16));
        const __m128i aLow = _mm_unpacklo_epi32(pairs, pairs);  // a in all four lanes of a pixel
        const __m128i aHigh = _mm_unpackhi_epi32(pairs, pairs);
        const __m128i sLow = _mm_or_si128(_mm_unpacklo_epi8(s, zero), alphaSource);
        const __m128i sHigh = _mm_or_si128(_mm_unpackhi_epi8(s, zero), alphaSource);
        const __m128i low = _mm_add_epi16(
            _mm_add_epi16(_mm_mullo_epi16(sLow, aLow),
                          _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(full, aLow))),
            half);
        const __m128i high = _mm_add_epi16(
            _mm_add_epi16(_mm_mullo_epi16(sHigh, aHigh),
                          _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(full, aHigh))),
            half);
        _mm_storeu_si128(to, _mm_packus_epi16(divide(low), divide(high)));
    }
    BlendTail(dst, src, i, count);
}
#else
void BlendRun(CColor* dst, const CColor* src, i64 count) {
    BlendTail(dst, src, 0, count);
}
#endif

// The part of a blit that is both in the image and in the buffer: `rows` rows of `columns`
// pixels, from image pixel (srcLeft, srcTop) to buffer pixel (dstLeft, dstTop).
struct Visible {
    i64 srcLeft, srcTop, dstLeft, dstTop, columns, rows;
};

bool Clip(const CImage& image, int srcX, int srcY, int srcW, int srcH, int x, int y, Visible& v) {
    if (srcW <= 0 || srcH <= 0 || !image.HasPixels() || !screen.HasBuffer()) {
        return false;
    }
    // The rectangle cut to the image, in image coordinates, and to the buffer, whose pixel (0, 0)
    // shows image pixel (shiftX, shiftY).
    const i64 shiftX = i64{srcX} - x;
    const i64 shiftY = i64{srcY} - y;
    const i64 left = std::max<i64>({srcX, 0, shiftX});
    const i64 top = std::max<i64>({srcY, 0, shiftY});
    const i64 right = std::min<i64>({i64{srcX} + srcW, image.width, shiftX + screen.width});
    const i64 bottom = std::min<i64>({i64{srcY} + srcH, image.height, shiftY + screen.height});
    if (left >= right || top >= bottom) {
        return false;
    }
    v = {left, top, left - shiftX, top - shiftY, right - left, bottom - top};
    return true;
}

template <bool kBlend>
void BlitRows(const CImage& image, const Visible& v) {
    const CColor* src =
        image.pixels + static_cast<std::ptrdiff_t>(v.srcTop * image.width + v.srcLeft);
    CColor* dst = screen.pixels + static_cast<std::ptrdiff_t>(v.dstTop * screen.width + v.dstLeft);
    for (i64 row = 0;; ++row) {
        if (kBlend) {
            BlendRun(dst, src, v.columns);
        } else {
            std::memcpy(dst, src, static_cast<std::size_t>(v.columns) * sizeof(CColor));
        }
        if (row + 1 == v.rows) {
            break;  // before stepping, so that no pointer goes past either buffer
        }
        src += image.width;
        dst += screen.width;
    }
}

}  // namespace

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

CColor BlendColor(CColor src, CColor dst) {
    return CColor(Blend(src.argb, dst.argb));
}

void Blit(const CImage& image, int x, int y) {
    Blit(image, 0, 0, image.width, image.height, x, y);
}

void Blit(const CImage& image, int srcX, int srcY, int srcW, int srcH, int x, int y) {
    Visible v{};
    if (Clip(image, srcX, srcY, srcW, srcH, x, y, v)) {
        BlitRows<false>(image, v);
    }
}

void BlitBlended(const CImage& image, int x, int y) {
    BlitBlended(image, 0, 0, image.width, image.height, x, y);
}

void BlitBlended(const CImage& image, int srcX, int srcY, int srcW, int srcH, int x, int y) {
    Visible v{};
    if (Clip(image, srcX, srcY, srcW, srcH, x, y, v)) {
        BlitRows<true>(image, v);
    }
}
