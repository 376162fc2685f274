#!/usr/bin/env bash
# Regenerates docs/screenshot.png: the program's window as the X server shows it, taken on a
# private Xvfb server.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
source scripts/deps.sh
source scripts/jobs.sh
quorvel_require_packages "${QUORVEL_TEST_PACKAGES[@]}"
quorvel_build release-harness harness >/dev/null
mkdir -p docs
build/tests/qvx shoot --out docs/screenshot.png -- build/quorvel
