// The blending kernels the drawing units share: BlendColor on packed pixels, a span blended
// with one colour, a run of source pixels blended over a run of destination pixels, and the two
// inks (plain and blending) that the drawing code is written once for. Internal to the framework.
#pragma once

#include <cstddef>  // Required for: std::ptrdiff_t
#include <cstdint>  // Required for: std::uint32_t

#include "canvas.h"
#include "color.h"
#include "fill.h"  // Required for: FillSpan(), the plain ink's spans

// SSE2 wherever the compiler targets it (every x86-64 compiler does); QUORVEL_PORTABLE keeps to
// the plain paths.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(QUORVEL_PORTABLE)
#include <emmintrin.h>  // Required for: the blends four pixels at a time
#define QUORVEL_BLEND_SSE2 1
#endif

// The 32-byte lanes for code compiled for AVX2 (text's row blends), which runs only where the
// processor has it.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(QUORVEL_PORTABLE)
#include <immintrin.h>  // Required for: the 32-byte lanes
#define QUORVEL_BLEND_AVX2 1
#endif

// Exact x / 255 for 0 <= x <= 65152 (255 * 255 + 127), in each 16-bit half of `pair`.
inline std::uint32_t DivideBy255Pairs(std::uint32_t pair) {
    return (pair + 0x00010001u + ((pair >> 8) & 0x00FF00FFu)) >> 8 & 0x00FF00FFu;
}

// BlendColor on packed pixels: red and blue in one word, green and alpha in another, each
// channel in a 16-bit half, where products of two bytes cannot carry into the other half.
inline std::uint32_t BlendPacked(std::uint32_t s, std::uint32_t d) {
    const std::uint32_t a = s >> 24;
    const std::uint32_t keep = 255 - a;
    const std::uint32_t sourceRB = s & 0x00FF00FFu;
    const std::uint32_t sourceGA = (s >> 8 & 0xFFu) | 0x00FF0000u;  // the alpha's source is 255
    const std::uint32_t rb = sourceRB * a + (d & 0x00FF00FFu) * keep + 0x007F007Fu;
    const std::uint32_t ga = sourceGA * a + (d >> 8 & 0x00FF00FFu) * keep + 0x007F007Fu;
    return DivideBy255Pairs(rb) | DivideBy255Pairs(ga) << 8;
}

// OverColor on packed pixels: a destination that is opaque takes BlendPacked, one that is clear
// the source itself (the same results, fewer steps).
inline std::uint32_t OverPacked(std::uint32_t s, std::uint32_t d) {
    const std::uint32_t a = s >> 24;
    const std::uint32_t da = d >> 24;
    if (a == 255 || da == 0) {
        return a == 0 ? d : s;
    }
    if (a == 0) {
        return d;
    }
    if (da == 255) {
        return BlendPacked(s, d);
    }
    const std::uint32_t w = da * (255 - a);
    const std::uint32_t total = 255 * a + w;
    const std::uint32_t sa = a * 255;
    auto channel = [&](int shift) {
        const std::uint32_t sc = s >> shift & 0xFFu, dc = d >> shift & 0xFFu;
        return (2 * (sc * sa + dc * w) + total) / (2 * total) << shift;
    };
    const std::uint32_t alpha = a + (w + 127) / 255;
    return alpha << 24 | channel(16) | channel(8) | channel(0);
}

#if defined(QUORVEL_BLEND_SSE2)
// Each 16-bit lane: (x + 127) / 255, exactly for 0 <= x <= 255 * 255, as (x + 128) * 257 / 2^16
// (true of every such x): one add and the high half of one product.
QUORVEL_INLINE __m128i DivideBy255Lanes(__m128i x) {
    return _mm_mulhi_epu16(_mm_add_epi16(x, _mm_set1_epi16(128)), _mm_set1_epi16(257));
}

#if defined(QUORVEL_BLEND_AVX2)
// The same for sixteen lanes: one division rule for every width.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i DivideBy255Lanes(__m256i x) {
    return _mm256_mulhi_epu16(_mm256_add_epi16(x, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}
#endif

// Two source pixels over two destination pixels in 16-bit lanes (a pixel's four channels each, as
// _mm_unpack*_epi8 with zero spreads them): each channel BlendColor's, in the same lanes.
QUORVEL_INLINE __m128i BlendLanes(__m128i s, __m128i d) {
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, _MM_SHUFFLE(3, 3, 3, 3)),
                                              _MM_SHUFFLE(3, 3, 3, 3));
    const __m128i source = _mm_or_si128(s, _mm_set1_epi64x(0x00FF000000000000));  // alpha's is 255
    const __m128i keep = _mm_sub_epi16(_mm_set1_epi16(255), alpha);
    return DivideBy255Lanes(
        _mm_add_epi16(_mm_mullo_epi16(source, alpha), _mm_mullo_epi16(d, keep)));
}

// Four source pixels s over the four at dst: stored as they are where all four are opaque, left
// as they were where all four are clear, blended otherwise (the same results, fewer steps).
// sLow and sHigh are s's first two and last two pixels in 16-bit lanes.
QUORVEL_INLINE void PutFourOver(CColor* dst, __m128i s, __m128i sLow, __m128i sHigh) {
    const __m128i alpha = _mm_srli_epi32(s, 24);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, _mm_set1_epi32(255))) == 0xFFFF) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), s);
    } else if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, _mm_setzero_si128())) != 0xFFFF) {
        __m128i* const to = reinterpret_cast<__m128i*>(dst);
        const __m128i zero = _mm_setzero_si128();
        const __m128i d = _mm_loadu_si128(to);
        _mm_storeu_si128(to, _mm_packus_epi16(BlendLanes(sLow, _mm_unpacklo_epi8(d, zero)),
                                              BlendLanes(sHigh, _mm_unpackhi_epi8(d, zero))));
    }
}

// The same, for four packed source pixels.
QUORVEL_INLINE void PutFourOver(CColor* dst, __m128i s) {
    const __m128i zero = _mm_setzero_si128();
    PutFourOver(dst, s, _mm_unpacklo_epi8(s, zero), _mm_unpackhi_epi8(s, zero));
}

// One colour over pixels in 16-bit lanes (two pixels to a register): its part of every lane,
// s * a (the alpha's source 255), and the weight 255 - a, worked out once.
class CBlendLanes {
public:
    explicit CBlendLanes(CColor c)
        : source(_mm_mullo_epi16(
              _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(c.argb | 0xFF000000u)),
                                _mm_setzero_si128()),
              _mm_set1_epi16(static_cast<short>(c.a)))),
          keep(_mm_set1_epi16(static_cast<short>(255 - c.a))) {}
    // BlendColor(c, d) of the two pixels whose channels are the lanes of d.
    __m128i Over(__m128i d) const {
        return DivideBy255Lanes(_mm_add_epi16(source, _mm_mullo_epi16(d, keep)));
    }
    // BlendColor(c, d) of four packed pixels.
    __m128i OverFour(__m128i d) const {
        const __m128i zero = _mm_setzero_si128();
        return _mm_packus_epi16(Over(_mm_unpacklo_epi8(d, zero)), Over(_mm_unpackhi_epi8(d, zero)));
    }

private:
    __m128i source, keep;
};
#endif

// One source pixel s over *dst: stored where opaque, nothing where clear, blended otherwise.
inline void PutOver(CColor* dst, std::uint32_t s) {
    const std::uint32_t a = s >> 24;
    if (a == 255) {
        dst->argb = s;
    } else if (a != 0) {
        dst->argb = BlendPacked(s, dst->argb);
    }
}

// Each of the count >= 0 pixels from dst on becomes OverColor(c, pixel).
void OverSpan(CColor* dst, std::ptrdiff_t count, CColor c);

// Each of the count >= 0 pixels from dst on becomes BlendColor(c, pixel). An alpha of 0 leaves
// them as they are; 255 stores c.
void BlendSpan(CColor* dst, std::ptrdiff_t count, CColor c);

// dst[i] becomes BlendColor(src[i], dst[i]) for 0 <= i < count. The two runs must not overlap
// unless dst == src.
void BlendRun(CColor* dst, const CColor* src, std::ptrdiff_t count);

// What the drawing code sets a pixel or a span with: the colour stored as it is, or blended over
// what is there. Each pixel handed to an ink must be handed to it once per operation.
struct CPlainInk {
    CColor c;
    void Pixel(CColor* p) const { *p = c; }
    void Span(CColor* p, std::ptrdiff_t count) const { FillSpan(p, count, c); }
};
struct CBlendInk {
    CColor c;
    void Pixel(CColor* p) const { p->argb = BlendPacked(c.argb, p->argb); }
    void Span(CColor* p, std::ptrdiff_t count) const { BlendSpan(p, count, c); }
};

// Store, blend or skip: how every drawing operation sets a colour's pixels on a canvas, decided
// here once per call. A plain canvas stores the colour as it is. A blending one stores an opaque
// colour as well, which blends to itself exactly; leaves every pixel as it was for a clear one,
// which blends to what is there; and blends the others.
enum class CWrite { kStore, kBlend, kSkip };

QUORVEL_INLINE CWrite WriteOf(const CCanvas& target, CColor c) {
    // The packed value, not the alpha byte, keeps the colour in one register.
    if (!target.blended || c.argb >= 0xFF000000u) {
        return CWrite::kStore;
    }
    return c.argb >= 0x01000000u ? CWrite::kBlend : CWrite::kSkip;
}

// The same decision for a drawing written once for both inks: `draw` is called with CPlainInk or
// CBlendInk, or not at all. (The hottest operations switch on WriteOf themselves, with their
// blending out of line, so that their plain path keeps its arguments in registers.)
template <typename Draw>
void WithInk(const CCanvas& target, CColor c, const Draw& draw) {
    switch (WriteOf(target, c)) {
        case CWrite::kStore:
            draw(CPlainInk{c});
            break;
        case CWrite::kBlend:
            draw(CBlendInk{c});
            break;
        case CWrite::kSkip:
            break;
    }
}
