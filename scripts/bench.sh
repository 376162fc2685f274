#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs them: each hot path beside its anchor in the same run,
# repeated in random interleaved order, then a table of median ratios (ours / anchor) against the
# goals. Reports only: a missed goal never fails this command.
#
#   scripts/bench.sh [REPETITIONS] [extra Google Benchmark flags...]     (default 9 repetitions)
#
# With QUORVEL_BENCH_PORTABLE=1 the framework is built with QUORVEL_PORTABLE=ON (in
# build-bench-portable/), so that the plain C++ paths are measured: the fill that stands in for
# wmemset where wchar_t is 2 bytes, the line clipping without a 128-bit type, the step without
# assembly.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
quorvel_require_packages "${QUORVEL_BUILD_PACKAGES[@]}" libbenchmark-dev

repetitions=${1:-9}
shift || true
build=build-bench
portable=OFF
if [ "${QUORVEL_BENCH_PORTABLE:-0}" = 1 ]; then
    build=build-bench-portable
    portable=ON
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_TESTS=OFF \
    -DQUORVEL_BUILD_BENCHMARKS=ON -DQUORVEL_PORTABLE="$portable" >/dev/null
cmake --build "$build" --parallel "$(nproc)" >/dev/null
echo "machine: $(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -n 1), $(nproc) cores"
echo "build: Release, QUORVEL_PORTABLE=$portable"
SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} "$build/bench/quorvel_bench" \
    --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_min_time=0.1 "$@"
