#include "kernels.h"

#include <algorithm>  // Required for: std::clamp()
#include <cstdint>    // Required for: std::uint64_t
#include <cstring>    // Required for: std::memcpy(), the processor's name

// x86-64 with GCC's extensions or MSVC: the processor read by CPUID.
#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(_MSC_VER)) && \
    !defined(QUORVEL_PORTABLE)
#define QUORVEL_KERNELS_CPUID 1
#if defined(_MSC_VER)
#include <intrin.h>  // Required for: __cpuidex(), _xgetbv()
#else
#include <cpuid.h>  // Required for: __get_cpuid_count()
#endif
#endif

// x86-64 with GCC's extensions: a second version of each kernel for x86-64-v2.
#if (defined(__x86_64__) || defined(_M_X64)) && defined(__GNUC__) && !defined(QUORVEL_PORTABLE)
#define QUORVEL_KERNELS_V2 1
#define QUORVEL_V2 __attribute__((target("ssse3,sse4.1,sse4.2,popcnt")))
#endif

namespace kernels {
namespace {

#if defined(QUORVEL_KERNELS_CPUID)
using u64 = std::uint64_t;

struct CRegisters {
    unsigned a = 0, b = 0, c = 0, d = 0;
};

CRegisters Cpuid(unsigned leaf, unsigned subleaf = 0) {
    CRegisters r;
#if defined(_MSC_VER)
    int out[4];
    __cpuidex(out, static_cast<int>(leaf), static_cast<int>(subleaf));
    r = {static_cast<unsigned>(out[0]), static_cast<unsigned>(out[1]),
         static_cast<unsigned>(out[2]), static_cast<unsigned>(out[3])};
#else
    if (!__get_cpuid_count(leaf, subleaf, &r.a, &r.b, &r.c, &r.d)) {
        return {};
    }
#endif
    return r;
}

// The state components the operating system saves on a switch (XCR0).
u64 SavedState() {
#if defined(_MSC_VER)
    return _xgetbv(0);
#else
    unsigned low = 0, high = 0;
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return u64{high} << 32 | low;
#endif
}

CProcessor Identify() {
    CProcessor p;
    const CRegisters zero = Cpuid(0);  // the highest leaf, and the vendor
    const unsigned maxLeaf = zero.a;
    const unsigned maxExtended = Cpuid(0x80000000u).a;
    const CRegisters one = Cpuid(1);
    // SSSE3, SSE4.1, SSE4.2 and POPCNT.
    p.v2 = (one.c >> 9 & 1) != 0 && (one.c >> 19 & 1) != 0 && (one.c >> 20 & 1) != 0 &&
           (one.c >> 23 & 1) != 0;
    const bool osSavesYmm = (one.c >> 27 & 1) != 0 && (SavedState() & 6) == 6;  // OSXSAVE
    if (maxLeaf >= 7) {
        const CRegisters seven = Cpuid(7);
        p.fastStrings = (seven.b >> 9 & 1) != 0;
        p.avx2 = (seven.b >> 5 & 1) != 0 && (one.c >> 28 & 1) != 0 && osSavesYmm;
    }
    if (maxExtended >= 0x80000006u) {
        const CRegisters six = Cpuid(0x80000006u);
        p.level2 = std::size_t{six.c >> 16} * 1024;
        p.level3 = std::size_t{six.d >> 18} * 512 * 1024;  // AMD; Intel leaves it 0
    }
    // The deterministic cache parameters (Intel's leaf 4, AMD's 0x8000001D), where present.
    const bool amd = zero.b == 0x68747541u;  // "Auth(enticAMD)"
    const unsigned cacheLeaf = amd ? 0x8000001Du : 4;
    if ((amd && maxExtended >= cacheLeaf) || (!amd && maxLeaf >= cacheLeaf)) {
        for (unsigned i = 0; i < 16; ++i) {
            const CRegisters r = Cpuid(cacheLeaf, i);
            const unsigned type = r.a & 31;  // 0: no more caches; 2: instructions only
            if (type == 0) {
                break;
            }
            const std::size_t bytes = std::size_t{(r.b >> 22) + 1} * ((r.b >> 12 & 1023) + 1) *
                                      ((r.b & 4095) + 1) * (std::size_t{r.c} + 1);
            const unsigned level = r.a >> 5 & 7;
            if (type != 2 && level == 2) {
                p.level2 = bytes;
            } else if (type != 2 && level == 3) {
                p.level3 = bytes;
            }
        }
    }
    if (maxExtended >= 0x80000004u) {
        for (unsigned i = 0; i < 3; ++i) {
            const CRegisters r = Cpuid(0x80000002u + i);
            std::memcpy(p.name + 16 * i, &r, 16);
        }
    }
    return p;
}

#else
CProcessor Identify() {
    return {};
}
#endif

// Each kernel's body, written once: inlined into every version, which the compiler then
// vectorises for that version's instructions.
#if defined(__GNUC__)
#define QUORVEL_BODY inline __attribute__((always_inline))
#else
#define QUORVEL_BODY inline
#endif

QUORVEL_BODY void AddScaledBody(Sint32* sum, const Sint16* s, int count, Sint32 gain) {
    if (gain == 65536) {  // (s * 65536 + 32768) >> 16 is s itself
        for (int i = 0; i < count; ++i) {
            sum[i] += s[i];
        }
    } else {
        for (int i = 0; i < count; ++i) {
            sum[i] += (s[i] * gain + 32768) >> 16;
        }
    }
}

QUORVEL_BODY void AddScaledStereoBody(Sint32* sum, const Sint16* s, int frames, Sint32 left,
                                      Sint32 right) {
    if (left == right) {
        AddScaledBody(sum, s, frames * 2, left);
        return;
    }
    for (int i = 0; i < frames; ++i) {
        sum[2 * i] += (s[2 * i] * left + 32768) >> 16;
        sum[2 * i + 1] += (s[2 * i + 1] * right + 32768) >> 16;
    }
}

QUORVEL_BODY void ClampBody(Sint16* out, const Sint32* sum, int count) {
    for (int i = 0; i < count; ++i) {
        out[i] = static_cast<Sint16>(std::clamp<Sint32>(sum[i], -32768, 32767));
    }
}

// The versions: a table of the kernels each has.
struct CTable {
    void (*addScaled)(Sint32*, const Sint16*, int, Sint32);
    void (*addScaledStereo)(Sint32*, const Sint16*, int, Sint32, Sint32);
    void (*clamp)(Sint16*, const Sint32*, int);
};

void AddScaledPlain(Sint32* sum, const Sint16* s, int count, Sint32 gain) {
    AddScaledBody(sum, s, count, gain);
}
void AddScaledStereoPlain(Sint32* sum, const Sint16* s, int frames, Sint32 left, Sint32 right) {
    AddScaledStereoBody(sum, s, frames, left, right);
}
void ClampPlain(Sint16* out, const Sint32* sum, int count) {
    ClampBody(out, sum, count);
}
constexpr CTable kBuild{AddScaledPlain, AddScaledStereoPlain, ClampPlain};

#if defined(QUORVEL_KERNELS_V2)
QUORVEL_V2 void AddScaledV2(Sint32* sum, const Sint16* s, int count, Sint32 gain) {
    AddScaledBody(sum, s, count, gain);
}
QUORVEL_V2 void AddScaledStereoV2(Sint32* sum, const Sint16* s, int frames, Sint32 left,
                                  Sint32 right) {
    AddScaledStereoBody(sum, s, frames, left, right);
}
QUORVEL_V2 void ClampV2(Sint16* out, const Sint32* sum, int count) {
    ClampBody(out, sum, count);
}
constexpr CTable kV2{AddScaledV2, AddScaledStereoV2, ClampV2};

bool HasV2() {
    return Processor().v2;
}
#endif

// The one dispatch, at start-up: the level and its table.
struct CChoice {
    CLevel level;
    CTable table;
};

CChoice Best() {
#if defined(QUORVEL_KERNELS_V2)
    if (HasV2()) {
        return {CLevel::kV2, kV2};
    }
#endif
    return {CLevel::kBuild, kBuild};
}

// Constant-initialised to the build's own version, which is right on every processor, then
// chosen before main: code that runs earlier still finds a table.
CChoice choice{CLevel::kBuild, kBuild};
const bool chosen = (choice = Best(), true);

}  // namespace

const CProcessor& Processor() {
    static const CProcessor processor = Identify();
    return processor;
}

CLevel Level() {
    return choice.level;
}

const char* LevelName() {
    return choice.level == CLevel::kV2 ? "x86-64-v2" : "the build's own target";
}

bool ForceLevel(CLevel level) {
    static_cast<void>(chosen);
    if (level == CLevel::kBuild) {
        choice = {CLevel::kBuild, kBuild};
        return true;
    }
    if (Best().level != level) {
        return false;
    }
    choice = Best();
    return true;
}

void AddScaled(Sint32* sum, const Sint16* s, int count, Sint32 gain) {
    choice.table.addScaled(sum, s, count, gain);
}

void AddScaledStereo(Sint32* sum, const Sint16* s, int frames, Sint32 left, Sint32 right) {
    choice.table.addScaledStereo(sum, s, frames, left, right);
}

void ClampToSamples(Sint16* out, const Sint32* sum, int count) {
    choice.table.clamp(out, sum, count);
}

}  // namespace kernels
