#include "blend.h"

#include <cstdint>  // Required for: std::int64_t

// SSE2 wherever the compiler targets it (every x86-64 compiler does); QUORVEL_PORTABLE keeps to
// the plain path.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(QUORVEL_PORTABLE)
#include <emmintrin.h>  // Required for: the SSE2 blends
#define QUORVEL_BLEND_SSE2 1
#endif

namespace {

using i64 = std::int64_t;

// The pixels [from, count) of a run, one at a time.
void BlendRunTail(CColor* dst, const CColor* src, i64 from, i64 count) {
    for (i64 i = from; i < count; ++i) {
        const std::uint32_t s = src[i].argb;
        const std::uint32_t a = s >> 24;
        if (a == 255) {  // the common cases of sprites, each exactly what the formula gives
            dst[i].argb = s;
        } else if (a != 0) {
            dst[i].argb = BlendPacked(s, dst[i].argb);
        }
    }
}

#if defined(QUORVEL_BLEND_SSE2)
// Each channel in a 16-bit lane: exact x / 255 for x <= 65152.
__m128i DivideBy255(__m128i x) {
    const __m128i one = _mm_set1_epi16(1);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
}

// Two pixels of d, widened to 16-bit lanes, blended with the widened source term s * a + 127
// and the weight 255 - a of each lane.
__m128i BlendLanes(__m128i sourceTerm, __m128i d, __m128i keep) {
    return DivideBy255(_mm_add_epi16(sourceTerm, _mm_mullo_epi16(d, keep)));
}
#endif

}  // namespace

#if defined(QUORVEL_BLEND_SSE2)
void BlendRun(CColor* dst, const CColor* src, std::ptrdiff_t count) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i opaque = _mm_set1_epi32(255);
    const __m128i alphaSource = _mm_set1_epi64x(0x00FF000000000000);  // 255 in each alpha lane
    const __m128i full = _mm_set1_epi16(255);
    const __m128i half = _mm_set1_epi16(127);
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
        const __m128i low = BlendLanes(_mm_add_epi16(_mm_mullo_epi16(sLow, aLow), half),
                                       _mm_unpacklo_epi8(d, zero), _mm_sub_epi16(full, aLow));
        const __m128i high = BlendLanes(_mm_add_epi16(_mm_mullo_epi16(sHigh, aHigh), half),
                                        _mm_unpackhi_epi8(d, zero), _mm_sub_epi16(full, aHigh));
        _mm_storeu_si128(to, _mm_packus_epi16(low, high));
    }
    BlendRunTail(dst, src, i, count);
}

void BlendSpan(CColor* dst, std::ptrdiff_t count, CColor c) {
    const std::uint32_t a = c.a;
    if (a == 0 || count <= 0) {
        return;
    }
    if (a == 255) {
        FillSpan(dst, count, c);
        return;
    }
    // The source's part of every lane, s * a + 127 (alpha's source 255), and the weight 255 - a,
    // the same for every pixel.
    const __m128i zero = _mm_setzero_si128();
    const __m128i sourceLanes =
        _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(c.argb | 0xFF000000u)), zero);
    const __m128i sourceTerm = _mm_add_epi16(
        _mm_mullo_epi16(sourceLanes, _mm_set1_epi16(static_cast<short>(a))), _mm_set1_epi16(127));
    const __m128i keep = _mm_set1_epi16(static_cast<short>(255 - a));
    i64 i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i* const to = reinterpret_cast<__m128i*>(dst + i);
        const __m128i d = _mm_loadu_si128(to);
        const __m128i low = BlendLanes(sourceTerm, _mm_unpacklo_epi8(d, zero), keep);
        const __m128i high = BlendLanes(sourceTerm, _mm_unpackhi_epi8(d, zero), keep);
        _mm_storeu_si128(to, _mm_packus_epi16(low, high));
    }
    for (; i < count; ++i) {
        dst[i].argb = BlendPacked(c.argb, dst[i].argb);
    }
}
#else
void BlendRun(CColor* dst, const CColor* src, std::ptrdiff_t count) {
    BlendRunTail(dst, src, 0, count);
}

void BlendSpan(CColor* dst, std::ptrdiff_t count, CColor c) {
    if (c.a == 0) {
        return;
    }
    if (c.a == 255) {
        if (count > 0) {
            FillSpan(dst, count, c);
        }
        return;
    }
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        dst[i].argb = BlendPacked(c.argb, dst[i].argb);
    }
}
#endif
