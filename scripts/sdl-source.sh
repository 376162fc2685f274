#!/usr/bin/env bash
# Prints the directory of SDL2's source, the same version as the installed libsdl2-dev, fetched
# from Debian's archive on first use and kept in the per-machine cache
# (${XDG_CACHE_HOME:-~/.cache}/quorvel/sdl2-src/<version>/).
#
# The source comes through apt-get with a private source list and private index files, so the
# machine's own apt configuration is left untouched and no root is needed; apt checks the
# download against the archive's signed index.
#
#   dir=$(scripts/sdl-source.sh)
set -euo pipefail

version=$(dpkg-query -W -f='${Version}' libsdl2-dev 2>/dev/null || true)
if [ -z "$version" ]; then
    echo "quorvel: SDL2's source matches the installed libsdl2-dev, which is missing" >&2
    exit 1
fi
cache=${XDG_CACHE_HOME:-$HOME/.cache}/quorvel/sdl2-src/$version
if [ -f "$cache/source/CMakeLists.txt" ]; then
    echo "$cache/source"
    exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/parts"
# The machine's deb entries, as deb-src, in a source list of our own.
for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sed 's/^Types:.*$/Types: deb-src/' "$f" >"$work/parts/$(basename "$f")"
done
if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$work/parts/main.list"
fi
if [ -z "$(find "$work/parts" -type f -size +0)" ]; then
    echo "quorvel: no apt sources found under /etc/apt to fetch SDL2's source from" >&2
    exit 1
fi
apt_private=(-qq -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/parts"
    -o Dir::State::Lists="$work/lists" -o Debug::NoLocking=1 -o APT::Sandbox::User=root)

echo "quorvel: fetching SDL2 $version's source from Debian's archive" >&2
if ! apt-get "${apt_private[@]}" update >&2 ||
    ! (cd "$work" && apt-get "${apt_private[@]}" source --download-only "libsdl2=$version" >&2); then
    echo "quorvel: could not fetch the source of libsdl2 $version from Debian's archive" >&2
    exit 1
fi
orig=$(ls "$work"/libsdl2_*.orig.tar.* 2>/dev/null | head -n 1)
if [ -z "$orig" ]; then
    echo "quorvel: the download of libsdl2 $version holds no upstream tarball" >&2
    exit 1
fi
mkdir -p "$work/extract"
tar -xf "$orig" -C "$work/extract"
top=$(find "$work/extract" -mindepth 1 -maxdepth 1 -type d | head -n 1)
rm -rf "$cache"
mkdir -p "$cache"
mv "$top" "$cache/source.partial"
mv "$cache/source.partial" "$cache/source"  # complete or absent, never half there
echo "$cache/source"
