#!/usr/bin/env bash
# Measures the running program on a private Xvfb server: frames presented per second, CPU use and
# the time from process start to the first frame. Frames are counted at the SDL boundary (every
# SDL_RenderPresent, time-stamped by the test interposer), CPU by /usr/bin/time.
#
#   scripts/measure.sh [FRAMES]     (default 500 frames, about ten seconds)
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
source scripts/measuring.sh

if [ "${1:-}" != --inner ]; then
    source scripts/deps.sh
    source scripts/jobs.sh
    quorvel_require_packages "${QUORVEL_TEST_PACKAGES[@]}" time
    quorvel_build release-harness harness >/dev/null
    exec build/tests/qvx run -- "$0" --inner "${1:-500}" x11
fi

# Inside a private display server: `--inner FRAMES DRIVER`, DRIVER x11 or wayland (from
# scripts/wayland.sh measure).
frames=$2
driver=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
QVPROBE_TRACE="$work/trace" LD_PRELOAD="$PWD/build/tests/libsdlprobe.so" SDL_VIDEODRIVER=$driver \
    /usr/bin/time -v -o "$work/time" build/quorvel &
pid=$!
quorvel_wait_for_frames "$pid" quorvel "$work/trace" " SDL_RenderPresent(" "$frames"
if [ "$driver" = wayland ]; then
    swaymsg -q '[app_id="quorvel"] kill'
else
    build/tests/qvx close
fi
wait "$pid"

quorvel_frame_summary "$work/trace" " SDL_RenderPresent(" "$frames" first
quorvel_time_summary "$work/time"
