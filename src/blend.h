// The blending kernels the drawing units share: BlendColor on packed pixels, a span blended
// with one colour, a run of source pixels blended over a run of destination pixels, and the two
// inks (plain and blending) that the drawing code is written once for. Internal to the framework.
#pragma once

#include <cstddef>  // Required for: std::ptrdiff_t
#include <cstdint>  // Required for: std::uint32_t

#include "color.h"
#include "fill.h"  // Required for: FillSpan(), the plain ink's spans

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
