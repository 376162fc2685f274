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
    // The channels in the order r, g, b, a; alpha is stored, never applied. Without alpha the
    // colour is opaque (a = 255).
    constexpr CColor(Uint8 red, Uint8 green, Uint8 blue, Uint8 alpha = 255)
        : argb(Uint32{alpha} << 24 | Uint32{red} << 16 | Uint32{green} << 8 | Uint32{blue}) {}
    // A packed 0xAARRGGBB value, stored unchanged.
    constexpr explicit CColor(Uint32 packed) : argb(packed) {}

    // Named colours, opaque but for kTransparent; constants usable in constexpr code (defined
    // below the class).
    static const CColor kBlack;        // 0xFF000000
    static const CColor kWhite;        // 0xFFFFFFFF
    static const CColor kRed;          // 0xFFFF0000
    static const CColor kGreen;        // 0xFF00FF00
    static const CColor kBlue;         // 0xFF0000FF
    static const CColor kYellow;       // 0xFFFFFF00
    static const CColor kCyan;         // 0xFF00FFFF
    static const CColor kMagenta;      // 0xFFFF00FF
    static const CColor kGray;         // 0xFF808080
    static const CColor kDarkGray;     // 0xFF404040
    static const CColor kLightGray;    // 0xFFC0C0C0
    static const CColor kOrange;       // 0xFFFF8000
    static const CColor kPurple;       // 0xFF800080
    static const CColor kBrown;        // 0xFF804000
    static const CColor kPink;         // 0xFFFF80C0
    static const CColor kTransparent;  // 0x00000000, transparent black

    friend constexpr bool operator==(CColor x, CColor y) { return x.argb == y.argb; }
    friend constexpr bool operator!=(CColor x, CColor y) { return x.argb != y.argb; }

    // Data: the same four bytes, as channels or as one packed value -----------------------------
    // The nameless struct is an extension MSVC, GCC and Clang all have; it is kept, without a
    // warning under -Wpedantic.
#if defined(_MSC_VER)
#pragma warning(push)
#pragma warning(disable : 4201)
#elif defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wgnu-anonymous-struct"
#pragma clang diagnostic ignored "-Wnested-anon-types"
#endif
    union {
#if defined(__GNUC__)
        __extension__
#endif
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
#elif defined(__clang__)
#pragma clang diagnostic pop
#endif
};

inline constexpr CColor CColor::kBlack = CColor(0xFF000000u);
inline constexpr CColor CColor::kWhite = CColor(0xFFFFFFFFu);
inline constexpr CColor CColor::kRed = CColor(0xFFFF0000u);
inline constexpr CColor CColor::kGreen = CColor(0xFF00FF00u);
inline constexpr CColor CColor::kBlue = CColor(0xFF0000FFu);
inline constexpr CColor CColor::kYellow = CColor(0xFFFFFF00u);
inline constexpr CColor CColor::kCyan = CColor(0xFF00FFFFu);
inline constexpr CColor CColor::kMagenta = CColor(0xFFFF00FFu);
inline constexpr CColor CColor::kGray = CColor(0xFF808080u);
inline constexpr CColor CColor::kDarkGray = CColor(0xFF404040u);
inline constexpr CColor CColor::kLightGray = CColor(0xFFC0C0C0u);
inline constexpr CColor CColor::kOrange = CColor(0xFFFF8000u);
inline constexpr CColor CColor::kPurple = CColor(0xFF800080u);
inline constexpr CColor CColor::kBrown = CColor(0xFF804000u);
inline constexpr CColor CColor::kPink = CColor(0xFFFF80C0u);
inline constexpr CColor CColor::kTransparent = CColor(0x00000000u);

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
