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
shopt -s inherit_errexit
cd "$(dirname "$0")/.."

verb=${1:-}
source scripts/deps.sh
packages=("${QUORVEL_TEST_PACKAGES[@]}" "${QUORVEL_WAYLAND_PACKAGES[@]}")
source scripts/jobs.sh

# The Wayland harness and tests, in a build of their own (preset wayland) so that the other
# stages never run them; builds what the build preset named holds.
build_harness() {
    quorvel_build wayland "$1" >/dev/null
}

case "$verb" in
    test)
        quorvel_require_packages "${packages[@]}"
        build_harness wayland
        CTEST_PARALLEL_LEVEL=$test_jobs ctest --preset wayland
        ;;
    run)
        shift
        quorvel_require_packages "${packages[@]}"
        build_harness wayland-harness
        quorvel_build release program >/dev/null
        build-wayland/tests/wayland/qvwl shoot --out build/quorvel-wayland.png -- build/quorvel "$@"
        echo "quorvel: the window as sway showed it: build/quorvel-wayland.png"
        ;;
    measure)
        quorvel_require_packages "${packages[@]}" time
        build_harness wayland-harness
        quorvel_build release-harness harness >/dev/null
        exec build-wayland/tests/wayland/qvwl run -- scripts/measure.sh --inner "${2:-500}" wayland
        ;;
    *)
        echo "usage: scripts/wayland.sh test | run [ARG...] | measure [FRAMES]" >&2
        exit 2
        ;;
esac
