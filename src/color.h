// CColor: one pixel in four bytes, stored blue, green, red, alpha, and readable as the packed
// 0xAARRGGBB value `argb`. That is the memory layout of SDL_PIXELFORMAT_ARGB8888 on a
// little-endian host, so an array of CColor is handed to SDL as pixel data unchanged.
#pragma once

#include <SDL.h>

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

// Blending ---------------------------------------------------------------------------------------

// Source over destination with the source's alpha a = src.a, in exact integer arithmetic. Each
// colour channel becomes
//
//     (s * a + d * (255 - a) + 127) / 255        (integer division, truncating)
//
// where s and d are the source's and the destination's value of that channel: the exact result
// rounded to the nearest integer (no tie can occur). The destination's alpha becomes the same
// formula with s = 255, that is a + (d * (255 - a) + 127) / 255: opaque stays opaque, and a
// destination of alpha 0 takes the source's alpha. So a = 0 leaves the destination as it was, and
// a = 255 gives the source itself. The colour channels are weighted by the source's alpha alone,
// as if the destination were opaque; the destination's alpha does not weight them.
CColor BlendColor(CColor src, CColor dst);

// Source over destination where the destination has an alpha of its own: Porter-Duff source-over
// on straight (not premultiplied) colours, in exact integer arithmetic. With a = src.a, the
// destination's weight w = dst.a * (255 - a) and the result's weight W = 255 * a + w (both in
// 1/255 of an alpha step), each colour channel becomes
//
//     (2 * (s * a * 255 + d * w) + W) / (2 * W)        (integer division, truncating)
//
// that is the exact weighted mean rounded to the nearest integer, half-way cases up, and the alpha
// becomes a + (dst.a * (255 - a) + 127) / 255, as in BlendColor. Where W is 0 (both alphas 0) the
// result is the destination. So a = 255 gives the source, a = 0 the destination, a destination of
// alpha 0 takes the source as it is, and wherever the destination is opaque the result is exactly
// BlendColor(src, dst).
CColor OverColor(CColor src, CColor dst);
