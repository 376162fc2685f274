#!/usr/bin/env bash
# The native program on Wayland, on a private headless sway (wlroots' headless backend, pixman
# renderer, no input devices, no Xwayland) through SDL's wayland driver.
#
#   scripts/wayland.sh test              builds the Wayland end-to-end tests (Debug, warnings as
#                                        errors, in build-wayland/) and runs them: CTest label
#                                        wayland
#   scripts/wayland.sh run [ARG...]      runs the program (Release, build/quorvel) on a headless
#                                        sway, saves its window to build/quorvel-wayland.png and
#                                        closes it as the compositor's close button would
#   scripts/wayland.sh measure [FRAMES]  frames per second, CPU use and time to the first frame
#                                        there, as scripts/measure.sh reports them on Xvfb
#                                        (default 500 frames)
#
# Installs the Debian packages it needs when they are missing. Sway will not run as root: run as
# root, the harness starts sway alone as the unprivileged account `nobody`.
set -euo pipefail
cd "$(dirname "$0")/.."

verb=${1:-}
if [ "$verb" = --measure-inner ]; then
    # Inside `qvwl run`: WAYLAND_DISPLAY and SWAYSOCK name the private sway, DISPLAY is unset.
    frames=$2
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    QVPROBE_TRACE="$work/trace" LD_PRELOAD="$PWD/build/tests/libsdlprobe.so" \
        SDL_VIDEODRIVER=wayland /usr/bin/time -v -o "$work/time" build/quorvel &
    pid=$!
    count() {
        local c
        c=$(grep -c " SDL_RenderPresent(" "$work/trace" 2>/dev/null) || true
        echo "${c:-0}"
    }
    while [ "$(count)" -lt "$frames" ]; do
        kill -0 "$pid" 2>/dev/null || { echo "wayland: quorvel ended early" >&2; exit 1; }
        sleep 0.1
    done
    swaymsg -q '[app_id="quorvel"] kill'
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
    exit 0
fi

source scripts/deps.sh
packages=("${QUORVEL_BUILD_PACKAGES[@]}" libx11-dev libpng-dev libgtest-dev
    "${QUORVEL_WAYLAND_PACKAGES[@]}")
jobs=$(nproc)

# The Wayland harness and tests, in a build of their own so that the other stages never run them.
build_harness() {
    cmake -S . -B build-wayland -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_BUILD_TESTS=ON \
        -DQUORVEL_WERROR=ON -DQUORVEL_WAYLAND_TESTS=ON >/dev/null
    cmake --build build-wayland --parallel "$jobs" --target "$@" >/dev/null
}

case "$verb" in
    test)
        quorvel_require_packages "${packages[@]}"
        build_harness quorvel sdlprobe wayland_test
        ctest --test-dir build-wayland -L wayland --parallel "$jobs" --output-on-failure \
            --no-tests=error
        ;;
    run)
        shift
        quorvel_require_packages "${packages[@]}"
        build_harness qvwl
        cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
        cmake --build build --parallel "$jobs" --target quorvel >/dev/null
        build-wayland/tests/wayland/qvwl shoot --out build/quorvel-wayland.png -- build/quorvel "$@"
        echo "quorvel: the window as sway showed it: build/quorvel-wayland.png"
        ;;
    measure)
        quorvel_require_packages "${packages[@]}" time
        build_harness qvwl
        cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_TESTS=ON >/dev/null
        cmake --build build --parallel "$jobs" --target quorvel sdlprobe >/dev/null
        exec build-wayland/tests/wayland/qvwl run -- "$0" --measure-inner "${2:-500}"
        ;;
    *)
        echo "usage: scripts/wayland.sh test | run [ARG...] | measure [FRAMES]" >&2
        exit 2
        ;;
esac
