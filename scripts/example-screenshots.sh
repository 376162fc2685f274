#!/usr/bin/env bash
# Regenerates docs/paint.png, docs/bounce.png, docs/gallery.png and docs/breakout.png: the
# examples' windows as the X server shows them, taken by the examples test on private Xvfb servers
# after its scripted input.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
source scripts/deps.sh
source scripts/jobs.sh
quorvel_require_packages "${QUORVEL_TEST_PACKAGES[@]}"
quorvel_build release-harness examples-test >/dev/null
mkdir -p docs
QUORVEL_SCREENSHOT_DIR="$PWD/docs" build/tests/examples_test \
    --gtest_filter='PaintTest.DrawsWithTheMouseKeysChooseAndClearEscapeQuits:BounceTest.*:GalleryTest.*:BreakoutTest.TheDemoKnocksOutBricks' \
    >/dev/null
echo "quorvel: wrote docs/paint.png, docs/bounce.png, docs/gallery.png and docs/breakout.png"
