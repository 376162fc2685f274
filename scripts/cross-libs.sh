#!/usr/bin/env bash
# The libraries the Windows and the browser builds link, cross-built from Debian's own sources of
# the installed packages' versions (scripts/debian-source.sh) and cached per machine: SDL2
# (libsdl2-dev's version), zlib (zlib1g-dev's), libpng (libpng-dev's), libogg (libogg-dev's),
# libvorbis (libvorbis-dev's) and FreeType (libfreetype-dev's), each with Debian's patches.
#
#   prefix=$(scripts/cross-libs.sh windows)   MinGW-w64 x86-64: SDL2 shared (bin/SDL2.dll) and
#                                              static (lib/libSDL2.a), zlib, libpng, libogg,
#                                              libvorbis and FreeType static
#   prefix=$(scripts/cross-libs.sh web)       Emscripten: all six static
#   scripts/cross-libs.sh sdl-checks          records SDL2's configure-check results under
#                                              Emscripten in cmake/web/sdl2-checks.cmake
#
# Prints the prefix that holds all six (include/, lib/, lib/cmake/, lib/pkgconfig/): name it in
# CMAKE_FIND_ROOT_PATH (or PKG_CONFIG_LIBDIR=<prefix>/lib/pkgconfig) to build against them. It is
# ${XDG_CACHE_HOME:-~/.cache}/quorvel/<windows|web>-libs-<key>/, the key a hash of all the build
# depends on (the sources' versions, the compiler's packages, the toolchain file, the options),
# built once into a directory beside it and renamed into place whole: complete or absent.
#
# SDL2's configure runs about 160 checks one after another under Emscripten, each a compile and
# link with emcc (almost four minutes on two cores): cmake/web/sdl2-checks.cmake holds their
# results from a real configure and seeds it, only when it was recorded for the same SDL, emcc
# and options.
#
# Needs the packages QUORVEL_WINDOWS_BUILD_PACKAGES or QUORVEL_WEB_PACKAGES (scripts/deps.sh).
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."

# Bumped whenever the way the libraries are built changes, so that no cache of the old way is used.
recipe=4
cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/quorvel
jobs=$(nproc)
checks_file=cmake/web/sdl2-checks.cmake
mingw_toolchain=$PWD/cmake/mingw-w64-x86_64.cmake

say() { echo "quorvel: $*" >&2; }
fail() {
    say "$*"
    exit 1
}
version_of() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo unknown; }

# Options per library and target.
sdl_windows=(-DCMAKE_BUILD_TYPE=Release -DSDL_SHARED=ON -DSDL_STATIC=ON -DSDL_TEST=OFF)
sdl_web=(-DCMAKE_BUILD_TYPE=Release -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF
    -DSDL2_DISABLE_UNINSTALL=ON)
zlib_options=(-DCMAKE_BUILD_TYPE=Release)
png_common=(-DCMAKE_BUILD_TYPE=Release -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF
    -DPNG_EXECUTABLES=OFF)
png_windows=("${png_common[@]}")
# libpng picks its SIMD filters by the processor, which under Emscripten names no real one.
png_web=("${png_common[@]}" -DPNG_HARDWARE_OPTIMIZATIONS=OFF)
# FreeType with the zlib built here for gzip-compressed fonts (without it FreeType compiles in a
# zlib copy of its own, whose symbols clash with zlib's in a static link), and none of bzip2, PNG
# (colour bitmaps), Brotli (WOFF2) and HarfBuzz, which the framework's outline glyphs do not use.
# Debian's own build leaves out HarfBuzz and bzip2 too; glyph outlines, hinting and rendering do
# not depend on the rest.
freetype_options=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DFT_REQUIRE_ZLIB=ON
    -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON)
# Static, as the framework links them, without their documentation and tests.
ogg_options=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DINSTALL_DOCS=OFF
    -DBUILD_TESTING=OFF)
vorbis_options=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF)
# CMake's type-size checks read the compiled object, which Emscripten's is not: libogg's sizes
# for wasm32 given instead (its configure stops without a 16-bit type).
ogg_web_sizes=(-DHAVE_INT16_SIZE=TRUE -DINT16_SIZE=2 -DHAVE_UINT16_SIZE=TRUE -DUINT16_SIZE=2
    -DHAVE_U_INT16_SIZE=TRUE -DU_INT16_SIZE=2 -DHAVE_INT32_SIZE=TRUE -DINT32_SIZE=4
    -DHAVE_UINT32_SIZE=TRUE -DUINT32_SIZE=4 -DHAVE_U_INT32_SIZE=TRUE -DU_INT32_SIZE=4
    -DHAVE_INT64_SIZE=TRUE -DINT64_SIZE=8 -DHAVE_SHORT_SIZE=TRUE -DSHORT_SIZE=2
    -DHAVE_INT_SIZE=TRUE -DINT_SIZE=4 -DHAVE_LONG_SIZE=TRUE -DLONG_SIZE=4
    -DHAVE_LONG_LONG_SIZE=TRUE -DLONG_LONG_SIZE=8)

# The key a web SDL2's check results are recorded under.
sdl_checks_key() {
    echo "SDL2 $(version_of libsdl2-dev), emcc $(emcc -dumpversion), ${sdl_web[*]}"
}

work_dirs=()
cleanup() {
    local d
    for d in "${work_dirs[@]+"${work_dirs[@]}"}"; do
        rm -rf "$d"
    done
}
trap cleanup EXIT

# run LOG COMMAND...: the command's output into LOG; on failure the end of LOG, the whole of it
# kept in the cache, and a failure.
run() {
    local log=$1
    shift
    if ! "$@" >>"$log" 2>&1; then
        tail -n 40 "$log" >&2
        cp "$log" "$cache_root/cross-libs-failed.log"
        fail "failed: $* (whole log: $cache_root/cross-libs-failed.log)"
    fi
}

# configure TARGET SOURCE BUILD OPTION...: a CMake configure for TARGET.
configure() {
    local target=$1 source=$2 build=$3
    shift 3
    case "$target" in
        windows) cmake -S "$source" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$mingw_toolchain" "$@" ;;
        web) emcmake cmake -S "$source" -B "$build" "$@" ;;
    esac
}

# build_into TARGET PREFIX STAGE WORK: the six libraries for TARGET, configured for PREFIX and
# installed under STAGE (DESTDIR), so that their pkg-config files and scripts name PREFIX.
build_into() {
    local target=$1 prefix=$2 stage=$3 work=$4
    local root=$stage$prefix log=$work/build.log
    local zlib_src png_src sdl_src ogg_src vorbis_src freetype_src
    zlib_src=$(scripts/debian-source.sh zlib1g-dev)
    png_src=$(scripts/debian-source.sh libpng-dev)
    sdl_src=$(scripts/debian-source.sh libsdl2-dev)
    ogg_src=$(scripts/debian-source.sh libogg-dev)
    vorbis_src=$(scripts/debian-source.sh libvorbis-dev)
    freetype_src=$(scripts/debian-source.sh libfreetype-dev)
    # Found under the stage while it is built (CMAKE_FIND_ROOT_PATH), as later under the prefix.
    local find=(-DCMAKE_FIND_ROOT_PATH="$root" -DCMAKE_INSTALL_PREFIX="$prefix")

    say "building zlib for $target (log: $log)"
    # zlib's configure renames the zconf.h of its source tree: it builds from a copy. Debian's
    # repacked source has no win32/zlib1.rc, which zlib's configure names for its DLL, never
    # built here: an empty one lets the configure through.
    cp -a "$zlib_src" "$work/zlib-src"
    mkdir -p "$work/zlib-src/win32"
    [ -f "$work/zlib-src/win32/zlib1.rc" ] || : >"$work/zlib-src/win32/zlib1.rc"
    run "$log" configure "$target" "$work/zlib-src" "$work/zlib" "${zlib_options[@]}" "${find[@]}"
    run "$log" cmake --build "$work/zlib" --parallel "$jobs" --target zlibstatic
    # The static library alone, by the name every zlib user looks for (-lz, FindZLIB).
    mkdir -p "$root/include" "$root/lib/pkgconfig"
    cp "$work/zlib-src/zlib.h" "$work/zlib/zconf.h" "$root/include/"
    local a
    a=$(find "$work/zlib" -maxdepth 1 -name 'lib*.a' | head -n 1)
    [ -n "$a" ] || fail "zlib's build left no static library in $work/zlib"
    cp "$a" "$root/lib/libz.a"
    cp "$work/zlib/zlib.pc" "$root/lib/pkgconfig/"

    say "building libpng for $target"
    local png_options=("${png_windows[@]}")
    [ "$target" = web ] && png_options=("${png_web[@]}")
    run "$log" configure "$target" "$png_src" "$work/png" "${png_options[@]}" "${find[@]}"
    run "$log" cmake --build "$work/png" --parallel "$jobs"
    run "$log" env DESTDIR="$stage" cmake --install "$work/png"

    # libvorbis finds the libogg just installed under the stage (its FindOgg, by the root path).
    say "building libogg and libvorbis for $target"
    local ogg_sizes=()
    [ "$target" = web ] && ogg_sizes=("${ogg_web_sizes[@]}")
    run "$log" configure "$target" "$ogg_src" "$work/ogg" "${ogg_options[@]}" \
        "${ogg_sizes[@]+"${ogg_sizes[@]}"}" "${find[@]}"
    run "$log" cmake --build "$work/ogg" --parallel "$jobs"
    run "$log" env DESTDIR="$stage" cmake --install "$work/ogg"
    run "$log" configure "$target" "$vorbis_src" "$work/vorbis" "${vorbis_options[@]}" \
        "${find[@]}" -DOGG_ROOT="$root"
    run "$log" cmake --build "$work/vorbis" --parallel "$jobs"
    run "$log" env DESTDIR="$stage" cmake --install "$work/vorbis"

    say "building FreeType for $target"
    run "$log" configure "$target" "$freetype_src" "$work/freetype" "${freetype_options[@]}" \
        "${find[@]}"
    run "$log" cmake --build "$work/freetype" --parallel "$jobs"
    run "$log" env DESTDIR="$stage" cmake --install "$work/freetype"

    local sdl_options=("${sdl_windows[@]}") seed=()
    if [ "$target" = web ]; then
        sdl_options=("${sdl_web[@]}")
        if [ -f "$checks_file" ] && grep -qxF "# key: $(sdl_checks_key)" "$checks_file"; then
            seed=(-C "$PWD/$checks_file")
            say "building SDL2 for web (configure checks from $checks_file)"
        else
            say "building SDL2 for web; $checks_file was not recorded for this SDL and emcc, so" \
                "SDL's configure runs every check (about four minutes; scripts/cross-libs.sh" \
                "sdl-checks records them)"
        fi
    else
        say "building SDL2 for $target"
    fi
    run "$log" configure "$target" "$sdl_src" "$work/sdl" "${seed[@]}" "${sdl_options[@]}" \
        "${find[@]}"
    run "$log" cmake --build "$work/sdl" --parallel "$jobs"
    run "$log" env DESTDIR="$stage" cmake --install "$work/sdl"
}

# The prefix for TARGET, built first when the cache has none. Prints it.
prefix_for() {
    local target=$1
    local description
    description=$(
        echo "recipe $recipe, target $target"
        for p in libsdl2-dev zlib1g-dev libpng-dev libogg-dev libvorbis-dev libfreetype-dev; do
            dpkg-query -W -f='${source:Package} ${source:Version}\n' "$p"
        done
        case "$target" in
            windows)
                echo "gcc $(version_of gcc-mingw-w64-x86-64-posix)," \
                     "g++ $(version_of g++-mingw-w64-x86-64-posix)," \
                     "runtime $(version_of mingw-w64-x86-64-dev)"
                cat "$mingw_toolchain"
                echo "${sdl_windows[*]} | ${zlib_options[*]} | ${png_windows[*]}"
                echo "${ogg_options[*]} | ${vorbis_options[*]} | ${freetype_options[*]}"
                ;;
            web)
                echo "emcc $(emcc -dumpversion), emscripten $(version_of emscripten)"
                echo "${sdl_web[*]} | ${zlib_options[*]} | ${png_web[*]}"
                echo "${ogg_options[*]} ${ogg_web_sizes[*]} | ${vorbis_options[*]}"
                echo "${freetype_options[*]}"
                ;;
        esac
    )
    local key prefix
    key=$(sha256sum <<<"$description" | cut -c1-12)
    prefix=$cache_root/$target-libs-$key
    if [ -f "$prefix/quorvel-libs.txt" ]; then
        echo "$prefix"
        return 0
    fi

    mkdir -p "$cache_root"
    local work
    work=$(mktemp -d "$cache_root/.$target-libs.XXXXXX")
    work_dirs+=("$work")
    say "cross-building SDL2, zlib, libpng, libogg, libvorbis and FreeType for $target into" \
        "$prefix (once per machine)"
    build_into "$target" "$prefix" "$work/stage" "$work"
    printf '%s\n' "$description" >"$work/stage$prefix/quorvel-libs.txt"
    # A rename on the cache's own file system. A concurrent run that finished first wins; its
    # copy is as good as ours.
    mv -T "$work/stage$prefix" "$prefix" 2>/dev/null || [ -f "$prefix/quorvel-libs.txt" ] ||
        fail "could not put the libraries in place at $prefix"
    echo "$prefix"
}

# Runs SDL2's configure under Emscripten in full, without seeding, and records its check results.
record_checks() {
    local source work
    source=$(scripts/debian-source.sh libsdl2-dev)
    work=$(mktemp -d)
    work_dirs+=("$work")
    say "running SDL2's full configure for Emscripten (about four minutes)"
    run "$work/configure.log" emcmake cmake -S "$source" -B "$work/build" "${sdl_web[@]}"
    # Every check leaves its result as an internal cache entry: HAVE_*, LIBC_IS_GLIBC and
    # STDC_HEADERS. CMake's own state, package-search notes and GNUInstallDirs' are left out.
    {
        echo "# SDL2's configure-check results under Emscripten, recorded by"
        echo "# 'scripts/cross-libs.sh sdl-checks' from a full configure. scripts/cross-libs.sh"
        echo "# seeds SDL2's configure with them (cmake -C) only when the key below matches exactly."
        echo "# key: $(sdl_checks_key)"
        sed -n -E 's/^([A-Za-z][A-Za-z0-9_]*):INTERNAL=(.*)$/\1 \2/p' "$work/build/CMakeCache.txt" |
            grep -v -E '^(CMAKE_|FIND_PACKAGE_MESSAGE_DETAILS_)|-ADVANCED ' |
            awk '{ v = $0; sub(/^[^ ]+ /, "", v); gsub(/[\\"$]/, "\\\\&", v)
                   printf "set(%s \"%s\" CACHE INTERNAL \"\")\n", $1, v }'
    } >"$work/checks.cmake"
    local count
    count=$(grep -c '^set(' "$work/checks.cmake")
    [ "$count" -ge 100 ] || fail "only $count check results in SDL2's cache; not recording them"
    mv "$work/checks.cmake" "$checks_file"
    say "recorded $count check results in $checks_file"
}

case "${1:-}" in
    windows | web) prefix_for "$1" ;;
    sdl-checks) record_checks ;;
    *)
        echo "usage: scripts/cross-libs.sh windows | web | sdl-checks" >&2
        exit 2
        ;;
esac
