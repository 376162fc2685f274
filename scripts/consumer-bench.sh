#!/usr/bin/env bash
# Times one frame of drawing (bench/consumer) in a program that adds this tree with
# add_subdirectory, built three ways: Debug (the framework's sources then optimised, the
# default of QUORVEL_OPTIMIZED_DEBUG in a consumer), Debug with QUORVEL_OPTIMIZED_DEBUG=OFF, and
# Release. Prints each build's median frame time. Reports only.
#
#   scripts/consumer-bench.sh [REPETITIONS]     (default 9)
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
source scripts/deps.sh
source scripts/jobs.sh
quorvel_require_packages "${QUORVEL_BUILD_PACKAGES[@]}" libbenchmark-dev
repetitions=${1:-9}
for build in debug:Debug:ON debug-unoptimized:Debug:OFF release:Release:ON; do
    IFS=: read -r name type optimized <<<"$build"
    dir=build-consumer-bench/$name
    cmake -S bench/consumer -B "$dir" -DQUORVEL_SOURCE_DIR="$PWD" -DCMAKE_BUILD_TYPE="$type" \
        -DQUORVEL_OPTIMIZED_DEBUG="$optimized" >/dev/null
    CMAKE_BUILD_PARALLEL_LEVEL=$build_jobs cmake --build "$dir" >/dev/null
    median=$("$dir/consumer_frame_bench" --benchmark_repetitions="$repetitions" \
        --benchmark_report_aggregates_only=true 2>/dev/null | awk '/_median/ {print $2, $3}')
    echo "$name ($type, QUORVEL_OPTIMIZED_DEBUG=$optimized): frame $median"
done
