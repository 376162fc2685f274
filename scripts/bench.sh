#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs them: each hot path beside its anchor in the same run,
# repeated in random interleaved order, then a table of median ratios (ours / anchor) against the
# goals. Reports only: a missed goal never fails this command.
#
#   scripts/bench.sh [REPETITIONS] [extra Google Benchmark flags...]     (default 9 repetitions)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
quorvel_require_packages "${QUORVEL_BUILD_PACKAGES[@]}" libbenchmark-dev

repetitions=${1:-9}
shift || true
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_TESTS=OFF \
    -DQUORVEL_BUILD_BENCHMARKS=ON >/dev/null
cmake --build build-bench --parallel "$(nproc)" >/dev/null
echo "machine: $(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -n 1), $(nproc) cores"
SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} build-bench/bench/quorvel_bench \
    --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_min_time=0.1 "$@"
