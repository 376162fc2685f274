#!/usr/bin/env bash
# The Windows x86-64 build, cross-built on Debian with MinGW-w64, and its tests under Wine.
#
#   scripts/windows.sh build            dist/windows/: quorvel.exe and every DLL it needs beside it
#   scripts/windows.sh test             the build above, then under Wine: the unit tests that need
#                                       no Linux-only support and the <windows.h> test, cross-
#                                       built; the real quorvel.exe, a program linked as it is,
#                                       the scene against this machine's, and the package's
#                                       consumers, on private Xvfb servers
#   scripts/windows.sh measure [FRAMES] frames per second and CPU use of quorvel.exe under Wine
#                                       (default 500 frames)
#
# SDL2, zlib and libpng are cross-built once per machine from Debian's sources of the installed
# packages' versions (scripts/cross-libs.sh windows); the initialised Wine prefix the tests start
# from is kept in ${XDG_CACHE_HOME:-~/.cache}/quorvel/wine-<version>/prefix. Both are put in
# place whole or not at all, and reused by later runs. Installs the Debian packages it needs when
# they are missing.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
source scripts/deps.sh
source scripts/measuring.sh

cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/quorvel
wine_run=$PWD/tests/windows/wine-run.sh
source scripts/jobs.sh

say() { echo "windows: $*" >&2; }
version_of() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo unknown; }

# The cross-built libraries' prefix, built first when the cache has none, for the Windows
# presets.
find_libs() {
    QUORVEL_WINDOWS_LIBS=$(scripts/cross-libs.sh windows)
    export QUORVEL_WINDOWS_LIBS
}

# An initialised Wine prefix, from the cache or made into it. Sets template, and exports it for
# the windows-driver preset.
find_wine_template() {
    local dir
    dir="$cache_root/wine-$(version_of wine64)"
    template=$dir/prefix
    export QUORVEL_WINE_TEMPLATE=$template
    if [ -f "$template/system.reg" ] && [ -d "$template/drive_c/windows/system32" ]; then
        return 0
    fi
    mkdir -p "$dir"
    local work
    work=$(mktemp -d "$dir/.prefix.XXXXXX")
    say "initialising a Wine prefix (once per machine)"
    if ! "$wine_run" init "$work/prefix" >"$work/log" 2>&1; then
        cat "$work/log" >&2
        rm -rf "$work"
        say "the Wine prefix could not be initialised"
        exit 1
    fi
    mv -T "$work/prefix" "$template" 2>/dev/null || true
    rm -rf "$work"
    [ -f "$template/system.reg" ] || { say "no Wine prefix reached $template"; exit 1; }
}

# dist/windows/, built in build-windows/ (preset windows) and replaced whole.
build() {
    quorvel_require_packages "${QUORVEL_WINDOWS_BUILD_PACKAGES[@]}"
    find_libs
    quorvel_build windows >/dev/null
    rm -rf dist/windows.partial
    cmake --install build-windows --prefix dist/windows.partial --strip >/dev/null
    # Debian's MinGW runtime DLLs carry their debugging sections: 27 MB instead of 6.
    x86_64-w64-mingw32-strip --strip-unneeded dist/windows.partial/*.dll
    rm -rf dist/windows
    mv dist/windows.partial dist/windows
    say "built dist/windows/ ($(cd dist/windows && echo *))"
}

# build-windows-driver/ (preset windows-driver): the Linux side of the tests; builds what the
# build preset named holds.
driver() {
    quorvel_build windows-driver "$1"
}

test_stage() {
    quorvel_require_packages "${QUORVEL_TEST_PACKAGES[@]}" "${QUORVEL_WINDOWS_TEST_PACKAGES[@]}"
    build
    find_wine_template

    say "unit tests, cross-built, under Wine"
    # The prefix the windows-test preset names, over the initialised one.
    prefix=$PWD/build-windows-test/wine-prefix  # global: the exit trap needs it
    quorvel_build windows-test
    "$wine_run" prefix "$template" "$prefix"
    trap '"$wine_run" stop "$prefix"' EXIT
    "$wine_run" start "$prefix"
    CTEST_PARALLEL_LEVEL=$test_jobs ctest --preset windows-test
    "$wine_run" stop "$prefix"
    trap - EXIT

    say "quorvel.exe as one .exe: SDL2, libpng, zlib and the C++ runtime linked in"
    quorvel_build windows-static >/dev/null

    say "quorvel.exe and the argument program under Wine, on private X servers"
    driver windows-driver
    CTEST_PARALLEL_LEVEL=$test_jobs ctest --preset windows-driver
}

# Frames per second and CPU use of dist/windows/quorvel.exe under Wine on a private Xvfb server,
# as scripts/measure.sh reports them for the native program. Frames are counted where each one
# ends under Wine (every glXSwapBuffers, time-stamped by glxprobe), CPU by /usr/bin/time for the
# program's process and from /proc for the wineserver working for it.
measure() {
    quorvel_require_packages "${QUORVEL_TEST_PACKAGES[@]}" "${QUORVEL_WINDOWS_TEST_PACKAGES[@]}" \
        time
    build
    find_wine_template
    driver windows-harness >/dev/null
    exec build-windows-driver/tests/qvx run -- "$0" --measure-inner "$template" "${1:-500}"
}

measure_inner() {
    local template=$1 frames=$2
    work=$(mktemp -d)  # global: the exit trap needs it
    trap '"$wine_run" stop "$work/prefix"; rm -rf "$work"' EXIT
    "$wine_run" prefix "$template" "$work/prefix"
    # The wineserver in the foreground, so that its CPU time can be read; then Wine's services.
    (export WINEPREFIX="$work/prefix" WINEDEBUG=-all
        exec /usr/lib/wine/wineserver -f -p </dev/null >/dev/null 2>&1) &
    local server_pid=$!
    "$wine_run" start "$work/prefix"
    "$wine_run" desktop "$work/prefix"
    local ticks_before
    ticks_before=$(awk '{print $14 + $15}' "/proc/$server_pid/stat")

    LD_PRELOAD=$PWD/build-windows-driver/tests/windows/libglxprobe.so QVGLX_TRACE=$work/trace \
        SDL_VIDEODRIVER= /usr/bin/time -v -o "$work/time" \
        "$wine_run" run "$work/prefix" dist/windows/quorvel.exe &
    local pid=$!
    quorvel_wait_for_frames "$pid" quorvel.exe "$work/trace" " glXSwapBuffers(" "$frames"
    build-windows-driver/tests/qvx close
    wait "$pid"
    local ticks_after
    ticks_after=$(awk '{print $14 + $15}' "/proc/$server_pid/stat")

    quorvel_frame_summary "$work/trace" " glXSwapBuffers(" "$frames"
    quorvel_time_summary "$work/time" " (quorvel.exe)"
    local elapsed
    elapsed=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0
        for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }' "$work/time")
    awk -v t="$((ticks_after - ticks_before))" -v hz="$(getconf CLK_TCK)" -v s="$elapsed" \
        'BEGIN { printf "wineserver CPU use:      %.0f%% of one core over the same run\n",
                 100 * t / hz / s }'
}

case "${1:-}" in
    build) build ;;
    test) test_stage ;;
    measure) measure "${2:-500}" ;;
    --measure-inner) measure_inner "$2" "$3" ;;
    *)
        echo "usage: scripts/windows.sh build | test | measure [FRAMES]" >&2
        exit 2
        ;;
esac
