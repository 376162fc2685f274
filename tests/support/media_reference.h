// Reference text and blits for testing DrawText and the blits: the text's pixels built cell by
// cell from the glyph table, the blend and tint formulas in plain integer arithmetic, and a blit's
// result, plain or transformed, pixel by pixel from its definition. Shared by the unit tests and
// the fuzzer.
#pragma once

#include <cstdint>
#include <vector>

#include "color.h"
#include "image.h"
#include "text.h"

namespace qvtest {

// Calls visit(left, top) for the top-left pixel of every inked block of `text` drawn at (x, y) in
// a font of cellWidth x cellHeight cells at scale k >= 1, in 64-bit coordinates: the byte at
// column i of line n has its cell at (x + i * cellWidth * k, y + n * cellHeight * k), and its
// glyph's pixel (c, r), inked where inked(code, c, r), is the k x k block from
// (cellX + c * k, cellY + r * k). A newline starts line n + 1 and is not drawn.
template <typename Inked, typename Visit>
void VisitTextBlocks(std::int64_t x, std::int64_t y, const char* text, int cellWidth,
                     int cellHeight, std::int64_t k, Inked inked, Visit visit) {
    if (text == nullptr) {
        return;
    }
    std::int64_t line = 0;
    std::int64_t column = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        const unsigned char code = static_cast<unsigned char>(*p);
        if (code == '\n') {
            ++line;
            column = 0;
            continue;
        }
        const std::int64_t cellX = x + column * cellWidth * k;
        const std::int64_t cellY = y + line * cellHeight * k;
        for (int r = 0; r < cellHeight; ++r) {
            for (int c = 0; c < cellWidth; ++c) {
                if (inked(code, c, r)) {
                    visit(cellX + c * k, cellY + r * k);
                }
            }
        }
        ++column;
    }
}

// Calls visit(px, py) for every inked pixel of `text` drawn at (x, y) in the built-in font, in
// 64-bit coordinates: the byte at column k of line n has its cell at (x + 8k, y + 8n), and a
// newline starts line n + 1.
template <typename Visit>
void VisitTextPixels(std::int64_t x, std::int64_t y, const char* text, Visit visit) {
    VisitTextBlocks(
        x, y, text, kGlyphWidth, kGlyphHeight, 1,
        [](unsigned char code, int c, int r) { return (GetGlyph(code)[r] >> c & 1) != 0; }, visit);
}

// One channel of the blend as the header states it.
inline int BlendChannel(int s, int d, int a) {
    return (s * a + d * (255 - a) + 127) / 255;
}

// The blend of src over dst, channel by channel; the alpha channel's source value is 255.
inline CColor ReferenceBlend(CColor src, CColor dst) {
    const int a = src.a;
    return CColor(static_cast<Uint8>(BlendChannel(src.r, dst.r, a)),
                  static_cast<Uint8>(BlendChannel(src.g, dst.g, a)),
                  static_cast<Uint8>(BlendChannel(src.b, dst.b, a)),
                  static_cast<Uint8>(BlendChannel(255, dst.a, a)));
}

// A blit by its definition: the w x h buffer `before` after image pixel (srcX + i, srcY + j) has
// gone to (x + i, y + j) for 0 <= i < srcW, 0 <= j < srcH, wherever both pixels exist.
inline std::vector<CColor> ReferenceBlit(const std::vector<CColor>& before, int w, int h,
                                         const CImage& image, std::int64_t srcX, std::int64_t srcY,
                                         std::int64_t srcW, std::int64_t srcH, std::int64_t x,
                                         std::int64_t y, bool blend) {
    std::vector<CColor> after = before;
    for (int py = 0; py < h; ++py) {
        for (int px = 0; px < w; ++px) {
            const std::int64_t i = px - x;
            const std::int64_t j = py - y;
            const std::int64_t sx = srcX + i;
            const std::int64_t sy = srcY + j;
            if (i < 0 || i >= srcW || j < 0 || j >= srcH || sx < 0 || sx >= image.GetWidth() ||
                sy < 0 || sy >= image.GetHeight() || image.GetPixels() == nullptr) {
                continue;
            }
            const CColor s = image.GetPixels()[sx + sy * image.GetWidth()];
            CColor& d = after[static_cast<size_t>(px + py * w)];
            d = blend ? ReferenceBlend(s, d) : s;
        }
    }
    return after;
}

// One channel of the tint as the header states it.
inline int TintChannel(int s, int t) {
    return (s * t + 127) / 255;
}

// Every channel of s, alpha included, tinted by the same channel of t.
inline CColor ReferenceTint(CColor s, CColor t) {
    return CColor(
        static_cast<Uint8>(TintChannel(s.r, t.r)), static_cast<Uint8>(TintChannel(s.g, t.g)),
        static_cast<Uint8>(TintChannel(s.b, t.b)), static_cast<Uint8>(TintChannel(s.a, t.a)));
}

// A transformed blit by its definition: the w x h buffer `before` after BlitTransformed(image,
// srcX, srcY, srcW, srcH, x, y, dstW, dstH, options) into it, blended when `blendCanvas` or
// options.blend. Destination pixel (x + i, y + j) takes turned pixel (u, v) = (floor((2i + 1) W /
// (2 dstW)), floor((2j + 1) H / (2 dstH))) of the W x H turned rectangle, which is flipped pixel
// (p, q) by the quarter turns, which is image pixel (srcX + a, srcY + b) by the flips.
inline std::vector<CColor> ReferenceTransformedBlit(
    const std::vector<CColor>& before, int w, int h, const CImage& image, std::int64_t srcX,
    std::int64_t srcY, std::int64_t srcW, std::int64_t srcH, std::int64_t x, std::int64_t y,
    std::int64_t dstW, std::int64_t dstH, const CBlitOptions& options, bool blendCanvas) {
    std::vector<CColor> after = before;
    if (srcW < 1 || srcH < 1 || dstW < 1 || dstH < 1 || image.GetPixels() == nullptr) {
        return after;
    }
    const int turns = (options.quarterTurns % 4 + 4) % 4;
    const std::int64_t turnedW = turns % 2 == 1 ? srcH : srcW;
    const std::int64_t turnedH = turns % 2 == 1 ? srcW : srcH;
    const bool blend = blendCanvas || options.blend;
    for (int py = 0; py < h; ++py) {
        for (int px = 0; px < w; ++px) {
            const std::int64_t i = px - x;
            const std::int64_t j = py - y;
            if (i < 0 || i >= dstW || j < 0 || j >= dstH) {
                continue;
            }
            const std::int64_t u = (2 * i + 1) * turnedW / (2 * dstW);
            const std::int64_t v = (2 * j + 1) * turnedH / (2 * dstH);
            std::int64_t p = u;
            std::int64_t q = v;
            if (turns == 1) {
                p = v;
                q = srcH - 1 - u;
            } else if (turns == 2) {
                p = srcW - 1 - u;
                q = srcH - 1 - v;
            } else if (turns == 3) {
                p = srcW - 1 - v;
                q = u;
            }
            const std::int64_t sx = srcX + (options.flipX ? srcW - 1 - p : p);
            const std::int64_t sy = srcY + (options.flipY ? srcH - 1 - q : q);
            if (sx < 0 || sx >= image.GetWidth() || sy < 0 || sy >= image.GetHeight()) {
                continue;
            }
            const CColor s =
                ReferenceTint(image.GetPixels()[sx + sy * image.GetWidth()], options.tint);
            CColor& d = after[static_cast<size_t>(px + py * w)];
            d = blend ? ReferenceBlend(s, d) : s;
        }
    }
    return after;
}

}  // namespace qvtest
