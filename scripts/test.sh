#!/usr/bin/env bash
# Builds Quorvel with its tests (Debug, warnings as errors) and runs the whole suite: unit tests
# on SDL's offscreen driver and the real event queue, and end-to-end tests of the real program on
# private Xvfb servers. Installs the Debian packages it needs when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
quorvel_require_packages "${QUORVEL_TEST_PACKAGES[@]}" libbenchmark-dev

jobs=$(nproc)
# The benchmarks are built too, so that they keep compiling; scripts/bench.sh runs them.
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_BUILD_TESTS=ON -DQUORVEL_WERROR=ON \
    -DQUORVEL_BUILD_BENCHMARKS=ON
cmake --build build-test --parallel "$jobs"
ctest --test-dir build-test --parallel "$jobs" --output-on-failure --no-tests=error
