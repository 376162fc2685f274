#!/usr/bin/env bash
# Sourced by the scripts that build and test through the presets (CMakePresets.json): how many
# compile jobs and tests run at once, as many as this machine has cores unless
# CMAKE_BUILD_PARALLEL_LEVEL or CTEST_PARALLEL_LEVEL say otherwise. They reach cmake --build and
# ctest as those variables, given to each command alone: exported, they would reach the builds
# that some tests make of their own (tests/package_test.sh) as well, which take make's default.
build_jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
test_jobs=${CTEST_PARALLEL_LEVEL:-$(nproc)}

# quorvel_build CONFIGURE [BUILD]: configures the tree of the configure preset CONFIGURE and
# builds what the build preset BUILD (default: the one of the same name) holds in it.
quorvel_build() {
    cmake --preset "$1"
    CMAKE_BUILD_PARALLEL_LEVEL=$build_jobs cmake --build --preset "${2:-$1}"
}
