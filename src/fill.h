// The row fills every drawing unit stores with: FillColors for runs of any length at memset's
// speed, chosen at run time on x86-64 by the run's size and the processor; FillSpan for the short
// spans of shapes; the switches that tests and benchmarks force or describe the choice with; and
// the inlining hints and the block stores the drawing units' hot paths share. Internal to the
// framework.
#pragma once

#include <cstddef>  // Required for: std::size_t, std::ptrdiff_t
#include <cstdint>  // Required for: std::uint32_t
#include <cstring>  // Required for: std::memcpy(), the block stores

#include "color.h"

// Inlining hints: QUORVEL_NOINLINE keeps a rarely taken path out of line, so that its caller's
// common path stays small; QUORVEL_INLINE makes a hot helper part of every caller.
#if defined(_MSC_VER)
#define QUORVEL_NOINLINE __declspec(noinline)
#define QUORVEL_INLINE __forceinline
#elif defined(__GNUC__)
#define QUORVEL_NOINLINE __attribute__((noinline))
#define QUORVEL_INLINE inline __attribute__((always_inline))
#else
#define QUORVEL_NOINLINE
#define QUORVEL_INLINE inline
#endif

// Four pixels, or two, of one colour, stored at once with StorePixels: optimising compilers make
// a copy of one of these a single 16-byte (8-byte) store, without a loop or a library call, which
// a plain loop over pixels does not get from every compiler at every optimisation level.
struct CFourPixels {
    std::uint32_t words[4];
    explicit CFourPixels(CColor c) : words{c.argb, c.argb, c.argb, c.argb} {}
};
struct CTwoPixels {
    std::uint32_t words[2];
    explicit CTwoPixels(CColor c) : words{c.argb, c.argb} {}
};

template <typename Pixels>
QUORVEL_INLINE void StorePixels(CColor* p, const Pixels& pixels) {
    std::memcpy(static_cast<void*>(p), &pixels, sizeof pixels);
}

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
    if (count >= 4) {
        const CFourPixels four(c);
        StorePixels(dst, four);
        StorePixels(dst + count - 4, four);
        if (count > 8) {
            StorePixels(dst + 4, four);
            StorePixels(dst + count - 8, four);
        }
    } else if (count >= 2) {
        const CTwoPixels two(c);
        StorePixels(dst, two);
        StorePixels(dst + count - 2, two);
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

// For tests: the path the latest fill sent through the dispatch took, kAuto before any. Every
// fill goes through it while a path is forced, and otherwise those from the size at which the
// vector stores hand over on x86-64 (every fill elsewhere); the shorter ones, the common case,
// leave no record, so that they cost nothing more.
CFillPath FillPathTaken();

// For benchmarks: the dispatch as for a processor without fast strings (true) or as for this one
// (false), and no path forced. Returns false, changing nothing, where fills are not dispatched.
bool PlanFillsWithoutFastStrings(bool without);
