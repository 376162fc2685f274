#!/usr/bin/env bash
# Measures the running program on a private Xvfb server: frames presented per second, CPU use and
# the time from process start to the first frame. Frames are counted at the SDL boundary (every
# SDL_RenderPresent, time-stamped by the test interposer), CPU by /usr/bin/time.
#
#   scripts/measure.sh [FRAMES]     (default 500 frames, about ten seconds)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != --inner ]; then
    source scripts/deps.sh
    quorvel_require_packages "${QUORVEL_TEST_PACKAGES[@]}" time
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_TESTS=ON >/dev/null
    cmake --build build --parallel "$(nproc)" --target quorvel qvx sdlprobe >/dev/null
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
count() { local c; c=$(grep -c " SDL_RenderPresent(" "$work/trace" 2>/dev/null) || true; echo "${c:-0}"; }
while [ "$(count)" -lt "$frames" ]; do
    kill -0 "$pid" 2>/dev/null || { echo "measure: quorvel ended early" >&2; exit 1; }
    sleep 0.1
done
if [ "$driver" = wayland ]; then
    swaymsg -q '[app_id="quorvel"] kill'
else
    build/tests/qvx close
fi
wait "$pid"

awk -v want="$frames" '
    / SDL_RenderPresent\(/ { n++; t[n] = $1 }
    END {
        if (n > want) n = want
        printf "frames counted:          %d\n", n
        printf "first frame after start: %.1f ms\n", t[1]
        printf "frames per second:       %.2f (frames 2..%d)\n", (n - 1) * 1000 / (t[n] - t[1]), n
    }' "$work/trace"
awk -F': ' '
    /Percent of CPU/ { printf "CPU use:                 %s of one core\n", $2 }
    /Elapsed \(wall clock\)/ { printf "wall clock:              %s\n", $2 }
    /Maximum resident/ { printf "peak resident memory:    %s KiB\n", $2 }
    /Exit status/ { printf "exit status:             %s\n", $2 }' "$work/time"
