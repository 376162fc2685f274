// CColor: one pixel in four bytes, stored blue, green, red, alpha, and readable as the packed
// 0xAARRGGBB value `argb`. That is the memory layout of SDL_PIXELFORMAT_ARGB8888 on a
// little-endian host, so an array of CColor is handed to SDL as pixel data unchanged.
#pragma once

#include <SDL.h>

#include <cstddef>      // Required for: std::size_t, std::ptrdiff_t
#include <cstring>      // Required for: std::memcpy(), short spans in a few wide stores
#include <type_traits>  // Required for: std::is_trivially_copyable_v

static_assert(SDL_BYTEORDER == SDL_LIL_ENDIAN,
              "CColor's byte order matches SDL_PIXELFORMAT_ARGB8888 only on little-endian hosts");

class CColor {
public:
    // Construction -----------------------------------------------------------------------------

    // Opaque black: r = g = b = 0, a = 255 (argb 0xFF000000).
    constexpr CColor() : argb(0xFF000000u) {}
    // The channels in the order r, g, b, a; alpha is stored, never applied.
    constexpr CColor(Uint8 red, Uint8 green, Uint8 blue, Uint8 alpha)
        : argb(Uint32{alpha} << 24 | Uint32{red} << 16 | Uint32{green} << 8 | Uint32{blue}) {}
    // A packed 0xAARRGGBB value, stored unchanged.
    constexpr explicit CColor(Uint32 packed) : argb(packed) {}

    friend bool operator==(CColor x, CColor y) { return x.argb == y.argb; }
    friend bool operator!=(CColor x, CColor y) { return x.argb != y.argb; }

    // Data: the same four bytes, as channels or as one packed value -----------------------------
#if defined(_MSC_VER)
#pragma warning(push)
#pragma warning(disable : 4201)  // the nameless struct: an extension MSVC, GCC and Clang all have
#endif
    union {
        struct {
            Uint8 b;  // byte 0
            Uint8 g;  // byte 1
            Uint8 r;  // byte 2
            Uint8 a;  // byte 3, 255 = opaque
        };
        Uint32 argb;  // a << 24 | r << 16 | g << 8 | b
    };
#if defined(_MSC_VER)
#pragma warning(pop)
#endif
};

static_assert(sizeof(CColor) == 4, "CColor must be exactly one 32-bit pixel");
static_assert(std::is_trivially_copyable_v<CColor>, "CColor must copy as plain bytes");

// Sets count pixels starting at dst to c, at the speed of the C library's tuned fill.
void FillColors(CColor* dst, std::size_t count, CColor c);

// Sets count >= 1 pixels starting at dst to c, for spans of any length and mostly short ones
// (the rows of circles and triangles). Up to 16 pixels take at most four stores of four pixels
// each, overlapping where count is not a multiple of four, so that the branches depend on its
// size class and not on its exact length; longer spans go to FillColors, whose call overhead
// they repay.
inline void FillSpan(CColor* dst, std::ptrdiff_t count, CColor c) {
    if (count > 16) {
        FillColors(dst, static_cast<std::size_t>(count), c);
        return;
    }
    const CColor four[4] = {c, c, c, c};
    if (count >= 4) {
        std::memcpy(dst, four, sizeof four);
        std::memcpy(dst + count - 4, four, sizeof four);
        if (count > 8) {
            std::memcpy(dst + 4, four, sizeof four);
            std::memcpy(dst + count - 8, four, sizeof four);
        }
    } else if (count >= 2) {
        std::memcpy(dst, four, 2 * sizeof(CColor));
        std::memcpy(dst + count - 2, four, 2 * sizeof(CColor));
    } else {
        dst[0] = c;
    }
}
