// The vector kernels, each chosen once at start-up for the processor the program runs on, so that
// a build for the baseline processor still runs the loops a newer one does faster. On x86-64 with
// GCC or Clang each kernel has a version for the build's own target and one compiled for
// x86-64-v2 (SSSE3, SSE4.1, SSE4.2, POPCNT), taken where CPUID reports all of them; every other
// build, and QUORVEL_PORTABLE, has the plain C++ version alone. So far: the audio mixer's loops,
// and the reading of the processor that fill.h's paths are planned by.
// Every version gives the same results, bit for bit: only the speed differs. Internal to the
// framework.
#pragma once

#include <SDL_stdinc.h>  // Required for: Sint16, Sint32

#include <cstddef>  // Required for: std::size_t

namespace kernels {

// What the processor has, read once (CPUID on x86-64 with GCC, Clang or MSVC outside
// QUORVEL_PORTABLE; everything false, 0 and empty elsewhere): the one reading every choice of a
// kernel or a fill path at start-up takes.
struct CProcessor {
    bool v2 = false;           // SSSE3, SSE4.1, SSE4.2 and POPCNT: x86-64-v2's additions
    bool fastStrings = false;  // ERMS: rep stos at memset's speed for large sizes
    bool avx2 = false;         // and the operating system saves the 32-byte registers
    std::size_t level2 = 0;    // bytes of one core's level-2 cache, 0 when not told
    std::size_t level3 = 0;    // bytes of the last-level cache, 0 when not told
    char name[49] = {};        // the brand string, empty when not told
};
const CProcessor& Processor();

// The versions a build may have: the plain C++ compiled for the build's own target, and on
// x86-64 with GCC or Clang the same compiled for x86-64-v2.
enum class CLevel { kBuild, kV2 };
// The one running.
CLevel Level();
// A short name of the version running, e.g. "x86-64-v2".
const char* LevelName();
// For tests and benchmarks: runs `level` from now on, or returns false, changing nothing, where
// this build or processor lacks it (kBuild is always there).
bool ForceLevel(CLevel level);

// The audio mixer's inner loops: sum[i] += (s[i] * gain + 32768) >> 16 for `count` samples of
// one gain (s[i] itself for a gain of 65536); the same for `frames` interleaved stereo frames, a
// gain per channel; and out[i] = sum[i] clamped to -32768 ... 32767.
void AddScaled(Sint32* sum, const Sint16* s, int count, Sint32 gain);
void AddScaledStereo(Sint32* sum, const Sint16* s, int frames, Sint32 left, Sint32 right);
void ClampToSamples(Sint16* out, const Sint32* sum, int count);

}  // namespace kernels
