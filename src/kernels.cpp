#include "kernels.h"

#include <algorithm>  // Required for: std::clamp()

// x86-64 with GCC's extensions: a second version of each kernel for x86-64-v2.
#if (defined(__x86_64__) || defined(_M_X64)) && defined(__GNUC__) && !defined(QUORVEL_PORTABLE)
#define QUORVEL_KERNELS_V2 1
#define QUORVEL_V2 __attribute__((target("ssse3,sse4.1,sse4.2,popcnt")))
#endif

namespace kernels {
namespace {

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
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1") &&
           __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("popcnt");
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
