#!/usr/bin/env bash
# Builds Quorvel and runs the whole test suite, in stages:
#   1. Debug build, warnings as errors: unit tests on SDL's offscreen driver and the real event
#      queue, end-to-end tests of the real program on private Xvfb servers, a 3,000-frame run
#      and memcheck runs under valgrind.
#   2. The same suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
#   3. libFuzzer targets (clang), each replaying its committed corpus and then fuzzing for
#      QUORVEL_FUZZ_SECONDS (default 60).
#   4. The portable build (QUORVEL_PORTABLE=ON, clang): the plain C++ paths, with no 128-bit
#      integer type, inline assembly or processor-specific fill, through every unit test.
#   5. Wayland: the real program on private headless sway compositors through SDL's wayland
#      driver (scripts/wayland.sh test).
#   6. The browser build (Emscripten, SDL2 from Debian's source, cached per machine): the page
#      from dist/web/ on a local server in headless Chromium (scripts/web.sh test).
#   7. Windows x86-64, cross-built with MinGW-w64 (SDL2 from Debian's source, cached per
#      machine): the unit tests that need no Linux-only support, the real quorvel.exe and a
#      program linked as it is, under Wine on private Xvfb servers (scripts/windows.sh test).
# Each build tree is described once, in CMakePresets.json: configure, build and test presets of
# one name (debug, asan, fuzz and portable here; the platform scripts' own), which
# `cmake --workflow --preset NAME` also runs by hand. Compile jobs and tests run as many at once
# as the machine has cores, or as CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL say.
# Installs the Debian packages every stage needs, when they are missing, before the first stage.
# Fails on the first failing stage, and says which one it was, with the time of each stage so far
# and the total.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
source scripts/deps.sh
quorvel_require_packages "${QUORVEL_TEST_PACKAGES[@]}" "${QUORVEL_BENCH_PACKAGES[@]}" valgrind clang \
    libclang-rt-14-dev "${QUORVEL_WAYLAND_PACKAGES[@]}" "${QUORVEL_WEB_PACKAGES[@]}" \
    "${QUORVEL_WINDOWS_TEST_PACKAGES[@]}" ccache

# The stages' build trees, and the consumers the package tests build, compile much the same
# sources again and again: through ccache they share the objects, within a run and from one run
# to the next (its cache is per machine: ${XDG_CACHE_HOME:-~/.cache}/ccache), whichever directory
# the clone is in: paths under it count as relative ones, and the working directory not at all.
# QUORVEL_CCACHE=0 compiles everything afresh.
if [ "${QUORVEL_CCACHE:-1}" != 0 ]; then
    export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
    export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
fi

# What varies per machine reaches the presets through the environment: the job counts and the
# fuzzing time here, the cross-built libraries and the Wine prefix in the platform scripts.
source scripts/jobs.sh
export QUORVEL_FUZZ_SECONDS=${QUORVEL_FUZZ_SECONDS:-60}
# Each stage's heading; the time the one before took, and the total at the end, go to the log too.
# On a failure, wherever it happens, the stage it happened in and the times so far.
stage_start=$SECONDS
stage_name=
stage_times=()
stage_done() {
    if [ -n "$stage_name" ]; then
        stage_times+=("$(printf '%s: %d s' "${stage_name%%:*}" $((SECONDS - stage_start)))")
        printf '==== %s\n' "${stage_times[-1]}"
    fi
    stage_name=
    stage_start=$SECONDS
}
stage() {
    stage_done
    stage_name=$*
    printf '\n==== %s\n' "$*"
}
report_failure() {
    local status=$?
    [ "$status" -eq 0 ] && return
    printf '\n==== FAILED (status %d) in stage %s after %d s\n' "$status" \
        "${stage_name:-(before the first stage)}" $((SECONDS - stage_start))
    local t
    for t in "${stage_times[@]+"${stage_times[@]}"}"; do
        printf '====   passed %s\n' "$t"
    done
    printf '==== total %d s\n' "$SECONDS"
}
trap report_failure EXIT

stage "1/7 Debug build: unit, end-to-end and endurance tests"
# Every preset is read and checked here, so a broken one fails the first stage. The benchmarks
# are built too, so that they keep compiling; scripts/bench.sh runs them.
cmake --list-presets=all >/dev/null
quorvel_build debug
CTEST_PARALLEL_LEVEL=$test_jobs ctest --preset debug

stage "2/7 AddressSanitizer + UndefinedBehaviorSanitizer build: the same suite"
quorvel_build asan
CTEST_PARALLEL_LEVEL=$test_jobs ctest --preset asan

stage "3/7 libFuzzer: corpus replay, then ${QUORVEL_FUZZ_SECONDS} s of fuzzing per target"
quorvel_build fuzz
CTEST_PARALLEL_LEVEL=$test_jobs ctest --preset fuzz

stage "4/7 Portable build (QUORVEL_PORTABLE=ON, clang): the unit tests"
quorvel_build portable
CTEST_PARALLEL_LEVEL=$test_jobs ctest --preset portable

stage "5/7 Wayland: the program on a private headless sway"
scripts/wayland.sh test

stage "6/7 Web: the page from dist/web/ in headless Chromium"
scripts/web.sh test

stage "7/7 Windows (MinGW-w64 cross-build) under Wine: unit tests, the real quorvel.exe, arguments"
scripts/windows.sh test
stage_done
printf '\n==== all stages passed in %d s\n' "$SECONDS"
