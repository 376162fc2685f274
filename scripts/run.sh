#!/usr/bin/env bash
# Builds Quorvel (Release) and runs it. On a desktop the window opens and stays until you close
# it. Without a display the program runs on a private Xvfb server instead: its window is saved to
# build/quorvel.png and then closed.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
source scripts/deps.sh
source scripts/jobs.sh

headless=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    headless=1
fi

# Both presets build in build/: release the program and the examples, release-harness the tests'
# harness as well.
if [ "$headless" -eq 1 ]; then
    quorvel_require_packages "${QUORVEL_TEST_PACKAGES[@]}"
    preset=release-harness
else
    quorvel_require_packages "${QUORVEL_BUILD_PACKAGES[@]}"
    preset=release
fi

quorvel_build "$preset" >/dev/null

if [ "$headless" -eq 0 ]; then
    exec build/quorvel "$@"
fi
echo "quorvel: no display here, so running on a private X server (Xvfb)" >&2
build/tests/qvx shoot --out build/quorvel.png -- build/quorvel "$@"
echo "quorvel: the window as it looked: build/quorvel.png"
