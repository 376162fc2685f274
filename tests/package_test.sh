#!/usr/bin/env bash
# The framework as a package, used the three ways a program outside the tree would use it, for
# this machine, for Windows or for the browser. Each way builds tests/package/frame.cpp, runs it
# for one frame and checks what it printed.
#
#   package_test.sh MODE BUILD SOURCE WORK CXX [PLATFORM]
#
#   MODE find-package   cmake --install BUILD into WORK/prefix, then find_package(Quorvel)
#                       through CMAKE_PREFIX_PATH (CMAKE_FIND_ROOT_PATH when cross-building)
#        subdirectory   add_subdirectory(SOURCE): no tests, examples or program, plain header
#                       names hidden
#        pkg-config     cmake --install, then one compiler call with `pkg-config --cflags --libs
#                       quorvel` (--static when cross-building: the libraries there are static)
#        replay         (native only) cmake --install, then tests/package/replay's golden-frame
#                       test (quorvel_add_replay_test) passes on a recording of its program and
#                       fails, naming the frame, on a recording of the program drawing otherwise
#   PLATFORM native     (the default) BUILD is this machine's; the program runs on SDL's
#                       offscreen driver
#            windows    BUILD is a MinGW-w64 cross build, CXX its compiler; the program runs under
#                       Wine (QUORVEL_WINE_TEMPLATE: the initialised prefix to make its own over)
#                       on $DISPLAY
#            web        BUILD is an Emscripten build, CXX em++; the program's script, in a page
#                       made of src/shell.html, runs in headless Chromium (tests/web/page_test.py)
#
# Cross-building, QUORVEL_CROSS_LIBS names the prefix of the cross-built SDL2, zlib and libpng
# (scripts/cross-libs.sh).
set -euo pipefail
shopt -s inherit_errexit
mode=$1 build=$2 source=$3 work=$4 cxx=$5 platform=${6:-native}
rm -rf "$work"
mkdir -p "$work"
flags="-Wall -Wextra -Werror"
expected="one frame: buffer 32x24 at (0, 0) size 64x48, pixel 0xffff0000; font data: not a font"
expected+=" FreeType reads"

fail() {
    echo "package_test ($mode, $platform): $*" >&2
    exit 1
}

# What a CMake consumer is configured with, and the name of the program it builds.
consumer_options=(-DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags")
configure=(cmake)
program=frame
case "$platform" in
    native) ;;
    windows)
        [ -n "${QUORVEL_CROSS_LIBS:-}" ] || fail "QUORVEL_CROSS_LIBS is not set"
        consumer_options=(-DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-w64-x86_64.cmake"
            -DCMAKE_CXX_FLAGS="$flags")
        program=frame.exe
        ;;
    web)
        [ -n "${QUORVEL_CROSS_LIBS:-}" ] || fail "QUORVEL_CROSS_LIBS is not set"
        export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
        configure=(emcmake cmake)
        consumer_options=(-DCMAKE_CXX_FLAGS="$flags")
        program=frame.js
        ;;
    *) fail "unknown platform" ;;
esac

# Where the consumer finds the package: the prefix it was installed in, and when cross-building
# the cross-built libraries too (both through the toolchain's root path).
find_options() {  # find_options PREFIX-OR-EMPTY
    if [ "$platform" = native ]; then
        [ -n "$1" ] && echo "-DCMAKE_PREFIX_PATH=$1"
    else
        echo "-DCMAKE_FIND_ROOT_PATH=${1:+$1;}$QUORVEL_CROSS_LIBS"
    fi
    return 0
}

# Runs the program at $1 for one frame and checks its line. QUORVEL_RUN_PRELOAD, when set, is
# preloaded into a native program run (not into the compilers).
run_frame() {
    local out status=0
    case "$platform" in
        native)
            out=$(SDL_VIDEODRIVER=offscreen LD_PRELOAD="${QUORVEL_RUN_PRELOAD:-}" "$1") ||
                status=$?
            ;;
        windows)
            [ -n "${QUORVEL_WINE_TEMPLATE:-}" ] || fail "QUORVEL_WINE_TEMPLATE is not set"
            local dll
            for dll in "$QUORVEL_CROSS_LIBS"/bin/*.dll; do
                cp "$dll" "$(dirname "$1")/"
            done
            for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
                cp "$("$cxx" -print-file-name="$dll")" "$(dirname "$1")/"
            done
            local wine_run=$source/tests/windows/wine-run.sh
            "$wine_run" prefix "$QUORVEL_WINE_TEMPLATE" "$work/wine-prefix"
            "$wine_run" desktop "$work/wine-prefix"
            out=$(SDL_VIDEODRIVER= "$wine_run" run "$work/wine-prefix" "$1") || status=$?
            "$wine_run" stop "$work/wine-prefix"
            out=${out//$'\r'/}
            ;;
        web)
            # The program's page: src/shell.html around the script the consumer built.
            local name
            name=$(basename "$1" .js)
            sed "s|{{{ SCRIPT }}}|<script async src=\"$name.js\"></script>|" \
                "$source/src/shell.html" >"$(dirname "$1")/$name.html"
            out=$(python3 "$source/tests/web/page_test.py" --page-dir "$(dirname "$1")" \
                --run-page "$name.html") || status=$?
            ;;
    esac
    [ "$status" -eq 0 ] || fail "$1 exited with status $status: $out"
    [ "$out" = "$expected" ] || fail "$1 printed '$out', expected '$expected'"
    echo "$1: $out"
}

install_into() {
    cmake --install "$build" --prefix "$1" >"$work/install.log"
    for f in include/quorvel/screen.h include/quorvel/system.h include/quorvel/csdl.h \
        include/quorvel/color.h include/quorvel/draw.h include/quorvel/viewport.h \
        include/quorvel/pacer.h include/quorvel/pngfile.h include/quorvel/text.h; do
        [ -f "$1/$f" ] || fail "not installed: $f"
    done
    find "$1" -name libquorvel.a | grep -q . || fail "not installed: libquorvel.a"
    find "$1" -path '*cmake/Quorvel/QuorvelConfig.cmake' | grep -q . ||
        fail "not installed: QuorvelConfig.cmake"
    find "$1" -path '*pkgconfig/quorvel.pc' | grep -q . || fail "not installed: quorvel.pc"
}

# The installed headers are the public ones alone: none says it is internal, each compiles on its
# own with nothing but the installed tree and SDL2 (so it reaches no header that was left out),
# without a warning under -Wpedantic as well, through pkg-config's flags as a consumer's build
# gets them (CFLAGS: `pkg-config --cflags quorvel`), and docs/api.md names every declaration in
# them.
check_installed_headers() {
    local dir=$1/include/quorvel cflags=$2 header name
    for header in "$dir"/*; do
        name=$(basename "$header")
        [[ $name == *.h ]] || fail "installed a file that is no header: include/quorvel/$name"
        if grep -q "Internal to the framework" "$header"; then
            fail "installed an internal header: include/quorvel/$name"
        fi
        # shellcheck disable=SC2046  # the flags are separate words
        echo "#include <quorvel/$name>" | "$cxx" -std=c++17 $flags -Wpedantic -fsyntax-only \
            -x c++ - $cflags ||
            fail "include/quorvel/$name does not compile on its own, under -Wpedantic, with" \
                "pkg-config's flags ($cflags)"
    done
    python3 "$source/scripts/api-check.py" "$1/include" "$source/docs/api.md" ||
        fail "docs/api.md misses declarations of the installed headers"
}

case "$mode" in
    find-package)
        install_into "$work/prefix"
        "${configure[@]}" -S "$source/tests/package/consumer" -B "$work/consumer" \
            $(find_options "$work/prefix") "${consumer_options[@]}" >"$work/configure.log" 2>&1 ||
            { cat "$work/configure.log"; fail "configuring against the installed package failed"; }
        cmake --build "$work/consumer" >"$work/build.log" 2>&1 ||
            { cat "$work/build.log"; fail "building against the installed package failed"; }
        run_frame "$work/consumer/$program"
        ;;
    subdirectory)
        # A Debug consumer: the framework's own sources are compiled optimised all the same.
        "${configure[@]}" -S "$source/tests/package/subdirectory" -B "$work/subdirectory" \
            -DQUORVEL_SOURCE_DIR="$source" -DCMAKE_BUILD_TYPE=Debug $(find_options "") \
            "${consumer_options[@]}" >"$work/configure.log" 2>&1 ||
            { cat "$work/configure.log"; fail "configuring with add_subdirectory failed"; }
        targets=$(cmake --build "$work/subdirectory" --target help)
        for t in csdl_test examples_test quorvel_paint quorvel_bounce quorvel_bench quorvel \
            quorvel_scene; do
            if grep -qx "\.\.\. $t" <<<"$targets"; then
                fail "add_subdirectory defines $t, which was not asked for"
            fi
        done
        if [ "$platform" = native ]; then
            grep -q -- "-O2" "$work/subdirectory/quorvel/CMakeFiles/quorvel_framework.dir/flags.make" ||
                fail "a Debug consumer compiles the framework unoptimised"
            # The README's install command configures no tests either.
            (cd "$source" && cmake --preset release -B "$work/readme-install" \
                -DCMAKE_CXX_COMPILER="$cxx" >"$work/readme.log" 2>&1) ||
                { cat "$work/readme.log"; fail "configuring as the README's install does failed"; }
            targets=$(cmake --build "$work/readme-install" --target help)
            for t in csdl_test screen_test sdlprobe xharness qvx quorvel_scene quorvel_bench; do
                if grep -qx "\.\.\. $t" <<<"$targets"; then
                    fail "the README's install command builds $t"
                fi
            done
        fi
        cmake --build "$work/subdirectory" --parallel 2 >"$work/build.log" 2>&1 ||
            { cat "$work/build.log"; fail "building with add_subdirectory failed"; }
        if cmake --build "$work/subdirectory" --target plain_include >"$work/plain.log" 2>&1; then
            fail "#include \"screen.h\" compiled in a parent project"
        fi
        grep -q "screen.h" "$work/plain.log" || { cat "$work/plain.log"; fail "plain_include failed for another reason"; }
        run_frame "$work/subdirectory/$program"
        ;;
    pkg-config)
        install_into "$work/prefix"
        pc=$(dirname "$(find "$work/prefix" -path '*pkgconfig/quorvel.pc')")
        if [ "$platform" = native ]; then
            pkg=$(PKG_CONFIG_PATH="$pc" pkg-config --cflags --libs quorvel) ||
                fail "pkg-config does not know quorvel"
        else
            # Only the package's and the cross-built libraries' .pc files, never this machine's.
            pkg=$(PKG_CONFIG_LIBDIR="$pc:$QUORVEL_CROSS_LIBS/lib/pkgconfig" PKG_CONFIG_PATH= \
                pkg-config --static --cflags --libs quorvel) ||
                fail "pkg-config does not know quorvel"
        fi
        echo "pkg-config --cflags --libs quorvel: $pkg"
        grep -qw -- "-DQUORVEL_HAS_PNG=1" <<<"$pkg" || fail "pkg-config's flags do not define QUORVEL_HAS_PNG"
        if [ "$platform" = native ]; then
            check_installed_headers "$work/prefix" "$(PKG_CONFIG_PATH="$pc" pkg-config --cflags quorvel)"
        fi
        # shellcheck disable=SC2086  # the flags are separate words
        "$cxx" -std=c++17 $flags "$source/tests/package/frame.cpp" -o "$work/$program" $pkg ||
            fail "compiling with pkg-config's flags failed"
        run_frame "$work/$program"
        ;;
    replay)
        [ "$platform" = native ] || fail "the replay mode runs natively only"
        install_into "$work/prefix"
        recording=$work/replayed.qvr
        cmake -S "$source/tests/package/replay" -B "$work/replay" $(find_options "$work/prefix") \
            "${consumer_options[@]}" -DRECORDING="$recording" >"$work/configure.log" 2>&1 ||
            { cat "$work/configure.log"; fail "configuring the replay consumer failed"; }
        cmake --build "$work/replay" >"$work/build.log" 2>&1 ||
            { cat "$work/build.log"; fail "building the replay consumer failed"; }
        record() {  # record [ARGUMENT]: a headless run of the program into the recording
            SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy QUORVEL_RECORD="$recording" \
                LD_PRELOAD="${QUORVEL_RUN_PRELOAD:-}" "$work/replay/replayed" "$@" ||
                fail "recording the program failed"
        }
        record
        (cd "$work/replay" && ctest --output-on-failure) >"$work/ctest.log" 2>&1 ||
            { cat "$work/ctest.log"; fail "the golden-frame test failed on the program's own recording"; }
        for n in 000001 000030; do
            [ -f "$work/replay/frames/frame-$n.png" ] || fail "no frame-$n.png was saved"
        done
        record --other
        if (cd "$work/replay" && ctest --output-on-failure) >"$work/ctest.log" 2>&1; then
            cat "$work/ctest.log"
            fail "the golden-frame test passed on a recording of other frames"
        fi
        # The frames the passing run saved let the line name the first differing pixel too.
        grep -Eq "^replay: frame 10 differs from the recording \(first at \([0-9]+, [0-9]+\): 0x[0-9A-F]{6}, 0x[0-9A-F]{6} in the frame-000010.png saved before\)$" \
            "$work/ctest.log" ||
            { cat "$work/ctest.log"; fail "the failing test did not name frame 10 and its pixel"; }
        echo "replay: passed on its recording, failed at frame 10 on the other"
        ;;
    *)
        fail "unknown mode"
        ;;
esac
