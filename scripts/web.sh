#!/usr/bin/env bash
# The browser platform: SDL2 built for Emscripten, the page built from the same sources as the
# desktop program, and the page's tests in headless Chromium.
#
#   scripts/web.sh build            dist/web/quorvel.html with its .js and .wasm (Release)
#   scripts/web.sh test             builds the page (warnings as errors) and this machine's own
#                                   scene to compare with, then runs the tests in headless
#                                   Chromium through CTest (label web): the page, the scene,
#                                   the package's consumers
#   scripts/web.sh measure [SECS]   frames per second and CPU use of the page in headless
#                                   Chromium over SECS seconds (default 10)
#   scripts/web.sh sdl-checks       regenerates cmake/web/sdl2-checks.cmake from a full,
#                                   unseeded configure of SDL2 (about four minutes)
#
# SDL2, zlib and libpng come from Debian's sources of the installed packages' versions, built
# static for Emscripten once per machine by scripts/cross-libs.sh web, which also says how SDL2's
# configure checks are seeded (sdl-checks).
#
# Installs the Debian packages it needs when they are missing.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
source scripts/deps.sh

# Debian's Emscripten runs its JavaScript tools on the system's node, whose modules live here.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

jobs=$(nproc)

fail_with_log() {  # fail_with_log MESSAGE LOG
    echo "quorvel: $1; the end of its log ($2):" >&2
    tail -n 40 "$2" >&2
    exit 1
}

# The cross-built libraries' prefix, built first when the cache has none. Sets libs, and in
# find_libs_options what a configure of this tree needs to find them.
find_libs() {
    libs=$(scripts/cross-libs.sh web)
    find_libs_options=(-DCMAKE_FIND_ROOT_PATH="$libs" -DSDL2_DIR="$libs/lib/cmake/SDL2")
}

# This machine's own build of the scene (tests/scene) in build-web-reference/, whose buffer the
# scene page must equal. Sets reference_options for the page's configure.
build_reference() {
    quorvel_require_packages "${QUORVEL_BUILD_PACKAGES[@]}" libpng-dev
    mkdir -p build-web-reference
    cmake -S . -B build-web-reference -DCMAKE_BUILD_TYPE=Release -DQUORVEL_WERROR=ON \
        -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_PROGRAM=OFF -DQUORVEL_BUILD_EXAMPLES=OFF \
        -DQUORVEL_INSTALL=OFF -DQUORVEL_BUILD_SCENE=ON >build-web-reference/configure.log 2>&1 ||
        fail_with_log "configuring the native scene failed" build-web-reference/configure.log
    cmake --build build-web-reference --parallel "$jobs" --target quorvel_scene \
        >build-web-reference/build.log 2>&1 ||
        fail_with_log "building the native scene failed" build-web-reference/build.log
    reference_options=(
        -DQUORVEL_SCENE_REFERENCE_PROGRAM="$PWD/build-web-reference/tests/scene/quorvel_scene")
}

# Configures and builds the page in build-web/; the build copies it into dist/web/.
build_page() {  # build_page WERROR(ON|OFF)
    quorvel_require_packages "${QUORVEL_WEB_PACKAGES[@]}"
    find_libs
    mkdir -p build-web
    emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release -DQUORVEL_WERROR="$1" \
        -DQUORVEL_BUILD_TESTS=ON -DQUORVEL_BUILD_EXAMPLES=OFF \
        "${find_libs_options[@]}" -DQUORVEL_CROSS_LIBS="$libs" \
        "${reference_options[@]+"${reference_options[@]}"}" \
        -DQUORVEL_WEB_DIST_DIR="$PWD/dist/web" >build-web/configure.log 2>&1 ||
        fail_with_log "configuring the page failed" build-web/configure.log
    cmake --build build-web --parallel "$jobs" >build-web/build.log 2>&1 ||
        fail_with_log "building the page failed" build-web/build.log
    local f
    for f in quorvel.html quorvel.js quorvel.wasm; do
        [ -s "dist/web/$f" ] || { echo "quorvel: the build left no dist/web/$f" >&2; exit 1; }
    done
}

case "${1:-}" in
    build)
        build_page OFF
        echo "quorvel: built dist/web/quorvel.html (serve dist/web, e.g. python3 -m http.server)"
        ;;
    test)
        build_reference
        build_page ON
        ctest --test-dir build-web -L web --parallel "$jobs" --output-on-failure --no-tests=error
        ;;
    measure)
        build_page OFF
        python3 tests/web/measure.py --page-dir dist/web --seconds "${2:-10}"
        ;;
    sdl-checks)
        quorvel_require_packages "${QUORVEL_WEB_PACKAGES[@]}"
        exec scripts/cross-libs.sh sdl-checks
        ;;
    *)
        echo "usage: scripts/web.sh build|test|measure [SECONDS]|sdl-checks" >&2
        exit 2
        ;;
esac
