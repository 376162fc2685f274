#!/usr/bin/env bash
# Builds the program for one platform and leaves it ready to run or ship.
#
#   scripts/build.sh [native]   Release build for this machine: build/quorvel
#   scripts/build.sh windows    Windows x86-64, cross-built with MinGW-w64: dist/windows/
#   scripts/build.sh web        The browser, built with Emscripten: dist/web/
#
# Each installs the Debian packages it needs when they are missing.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."

target=${1:-native}
case "$target" in
    native)
        source scripts/deps.sh
        quorvel_require_packages "${QUORVEL_BUILD_PACKAGES[@]}"
        source scripts/jobs.sh
        quorvel_build release program >/dev/null
        echo "quorvel: built build/quorvel"
        ;;
    windows | web)
        exec "scripts/$target.sh" build
        ;;
    *)
        echo "usage: scripts/build.sh [native|windows|web]" >&2
        exit 2
        ;;
esac
