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

source scripts/jobs.sh

fail_with_log() {  # fail_with_log MESSAGE LOG
    echo "quorvel: $1; the end of its log ($2):" >&2
    tail -n 40 "$2" >&2
    exit 1
}

# The cross-built libraries' prefix, built first when the cache has none, and Emscripten, for the
# web presets.
find_libs() {
    QUORVEL_WEB_LIBS=$(scripts/cross-libs.sh web)
    QUORVEL_EMSCRIPTEN_ROOT=${QUORVEL_EMSCRIPTEN_ROOT:-$(em-config EMSCRIPTEN_ROOT)}
    export QUORVEL_WEB_LIBS QUORVEL_EMSCRIPTEN_ROOT
}

# This machine's own build of the scene (tests/scene) in build-web-reference/, whose buffer the
# scene page must equal (preset web-reference).
build_reference() {
    quorvel_require_packages "${QUORVEL_BUILD_PACKAGES[@]}" libpng-dev
    mkdir -p build-web-reference
    cmake --preset web-reference >build-web-reference/configure.log 2>&1 ||
        fail_with_log "configuring the native scene failed" build-web-reference/configure.log
    CMAKE_BUILD_PARALLEL_LEVEL=$build_jobs cmake --build --preset web-reference \
        >build-web-reference/build.log 2>&1 ||
        fail_with_log "building the native scene failed" build-web-reference/build.log
}

# Configures and builds the page in build-web/ with the preset named (web: warnings as errors,
# the scene compared with build-web-reference's; web-dist); the build copies it into dist/web/.
build_page() {  # build_page PRESET
    quorvel_require_packages "${QUORVEL_WEB_PACKAGES[@]}"
    find_libs
    mkdir -p build-web
    cmake --preset "$1" >build-web/configure.log 2>&1 ||
        fail_with_log "configuring the page failed" build-web/configure.log
    CMAKE_BUILD_PARALLEL_LEVEL=$build_jobs cmake --build --preset "$1" >build-web/build.log 2>&1 ||
        fail_with_log "building the page failed" build-web/build.log
    local f
    for f in quorvel.html quorvel.js quorvel.wasm; do
        [ -s "dist/web/$f" ] || { echo "quorvel: the build left no dist/web/$f" >&2; exit 1; }
    done
}

case "${1:-}" in
    build)
        build_page web-dist
        echo "quorvel: built dist/web/quorvel.html (serve dist/web, e.g. python3 -m http.server)"
        ;;
    test)
        build_reference
        build_page web
        CTEST_PARALLEL_LEVEL=$test_jobs ctest --preset web
        ;;
    measure)
        build_page web-dist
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
