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
    for (; i < count; ++i) {
        dst[i].argb = BlendPacked(c.argb, dst[i].argb);
    }
}

void OverSpan(CColor* dst, std::ptrdiff_t count, CColor c) {
    if (c.a == 0) {
        return;
    }
    // Runs of opaque pixels take BlendSpan, whose result there is the same.
    for (i64 i = 0; i < count;) {
        i64 end = i;
        while (end < count && dst[end].a == 255) {
            ++end;
        }
        if (end > i) {
            BlendSpan(dst + i, end - i, c);
            i = end;
            continue;
        }
        dst[i].argb = OverPacked(c.argb, dst[i].argb);
        ++i;
    }
}
