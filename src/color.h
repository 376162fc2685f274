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

// Sets count pixels starting at dst to c, at the speed of the C library's memset of the same
// bytes or faster: each fill takes the stores this processor writes that many bytes fastest with
// (see the fill paths below).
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

// Fill paths: how FillColors stores ------------------------------------------------------------
//
// On x86-64 each fill is dispatched at run time by its size and the processor: vector stores
// (AVX2 where the processor and the operating system have it, SSE2 otherwise) for fills of up to
// three quarters of a core's level-2 cache, and above that the string store (rep stos) where the
// processor has fast strings, which writes whole lines without reading them first; without fast
// strings, vector stores up to the size of the last-level cache and non-temporal stores beyond
// it. Other builds take one path for every size: the C library's wide fill where wchar_t is a
// pixel wide, 16-byte blocks in plain C++ otherwise and with QUORVEL_PORTABLE. Every path sets
// exactly the same pixels; only the speed differs.
enum class CFillPath { kAuto, kBlocks, kLibrary, kVector16, kVector32, kString, kStream };

// The path FillColors takes for a fill of count pixels, as things stand (never kAuto).
CFillPath FillPathFor(std::size_t count);

// A short name of the path, e.g. "AVX2 stores".
const char* FillPathName(CFillPath path);

// One line on the dispatch: the processor, the paths and the sizes they take over at.
const char* DescribeFills();

// For tests and benchmarks: from now on every fill, whatever its size, takes `path`, or with
// kAuto the dispatch again. Returns false, changing nothing, where this build or this processor
// lacks the path.
bool ForceFillPath(CFillPath path);

// For benchmarks: the dispatch as for a processor without fast strings (true) or as for this one
// (false), and no path forced. Returns false, changing nothing, where fills are not dispatched.
bool PlanFillsWithoutFastStrings(bool without);
