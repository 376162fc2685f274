#include "blend.h"

#include <cstdint>  // Required for: std::int64_t

namespace {
using i64 = std::int64_t;
}  // namespace

void BlendRun(CColor* dst, const CColor* src, std::ptrdiff_t count) {
    i64 i = 0;
#if defined(QUORVEL_BLEND_SSE2)
    for (; i + 4 <= count; i += 4) {
        PutFourOver(dst + i, _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
    }
#endif
    // With count 10, the fours stop at i = 8 and this loop takes pixels 8 and 9; without SSE2 it
    // takes them all.
    for (; i < count; ++i) {
        PutOver(dst + i, src[i].argb);
    }
}

void BlendSpan(CColor* dst, std::ptrdiff_t count, CColor c) {
    if (c.a == 0 || count <= 0) {
        return;
    }
    if (c.a == 255) {
        FillSpan(dst, count, c);
        return;
    }
    i64 i = 0;
#if defined(QUORVEL_BLEND_SSE2)
    const CBlendLanes lanes(c);
    for (; i + 4 <= count; i += 4) {
        __m128i* const to = reinterpret_cast<__m128i*>(dst + i);
        _mm_storeu_si128(to, lanes.OverFour(_mm_loadu_si128(to)));
    }
#endif
    // Alpha is 1 to 254 here, so PutOver's tests aren't needed.
    for (; i < count; ++i) {
        dst[i].argb = BlendPacked(c.argb, dst[i].argb);
    }
}

void OverSpan(CColor* dst, std::ptrdiff_t count, CColor c) {
    if (c.a == 0 || count <= 0) {
        return;
    }
    if (c.a == 255) {
        FillSpan(dst, count, c);
        return;
    }
    i64 i = 0;
#if defined(QUORVEL_BLEND_SSE2)
    // Four opaque pixels at a time take BlendColor's lanes, whose result there is the same.
    const CBlendLanes lanes(c);
    const __m128i opaque = _mm_set1_epi32(255);
    for (; i + 4 <= count; i += 4) {
        __m128i* const to = reinterpret_cast<__m128i*>(dst + i);
        const __m128i d = _mm_loadu_si128(to);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(d, 24), opaque)) == 0xFFFF) {
            _mm_storeu_si128(to, lanes.OverFour(d));
        } else {
            for (int k = 0; k < 4; ++k) {
                dst[i + k].argb = OverPacked(c.argb, dst[i + k].argb);
            }
        }
    }
#endif
    for (; i < count; ++i) {
        dst[i].argb = OverPacked(c.argb, dst[i].argb);
    }
}
