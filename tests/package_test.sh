#!/usr/bin/env bash
# The framework as a package, used the three ways a program outside the tree would use it. Each
# way builds tests/package/frame.cpp, runs it for one frame on SDL's offscreen driver and checks
# what it printed.
#
#   package_test.sh find-package  BUILD SOURCE WORK CXX   cmake --install BUILD into WORK/prefix,
#                                                          then find_package(Quorvel) through
#                                                          CMAKE_PREFIX_PATH
#   package_test.sh subdirectory  BUILD SOURCE WORK CXX   add_subdirectory(SOURCE): no tests, no
#                                                          examples, plain header names hidden
#   package_test.sh pkg-config    BUILD SOURCE WORK CXX   cmake --install, then one compiler call
#                                                          with `pkg-config --cflags --libs quorvel`
set -euo pipefail
mode=$1 build=$2 source=$3 work=$4 cxx=$5
rm -rf "$work"
mkdir -p "$work"
flags="-Wall -Wextra -Werror"
expected="one frame: buffer 32x24 at (0, 0) size 64x48, pixel 0xffff0000"

fail() {
    echo "package_test ($mode): $*" >&2
    exit 1
}

# QUORVEL_RUN_PRELOAD, when set, is preloaded into the program run (not into the compilers).
run_frame() {
    local out
    out=$(SDL_VIDEODRIVER=offscreen LD_PRELOAD="${QUORVEL_RUN_PRELOAD:-}" "$1") ||
        fail "$1 exited with status $?"
    [ "$out" = "$expected" ] || fail "$1 printed '$out', expected '$expected'"
    echo "$1: $out"
}

install_into() {
    cmake --install "$build" --prefix "$1" >"$work/install.log"
    for f in include/quorvel/screen.h include/quorvel/system.h include/quorvel/csdl.h \
        include/quorvel/color.h include/quorvel/draw.h include/quorvel/viewport.h \
        include/quorvel/pacer.h; do
        [ -f "$1/$f" ] || fail "not installed: $f"
    done
    find "$1" -name libquorvel.a | grep -q . || fail "not installed: libquorvel.a"
    find "$1" -path '*cmake/Quorvel/QuorvelConfig.cmake' | grep -q . ||
        fail "not installed: QuorvelConfig.cmake"
    find "$1" -path '*pkgconfig/quorvel.pc' | grep -q . || fail "not installed: quorvel.pc"
}

case "$mode" in
    find-package)
        install_into "$work/prefix"
        cmake -S "$source/tests/package/consumer" -B "$work/consumer" \
            -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_CXX_COMPILER="$cxx" \
            -DCMAKE_CXX_FLAGS="$flags" >"$work/configure.log" ||
            { cat "$work/configure.log"; fail "configuring against the installed package failed"; }
        cmake --build "$work/consumer" >"$work/build.log" 2>&1 ||
            { cat "$work/build.log"; fail "building against the installed package failed"; }
        run_frame "$work/consumer/frame"
        ;;
    subdirectory)
        cmake -S "$source/tests/package/subdirectory" -B "$work/subdirectory" \
            -DQUORVEL_SOURCE_DIR="$source" -DCMAKE_CXX_COMPILER="$cxx" \
            -DCMAKE_CXX_FLAGS="$flags" >"$work/configure.log" ||
            { cat "$work/configure.log"; fail "configuring with add_subdirectory failed"; }
        targets=$(cmake --build "$work/subdirectory" --target help)
        for t in csdl_test examples_test quorvel_paint quorvel_bounce quorvel_bench quorvel; do
            if grep -qx "\.\.\. $t" <<<"$targets"; then
                fail "add_subdirectory defines $t, which was not asked for"
            fi
        done
        cmake --build "$work/subdirectory" --parallel 2 >"$work/build.log" 2>&1 ||
            { cat "$work/build.log"; fail "building with add_subdirectory failed"; }
        if cmake --build "$work/subdirectory" --target plain_include >"$work/plain.log" 2>&1; then
            fail "#include \"screen.h\" compiled in a parent project"
        fi
        grep -q "screen.h" "$work/plain.log" || { cat "$work/plain.log"; fail "plain_include failed for another reason"; }
        run_frame "$work/subdirectory/frame"
        ;;
    pkg-config)
        install_into "$work/prefix"
        pc=$(dirname "$(find "$work/prefix" -path '*pkgconfig/quorvel.pc')")
        pkg=$(PKG_CONFIG_PATH="$pc" pkg-config --cflags --libs quorvel) ||
            fail "pkg-config does not know quorvel"
        echo "pkg-config --cflags --libs quorvel: $pkg"
        # shellcheck disable=SC2086  # the flags are separate words
        "$cxx" -std=c++17 $flags "$source/tests/package/frame.cpp" -o "$work/frame" $pkg ||
            fail "compiling with pkg-config's flags failed"
        run_frame "$work/frame"
        ;;
    *)
        fail "unknown mode"
        ;;
esac
