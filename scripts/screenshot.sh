#!/usr/bin/env bash
# Regenerates docs/screenshot.png: the program's window as the X server shows it, taken on a
# private Xvfb server.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
source scripts/deps.sh
quorvel_require_packages "${QUORVEL_TEST_PACKAGES[@]}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_TESTS=ON >/dev/null
cmake --build build --parallel "$(nproc)" --target quorvel qvx >/dev/null
mkdir -p docs
build/tests/qvx shoot --out docs/screenshot.png -- build/quorvel
