#include "blend.h"

#include <cstdint>  // Required for: std::int64_t

namespace {

using i64 = std::int64_t;

// The pixels [from, count) of a run, one at a time.
void BlendRunTail(CColor* dst, const CColor* src, i64 from, i64 count) {
    for (i64 i = from; i < count; ++i) {
        PutOver(dst + i, src[i].argb);
    }
}

}  // namespace

#if defined(QUORVEL_BLEND_SSE2)
void BlendRun(CColor* dst, const CColor* src, std::ptrdiff_t count) {
    i64 i = 0;
    for (; i + 4 <= count; i += 4) {
        PutFourOver(dst + i, _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
    }
    BlendRunTail(dst, src, i, count);
}

void BlendSpan(CColor* dst, std::ptrdiff_t count, CColor c) {
    if (c.a == 0 || count <= 0) {
        return;
    }
    if (c.a == 255) {
        FillSpan(dst, count, c);
        return;
    }
    const CBlendLanes lanes(c);
    i64 i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i* const to = reinterpret_cast<__m128i*>(dst + i);
        _mm_storeu_si128(to, lanes.OverFour(_mm_loadu_si128(to)));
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
