#!/usr/bin/env bash
# Measures the frame loop under Xvfb (Release build): the rate and jitter CPacer achieves at 50
# and 60 frames a second beside the circle program's fixed 20 ms delay (Google Benchmark,
# quorvel_pacing_bench), then the latency from a synthetic key press to the frame that shows it
# (quorvel_input_latency, on the paint example). Reports only: nothing here fails on a figure.
#
#   scripts/pacing.sh [PRESSES]     (default 60 key presses)
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
source scripts/deps.sh
source scripts/jobs.sh
quorvel_require_packages "${QUORVEL_TEST_PACKAGES[@]}" libbenchmark-dev

quorvel_build pacing >/dev/null
echo "machine: $(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -n 1), $(nproc) cores"
SDL_VIDEODRIVER=x11 build-bench/tests/qvx run -- build-bench/bench/quorvel_pacing_bench \
    --benchmark_counters_tabular=true
build-bench/bench/quorvel_input_latency "${1:-60}"
