#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs them: each hot path beside its anchor in the same run,
# repeated in random interleaved order, then a table of median ratios (ours / anchor) against the
# goals; then the audio mixer's the same way, and its latency on SDL's disk driver. Reports
# only: a missed goal never fails this command.
#
#   scripts/bench.sh [REPETITIONS] [extra Google Benchmark flags...]     (default 9 repetitions)
#
# Two other builds measure the paths this machine would not take:
#   QUORVEL_BENCH_PORTABLE=1  QUORVEL_PORTABLE=ON (in build-bench-portable/): the plain C++ code,
#                             16-byte block fills, line clipping without a 128-bit type, the line
#                             step without assembly
#   QUORVEL_BENCH_WCHAR16=1   a 2-byte wchar_t, as on Windows (GCC's -fshort-wchar, in
#                             build-bench-wchar16/)
# and one mode measures, on this machine, the fills a processor without fast string stores gets:
#   QUORVEL_BENCH_NO_FAST_STRINGS=1  fills planned as for such a processor, and glibc's memset
#                             made to do without them too (GLIBC_TUNABLES=glibc.cpu.hwcaps=-ERMS)
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
source scripts/deps.sh
source scripts/jobs.sh
quorvel_require_packages "${QUORVEL_BUILD_PACKAGES[@]}" "${QUORVEL_BENCH_PACKAGES[@]}"

repetitions=${1:-9}
shift || true
# Each build is a preset, in build-<preset>/.
preset=bench
if [ "${QUORVEL_BENCH_PORTABLE:-0}" = 1 ]; then
    preset=bench-portable
elif [ "${QUORVEL_BENCH_WCHAR16:-0}" = 1 ]; then
    preset=bench-wchar16
fi
build=build-$preset
quorvel_build "$preset" >/dev/null
# What the preset built with, as its cache holds it.
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
portable=$(cached QUORVEL_PORTABLE)
flags=$(cached CMAKE_CXX_FLAGS)
echo "machine: $(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -n 1), $(nproc) cores"
echo "build: Release, QUORVEL_PORTABLE=$portable, CXXFLAGS=${flags:-(none)}"
if [ "${QUORVEL_BENCH_NO_FAST_STRINGS:-0}" = 1 ]; then
    export GLIBC_TUNABLES=glibc.cpu.hwcaps=-ERMS
    set -- --quorvel_no_fast_strings "$@"
    echo "fills and memset as on a processor without fast string stores"
fi
SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} "$build/bench/quorvel_bench" \
    --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_min_time=0.1 "$@"
# The smooth shapes beside cairo, Anti-Grain Geometry and SDL2_gfx.
echo
SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} "$build/bench/quorvel_smooth_bench" \
    --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_min_time=0.1
# Outline text beside SDL_ttf and the built-in font, where the build has them.
if [ -x "$build/bench/quorvel_text_bench" ]; then
    echo
    SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} "$build/bench/quorvel_text_bench" \
        --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
        --benchmark_report_aggregates_only=true --benchmark_min_time=0.1 "$@"
fi
# The mixer beside SDL_MixAudioFormat, then the latency from Play to the disk driver's buffer.
echo
"$build/bench/quorvel_audio_bench" \
    --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_min_time=0.1 "$@"
# Recordings, replays and captures beside a breakout frame.
echo
SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} "$build/bench/quorvel_replay_bench" \
    --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
    --benchmark_min_time=0.1 "$@"
