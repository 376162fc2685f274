#!/usr/bin/env bash
# Makes sure the Debian packages named on the command line are installed, installing the missing
# ones with apt-get (as root, or through sudo). Where that cannot be done it prints the command
# to run as root, the same install it would have made, and fails.
# Sourced or run: `scripts/deps.sh cmake g++ libsdl2-dev`.
set -euo pipefail
shopt -s inherit_errexit

# The packages named that are not installed, each once.
quorvel_missing_packages() {
    local p
    local -A seen=()
    for p in "$@"; do
        [ -n "${seen[$p]:-}" ] && continue
        seen[$p]=1
        if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
            printf '%s\n' "$p"
        fi
    done
}

# The install this script makes, as one command to run as root.
quorvel_install_line() {
    echo "apt-get update && apt-get install -y --no-install-recommends $*"
}

quorvel_require_packages() {
    if ! command -v dpkg-query >/dev/null 2>&1; then
        echo "quorvel: this is not a Debian-based system; install the equivalents of: $*" >&2
        echo "quorvel: (CMake >= 3.25, for the presets, a C++17 compiler, SDL2 with its CMake" \
             "config, and for the tests GoogleTest, Xvfb, Xlib and libpng)" >&2
        return 0
    fi
    local missing
    mapfile -t missing < <(quorvel_missing_packages "$@")
    [ "${#missing[@]}" -eq 0 ] && return 0

    local apt=(apt-get)
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
            apt=(sudo apt-get)
        else
            echo "quorvel: missing Debian packages: ${missing[*]}" >&2
            echo "quorvel: install them as root with:  $(quorvel_install_line "${missing[@]}")" >&2
            return 1
        fi
    fi
    echo "quorvel: installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    if ! "${apt[@]}" install -y --no-install-recommends "${missing[@]}" >&2; then
        "${apt[@]}" update >&2 || true
        if ! "${apt[@]}" install -y --no-install-recommends "${missing[@]}" >&2; then
            echo "quorvel: could not install: ${missing[*]}" >&2
            echo "quorvel: install them as root with:  $(quorvel_install_line "${missing[@]}")" >&2
            echo "quorvel: then run this again" >&2
            return 1
        fi
    fi
}

# Packages by purpose.
QUORVEL_BUILD_PACKAGES=(cmake make g++ pkg-config libsdl2-dev libvorbis-dev libfreetype-dev)
# python3-pil: the captures are decoded by Pillow in the tests.
QUORVEL_X_PACKAGES=(xvfb libx11-dev libxtst-dev libpng-dev libgtest-dev libgmp-dev python3-pil)
# The fonts the text tests draw and compare (DejaVu Sans and Sans Mono).
QUORVEL_FONT_PACKAGES=(fonts-dejavu-core)
QUORVEL_TEST_PACKAGES=("${QUORVEL_BUILD_PACKAGES[@]}" "${QUORVEL_X_PACKAGES[@]}"
    "${QUORVEL_FONT_PACKAGES[@]}")
# The benchmarks (scripts/bench.sh): Google Benchmark, the fonts, and the anchors measured beside,
# used by the benchmarks only: cairo, Anti-Grain Geometry and SDL2_gfx for the smooth shapes,
# SDL_mixer for the music, SDL_ttf for the outline text.
QUORVEL_BENCH_PACKAGES=(libbenchmark-dev libcairo2-dev libagg-dev libsdl2-gfx-dev libsdl2-mixer-dev
    "${QUORVEL_FONT_PACKAGES[@]}" libsdl2-ttf-dev)
# The Wayland stage: a headless compositor and its screenshot tool, and Mesa's EGL with its
# software driver for the program's renderer (setpriv, to run sway unprivileged, is util-linux's).
QUORVEL_WAYLAND_PACKAGES=(sway grim libegl-mesa0 libgl1-mesa-dri)
# The libraries the Windows and browser builds cross-build (scripts/cross-libs.sh): their
# versions are those of the installed libsdl2-dev, libpng-dev (which brings zlib1g-dev),
# libogg-dev, libvorbis-dev and libfreetype-dev, their
# sources come from Debian's archive, unpacked and patched with tar, xz-utils, bzip2 and patch.
QUORVEL_CROSS_SOURCE_PACKAGES=(libsdl2-dev libpng-dev libogg-dev libvorbis-dev libfreetype-dev
    xz-utils bzip2 patch)
# The browser build and its tests (scripts/web.sh): Emscripten, headless Chromium and the Python
# that drives it.
QUORVEL_WEB_PACKAGES=(cmake make emscripten "${QUORVEL_CROSS_SOURCE_PACKAGES[@]}" chromium python3
    "${QUORVEL_FONT_PACKAGES[@]}")
# Windows: the MinGW-w64 cross compiler; for the tests Wine, GoogleTest's source for the cross
# build, and what Wine's X11 driver and its Direct3D (on Mesa's GL) load when present:
# recommended, not required, by Debian's wine packages, and present where the tests ran.
QUORVEL_WINDOWS_BUILD_PACKAGES=(cmake make g++-mingw-w64-x86-64-posix
    "${QUORVEL_CROSS_SOURCE_PACKAGES[@]}")
QUORVEL_WINDOWS_TEST_PACKAGES=("${QUORVEL_WINDOWS_BUILD_PACKAGES[@]}" wine64 googletest
    libgl1-mesa-dri libxrandr2 libxrender1 libxi6 libxcursor1 libxinerama1 libxxf86vm1)

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    quorvel_require_packages "$@"
fi
