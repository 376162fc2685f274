#!/usr/bin/env bash
# The browser platform: SDL2 built for Emscripten, the page built from the same sources as the
# desktop program, and the page's tests in headless Chromium.
#
#   scripts/web.sh build            dist/web/quorvel.html with its .js and .wasm (Release)
#   scripts/web.sh test             builds the page (warnings as errors), then runs its tests in
#                                   headless Chromium through CTest (label web)
#   scripts/web.sh measure [SECS]   frames per second and CPU use of the page in headless
#                                   Chromium over SECS seconds (default 10)
#   scripts/web.sh sdl-checks       regenerates cmake/web/sdl2-checks.cmake from a full,
#                                   unseeded configure of SDL2 (about four minutes)
#
# SDL2 comes from Debian's source package (scripts/sdl-source.sh), built static with emcmake and
# installed once per machine into ${XDG_CACHE_HOME:-~/.cache}/quorvel/
# sdl2-<SDL version>-emscripten-<emcc version>/; later runs reuse it. SDL's configure runs about
# 160 checks one after another, each a compile and link with emcc: cmake/web/sdl2-checks.cmake
# holds their results from a real configure, so that a cold build skips them. It is used only
# when it was recorded for the same SDL, emcc and options; otherwise the configure runs in full.
#
# Installs the Debian packages it needs when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

# Debian's Emscripten runs its JavaScript tools on the system's node, whose modules live here.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

jobs=$(nproc)
checks_file=cmake/web/sdl2-checks.cmake
sdl_options=(-DCMAKE_BUILD_TYPE=Release -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF
    -DSDL2_DISABLE_UNINSTALL=ON)

work_dirs=()
cleanup() {
    local d
    for d in "${work_dirs[@]+"${work_dirs[@]}"}"; do
        rm -rf "$d"
    done
}
trap cleanup EXIT

fail_with_log() {  # fail_with_log MESSAGE LOG
    echo "quorvel: $1; the end of its log ($2):" >&2
    tail -n 40 "$2" >&2
    exit 1
}

# The identity of an SDL2 build: what its check results and its installed files depend on.
# Sets sdl_version, emcc_version and sdl_key.
sdl_identity() {
    sdl_version=$(dpkg-query -W -f='${Version}' libsdl2-dev)
    emcc_version=$(emcc -dumpversion)
    sdl_key="SDL2 $sdl_version, emcc $emcc_version, ${sdl_options[*]}"
}

# The SDL2 for Emscripten in the per-machine cache, built and installed first if it is missing
# or was built another way. Sets sdl_prefix.
ensure_sdl() {
    sdl_identity
    local cache=${XDG_CACHE_HOME:-$HOME/.cache}/quorvel
    sdl_prefix=$cache/sdl2-$sdl_version-emscripten-$emcc_version
    local stamp=quorvel-build-key
    if [ -f "$sdl_prefix/$stamp" ] && [ "$(cat "$sdl_prefix/$stamp")" = "$sdl_key" ]; then
        return 0
    fi

    local source
    source=$(scripts/sdl-source.sh)
    mkdir -p "$cache"
    local work
    work=$(mktemp -d "$cache/.sdl2-emscripten-build.XXXXXX")
    work_dirs+=("$work")

    local seed=()
    if [ -f "$checks_file" ] && grep -qxF "# key: $sdl_key" "$checks_file"; then
        seed=(-C "$PWD/$checks_file")
        echo "quorvel: building SDL2 $sdl_version for Emscripten $emcc_version" \
             "(configure checks from $checks_file) into $sdl_prefix" >&2
    else
        echo "quorvel: building SDL2 $sdl_version for Emscripten $emcc_version into $sdl_prefix;" \
             "$checks_file was not recorded for this SDL and emcc, so SDL's configure runs" \
             "every check (about four minutes; scripts/web.sh sdl-checks records them)" >&2
    fi
    emcmake cmake "${seed[@]}" -S "$source" -B "$work/build" "${sdl_options[@]}" \
        -DCMAKE_INSTALL_PREFIX="$sdl_prefix" >"$work/configure.log" 2>&1 ||
        fail_with_log "SDL2's configure for Emscripten failed" "$work/configure.log"
    cmake --build "$work/build" --parallel "$jobs" >"$work/build.log" 2>&1 ||
        fail_with_log "SDL2's build for Emscripten failed" "$work/build.log"
    DESTDIR="$work/stage" cmake --install "$work/build" >"$work/install.log" 2>&1 ||
        fail_with_log "SDL2's install failed" "$work/install.log"
    printf '%s\n' "$sdl_key" >"$work/stage$sdl_prefix/$stamp"

    # Complete or absent, never half there: the finished tree is renamed into place. A run that
    # finished the same build meanwhile wins; a build made another way is replaced.
    installed_key() { cat "$sdl_prefix/$stamp" 2>/dev/null || true; }
    if [ "$(installed_key)" = "$sdl_key" ]; then
        return 0
    fi
    if [ -e "$sdl_prefix" ]; then
        mv -T "$sdl_prefix" "$work/replaced"
    fi
    if ! mv -T "$work/stage$sdl_prefix" "$sdl_prefix" 2>/dev/null &&
        [ "$(installed_key)" != "$sdl_key" ]; then
        echo "quorvel: could not install SDL2 into $sdl_prefix" >&2
        exit 1
    fi
}

# Configures and builds the page in build-web/; the build copies it into dist/web/.
build_page() {  # build_page WERROR(ON|OFF)
    quorvel_require_packages "${QUORVEL_WEB_PACKAGES[@]}"
    ensure_sdl
    mkdir -p build-web
    emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release -DQUORVEL_WERROR="$1" \
        -DQUORVEL_BUILD_TESTS=ON -DQUORVEL_BUILD_EXAMPLES=OFF \
        -DSDL2_DIR="$sdl_prefix/lib/cmake/SDL2" -DQUORVEL_WEB_DIST_DIR="$PWD/dist/web" \
        >build-web/configure.log 2>&1 ||
        fail_with_log "configuring the page failed" build-web/configure.log
    cmake --build build-web --parallel "$jobs" >build-web/build.log 2>&1 ||
        fail_with_log "building the page failed" build-web/build.log
    local f
    for f in quorvel.html quorvel.js quorvel.wasm; do
        [ -s "dist/web/$f" ] || { echo "quorvel: the build left no dist/web/$f" >&2; exit 1; }
    done
}

# Runs SDL2's configure in full, without seeding, and records its check results.
record_checks() {
    quorvel_require_packages "${QUORVEL_WEB_PACKAGES[@]}"
    sdl_identity
    local source work
    source=$(scripts/sdl-source.sh)
    work=$(mktemp -d)
    work_dirs+=("$work")
    echo "quorvel: running SDL2's full configure for Emscripten (about four minutes)" >&2
    emcmake cmake -S "$source" -B "$work/build" "${sdl_options[@]}" \
        >"$work/configure.log" 2>&1 ||
        fail_with_log "SDL2's configure for Emscripten failed" "$work/configure.log"
    # Every check leaves its result as an internal cache entry: HAVE_*, LIBC_IS_GLIBC and
    # STDC_HEADERS. CMake's own state, package-search notes and GNUInstallDirs' are left out.
    {
        echo "# SDL2's configure-check results under Emscripten, recorded by"
        echo "# 'scripts/web.sh sdl-checks' from a full configure. scripts/web.sh seeds SDL2's"
        echo "# configure with them (cmake -C) only when the key below matches exactly."
        echo "# key: $sdl_key"
        sed -n -E 's/^([A-Za-z][A-Za-z0-9_]*):INTERNAL=(.*)$/\1 \2/p' "$work/build/CMakeCache.txt" |
            grep -v -E '^(CMAKE_|FIND_PACKAGE_MESSAGE_DETAILS_)|-ADVANCED ' |
            awk '{ v = $0; sub(/^[^ ]+ /, "", v); gsub(/[\\"$]/, "\\\\&", v)
                   printf "set(%s \"%s\" CACHE INTERNAL \"\")\n", $1, v }'
    } >"$work/checks.cmake"
    local count
    count=$(grep -c '^set(' "$work/checks.cmake")
    if [ "$count" -lt 100 ]; then
        echo "quorvel: only $count check results in SDL2's cache; not recording them" >&2
        exit 1
    fi
    mv "$work/checks.cmake" "$checks_file"
    echo "quorvel: recorded $count check results in $checks_file" >&2
}

case "${1:-}" in
    build)
        build_page OFF
        echo "quorvel: built dist/web/quorvel.html (serve dist/web, e.g. python3 -m http.server)"
        ;;
    test)
        build_page ON
        ctest --test-dir build-web -L web --parallel "$jobs" --output-on-failure --no-tests=error
        ;;
    measure)
        build_page OFF
        python3 tests/web/measure.py --page-dir dist/web --seconds "${2:-10}"
        ;;
    sdl-checks)
        record_checks
        ;;
    *)
        echo "usage: scripts/web.sh build|test|measure [SECONDS]|sdl-checks" >&2
        exit 2
        ;;
esac
