#!/usr/bin/env bash
# Builds Quorvel (Release) and runs it. On a desktop the window opens and stays until you close
# it. Without a display the program runs on a private Xvfb server instead: its window is saved to
# build/quorvel.png and then closed.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
source scripts/deps.sh

headless=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    headless=1
fi

if [ "$headless" -eq 1 ]; then
    quorvel_require_packages "${QUORVEL_TEST_PACKAGES[@]}"
    tests=ON
else
    quorvel_require_packages "${QUORVEL_BUILD_PACKAGES[@]}"
    tests=OFF
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_TESTS="$tests" >/dev/null
cmake --build build --parallel "$(nproc)" >/dev/null

if [ "$headless" -eq 0 ]; then
    exec build/quorvel "$@"
fi
echo "quorvel: no display here, so running on a private X server (Xvfb)" >&2
build/tests/qvx shoot --out build/quorvel.png -- build/quorvel "$@"
echo "quorvel: the window as it looked: build/quorvel.png"
