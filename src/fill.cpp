#include "fill.h"

#include <atomic>   // Required for: std::atomic, the path a fill took
#include <cstdint>  // Required for: std::uintptr_t, std::uint64_t
#include <cstdio>   // Required for: std::snprintf(), the description of the fills
#include <cstring>  // Required for: std::memcpy()
#include <cwchar>   // Required for: wmemset(), WCHAR_MAX

#include "kernels.h"  // Required for: kernels::Processor(), what the processor has

// Which stores this build has. On x86-64 every fill is dispatched at run time, by its size and
// the processor: vector stores (SSE2, which every x86-64 processor has, or AVX2), the string
// store (rep stos) and non-temporal stores. Elsewhere the C library's wide fill, where wchar_t is
// a pixel wide, and 16-byte blocks otherwise; QUORVEL_PORTABLE keeps to the blocks.
#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(_MSC_VER)) && \
    !defined(QUORVEL_PORTABLE)
#define QUORVEL_X86_FILLS 1
#include <immintrin.h>  // Required for: the SSE2 and AVX2 stores
#if defined(_MSC_VER)
#include <intrin.h>  // Required for: __stosq()
#endif
#elif WCHAR_MAX > 0xFFFF && !defined(QUORVEL_PORTABLE)
#define QUORVEL_LIBRARY_FILL 1
static_assert(sizeof(wchar_t) == sizeof(CColor), "a wchar_t wider than 16 bits is a pixel wide");
#endif

// Functions that use AVX2, compiled for it whatever the build's own target, and called only
// where the processor has it. (MSVC compiles AVX2 intrinsics anywhere.)
#if defined(QUORVEL_X86_FILLS) && defined(__GNUC__)
#define QUORVEL_AVX2 __attribute__((target("avx2")))
#else
#define QUORVEL_AVX2
#endif

namespace {

using u64 = std::uint64_t;

// The path that ran last, for FillPathTaken: each path's entry records itself, relaxed, as fills
// run on any thread and only a test that has just filled asks.
std::atomic<CFillPath> taken{CFillPath::kAuto};

void Ran(CFillPath path) {
    taken.store(path, std::memory_order_relaxed);
}

// The plain C++ fill: single pixels up to a 16-byte boundary, then 16-byte blocks.
void FillBlocks(CColor* dst, std::size_t count, CColor c) {
    Ran(CFillPath::kBlocks);
    // Single pixels up to a 16-byte boundary, so that no block straddles two cache lines.
    for (; count > 0 && reinterpret_cast<std::uintptr_t>(dst) % sizeof(CFourPixels) != 0; --count) {
        *dst++ = c;
    }
    const CFourPixels block(c);
    // Four blocks an iteration: one loop branch per 64 bytes.
    for (; count >= 16; count -= 16, dst += 16) {
        StorePixels(dst, block);
        StorePixels(dst + 4, block);
        StorePixels(dst + 8, block);
        StorePixels(dst + 12, block);
    }
    for (; count >= 4; count -= 4, dst += 4) {
        StorePixels(dst, block);
    }
    for (; count > 0; --count) {
        *dst++ = c;
    }
}

#if defined(QUORVEL_LIBRARY_FILL)
void FillLibrary(CColor* dst, std::size_t count, CColor c) {
    Ran(CFillPath::kLibrary);
    std::wmemset(reinterpret_cast<wchar_t*>(dst), static_cast<wchar_t>(c.argb), count);
}
#endif

#if defined(QUORVEL_X86_FILLS)
// Vector stores of 16 and of 32 bytes, and the fill written once for both widths ---------------

struct CSse2 {
    using Vector = __m128i;
    static constexpr std::size_t kPixels = 4;
    static Vector Splat(CColor c) { return _mm_set1_epi32(static_cast<int>(c.argb)); }
    static void Store(CColor* p, Vector v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static void StoreAligned(CColor* p, Vector v) {
        _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
    }
};

struct CAvx2 {
    using Vector = __m256i;
    static constexpr std::size_t kPixels = 8;
    QUORVEL_AVX2 static Vector Splat(CColor c) {
        return _mm256_set1_epi32(static_cast<int>(c.argb));
    }
    QUORVEL_AVX2 static void Store(CColor* p, Vector v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
    }
    QUORVEL_AVX2 static void StoreAligned(CColor* p, Vector v) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
    }
};

// Fewer pixels than a 16-byte vector holds: one pixel, or two 8-byte pairs that overlap for 3.
void FillFew(CColor* dst, std::size_t count, CColor c) {
    const CTwoPixels pair(c);
    if (count >= 2) {
        StorePixels(dst, pair);
        StorePixels(dst + count - 2, pair);
    } else if (count == 1) {
        *dst = c;
    }
}

// The offset of the first pixel from dst on whose address is a multiple of `bytes` (a power of
// two, at most 64); pixels are 4-byte aligned, so it is below bytes / 4.
std::size_t AlignedFrom(const CColor* dst, std::size_t bytes) {
    return (bytes - reinterpret_cast<std::uintptr_t>(dst) % bytes) % bytes / sizeof(CColor);
}

// Up to four vectors of pixels overlap to cover any count from one vector to four; longer runs
// store their first vector, then aligned groups of four vectors, then the four vectors that end
// the run, overlapping what came before. No pixel is stored outside the run, and no branch
// depends on the exact count below four vectors.
template <typename V>
QUORVEL_AVX2 void FillVectors(CColor* dst, std::size_t count, CColor c) {
    constexpr std::size_t w = V::kPixels;
    if (count < w) {
        if (w > CSse2::kPixels && count >= CSse2::kPixels) {
            const __m128i half = CSse2::Splat(c);
            CSse2::Store(dst, half);
            CSse2::Store(dst + count - CSse2::kPixels, half);
        } else {
            FillFew(dst, count, c);
        }
        return;
    }
    const typename V::Vector v = V::Splat(c);
    if (count <= 4 * w) {
        V::Store(dst, v);
        V::Store(dst + count - w, v);
        if (count > 2 * w) {
            V::Store(dst + w, v);
            V::Store(dst + count - 2 * w, v);
        }
        return;
    }
    V::Store(dst, v);
    std::size_t i = AlignedFrom(dst, sizeof v);
    for (; i < count - 4 * w; i += 4 * w) {  // each group ends before the run does
        V::StoreAligned(dst + i, v);
        V::StoreAligned(dst + i + w, v);
        V::StoreAligned(dst + i + 2 * w, v);
        V::StoreAligned(dst + i + 3 * w, v);
    }
    CColor* const last = dst + (count - 4 * w);
    V::Store(last, v);
    V::Store(last + w, v);
    V::Store(last + 2 * w, v);
    V::Store(last + 3 * w, v);
}

// The vector paths as the dispatch takes them when a fill reaches it (FillColors' common case
// calls FillVectors itself, and records nothing).
void FillSse2(CColor* dst, std::size_t count, CColor c) {
    Ran(CFillPath::kVector16);
    FillVectors<CSse2>(dst, count, c);
}

QUORVEL_AVX2 void FillAvx2(CColor* dst, std::size_t count, CColor c) {
    Ran(CFillPath::kVector32);
    FillVectors<CAvx2>(dst, count, c);
}

// Runs this long at least take the string and non-temporal stores; shorter ones, which reach
// them only when a test forces them, vector stores.
constexpr std::size_t kLongRun = 64;

// The first and last 64 bytes of a run of count >= kLongRun pixels by vector stores, and the n
// pixels between them, from the first 64-byte boundary on, by `middle(p, n)`, which may store up
// to 15 pixels past them: those lie within the last 64 bytes.
template <typename Middle>
void FillBetweenEnds(CColor* dst, std::size_t count, CColor c, Middle middle) {
    const __m128i v = CSse2::Splat(c);
    for (std::size_t k = 0; k < 16; k += 4) {
        CSse2::Store(dst + k, v);
        CSse2::Store(dst + count - 16 + k, v);
    }
    const std::size_t from = AlignedFrom(dst, 64);
    middle(dst + from, count - 16 - from);
}

// The processor's string store, rep stosq, two pixels a word: with fast strings it writes whole
// cache lines without reading them first, as memset does for large sizes.
void FillString(CColor* dst, std::size_t count, CColor c) {
    Ran(CFillPath::kString);
    if (count < kLongRun) {
        FillVectors<CSse2>(dst, count, c);
        return;
    }
    FillBetweenEnds(dst, count, c, [c](CColor* p, std::size_t n) {
        const u64 pair = u64{c.argb} << 32 | c.argb;
        std::size_t words = (n + 1) / 2;  // for n odd, one pixel of the last 64 bytes too
#if defined(_MSC_VER)
        __stosq(reinterpret_cast<unsigned long long*>(p), pair, words);
#else
        asm volatile("rep stosq" : "+D"(p), "+c"(words) : "a"(pair) : "memory");
#endif
    });
}

// Non-temporal stores, which write whole lines to memory past the caches: for fills far larger
// than the caches, on processors without fast strings.
void FillStream(CColor* dst, std::size_t count, CColor c) {
    Ran(CFillPath::kStream);
    if (count < kLongRun) {
        FillVectors<CSse2>(dst, count, c);
        return;
    }
    FillBetweenEnds(dst, count, c, [c](CColor* p, std::size_t n) {
        const __m128i v = CSse2::Splat(c);
        for (std::size_t i = 0; i < n; i += 16) {  // the last 64 bytes end within the run
            _mm_stream_si128(reinterpret_cast<__m128i*>(p + i), v);
            _mm_stream_si128(reinterpret_cast<__m128i*>(p + i + 4), v);
            _mm_stream_si128(reinterpret_cast<__m128i*>(p + i + 8), v);
            _mm_stream_si128(reinterpret_cast<__m128i*>(p + i + 12), v);
        }
        _mm_sfence();  // the streamed lines are in memory before any later store or load
    });
}

#endif

// The plan every fill follows
// ----------------------------------------------------------------------

// Zero, as it is before the program's own initialisation has run, sends every fill to the one
// path this build always has (SSE2 vector stores on x86-64, the build's fill elsewhere).
struct CPlan {
    CFillPath forced = CFillPath::kAuto;
    bool avx2 = false;
    bool fastStrings = false;
    std::size_t vectorBelow = 0;  // pixels: shorter fills take vector stores without further ado
    std::size_t stringFrom = 0;   // pixels, 0 for never
    std::size_t streamFrom = 0;   // pixels, 0 for never
    std::size_t level2 = 0, level3 = 0;
};

#if defined(QUORVEL_X86_FILLS)
// Caches not told about: sizes most processors of the last decade have at least.
constexpr std::size_t kAssumedLevel2 = 256 * 1024;
constexpr std::size_t kAssumedLevel3 = 4 * 1024 * 1024;

// Fills that fit in a core's level-2 cache are fastest by vector stores: the lines they write
// stay there, as a screen's do from one frame to the next. From three quarters of it on (where
// the two meet on the machines measured) they take the string store where it is fast, which
// writes lines without reading them first; without fast strings, fills larger than the
// last-level cache take non-temporal stores, which do the same, and vector stores below that.
CPlan MakePlan(bool fastStrings) {
    const kernels::CProcessor& processor = kernels::Processor();
    CPlan plan;
    plan.avx2 = processor.avx2;
    plan.fastStrings = fastStrings;
    plan.level2 = processor.level2 != 0 ? processor.level2 : kAssumedLevel2;
    plan.level3 = processor.level3 != 0 ? processor.level3 : kAssumedLevel3;
    if (fastStrings) {
        plan.stringFrom = plan.level2 / 4 * 3 / sizeof(CColor);
        plan.vectorBelow = plan.stringFrom;
    } else {
        plan.streamFrom = plan.level3 / sizeof(CColor);
        plan.vectorBelow = plan.streamFrom;
    }
    return plan;
}

CPlan MakePlan() {
    return MakePlan(kernels::Processor().fastStrings);
}

const char* ProcessorName() {
    const char* name = kernels::Processor().name;
    while (*name == ' ') {
        ++name;
    }
    return *name != '\0' ? name : "an x86-64 processor that does not tell its name";
}
#else
CPlan MakePlan() {
    return {};
}
#endif

CPlan plan = MakePlan();

// The path a fill of count pixels takes under the plan.
CFillPath PathFor(const CPlan& p, std::size_t count) {
    if (p.forced != CFillPath::kAuto) {
        return p.forced;
    }
#if defined(QUORVEL_X86_FILLS)
    if (p.stringFrom != 0 && count >= p.stringFrom) {
        return CFillPath::kString;
    }
    if (p.streamFrom != 0 && count >= p.streamFrom) {
        return CFillPath::kStream;
    }
    return p.avx2 ? CFillPath::kVector32 : CFillPath::kVector16;
#elif defined(QUORVEL_LIBRARY_FILL)
    static_cast<void>(count);
    return CFillPath::kLibrary;
#else
    static_cast<void>(count);
    return CFillPath::kBlocks;
#endif
}

void FillBy(CFillPath path, CColor* dst, std::size_t count, CColor c) {
    switch (path) {
#if defined(QUORVEL_X86_FILLS)
        case CFillPath::kVector16:
            FillSse2(dst, count, c);
            return;
        case CFillPath::kVector32:
            FillAvx2(dst, count, c);
            return;
        case CFillPath::kString:
            FillString(dst, count, c);
            return;
        case CFillPath::kStream:
            FillStream(dst, count, c);
            return;
#endif
#if defined(QUORVEL_LIBRARY_FILL)
        case CFillPath::kLibrary:
            FillLibrary(dst, count, c);
            return;
#endif
        default:
            FillBlocks(dst, count, c);
            return;
    }
}

// Whether this build, on this processor, has the path.
bool Has(CFillPath path) {
    switch (path) {
        case CFillPath::kAuto:
        case CFillPath::kBlocks:
            return true;
#if defined(QUORVEL_X86_FILLS)
        case CFillPath::kVector16:
        case CFillPath::kString:
        case CFillPath::kStream:
            return true;
        case CFillPath::kVector32:
            return kernels::Processor().avx2;
#endif
#if defined(QUORVEL_LIBRARY_FILL)
        case CFillPath::kLibrary:
            return true;
#endif
        default:
            return false;
    }
}

}  // namespace

void FillColors(CColor* dst, std::size_t count, CColor c) {
#if defined(QUORVEL_X86_FILLS)
    if (count < plan.vectorBelow) {  // the common case, decided by one comparison and one flag
        if (plan.avx2) {
            FillVectors<CAvx2>(dst, count, c);
        } else {
            FillVectors<CSse2>(dst, count, c);
        }
        return;
    }
#endif
    FillBy(PathFor(plan, count), dst, count, c);
}

CFillPath FillPathFor(std::size_t count) {
    return PathFor(plan, count);
}

CFillPath FillPathTaken() {
    return taken.load(std::memory_order_relaxed);
}

const char* FillPathName(CFillPath path) {
    switch (path) {
        case CFillPath::kAuto:
            return "by size";
        case CFillPath::kBlocks:
            return "16-byte blocks";
        case CFillPath::kLibrary:
            return "wmemset";
        case CFillPath::kVector16:
            return "SSE2 stores";
        case CFillPath::kVector32:
            return "AVX2 stores";
        case CFillPath::kString:
            return "rep stosq";
        case CFillPath::kStream:
            return "non-temporal stores";
    }
    return "?";
}

const char* DescribeFills() {
    static char text[256];
    const CPlan& p = plan;
    if (p.forced != CFillPath::kAuto) {
        std::snprintf(text, sizeof text, "%s for every size (forced)", FillPathName(p.forced));
        return text;
    }
#if defined(QUORVEL_X86_FILLS)
    const char* vector = FillPathName(p.avx2 ? CFillPath::kVector32 : CFillPath::kVector16);
    const std::size_t from = p.fastStrings ? p.stringFrom : p.streamFrom;
    std::snprintf(text, sizeof text,
                  "%s below %zu KiB, %s from there (%s; %s fast strings, level 2 %zu KiB, "
                  "last level %zu KiB)",
                  vector, from * sizeof(CColor) / 1024,
                  FillPathName(p.fastStrings ? CFillPath::kString : CFillPath::kStream),
                  ProcessorName(), p.fastStrings ? "with" : "without", p.level2 / 1024,
                  p.level3 / 1024);
#else
    std::snprintf(text, sizeof text, "%s for every size", FillPathName(PathFor(p, 0)));
#endif
    return text;
}

bool ForceFillPath(CFillPath path) {
    if (!Has(path)) {
        return false;
    }
    plan = MakePlan();
    plan.forced = path;
    if (path != CFillPath::kAuto) {
        plan.vectorBelow = 0;  // every fill through the forced path
    }
    return true;
}

bool PlanFillsWithoutFastStrings(bool without) {
#if defined(QUORVEL_X86_FILLS)
    plan = MakePlan(!without && kernels::Processor().fastStrings);
    return true;
#else
    static_cast<void>(without);
    return false;
#endif
}
