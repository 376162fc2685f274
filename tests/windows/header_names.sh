#!/usr/bin/env bash
# Fails when a name in a public header is one that <windows.h> defines as a macro (Win32's A/W
# names such as LoadImage, PlaySound or DrawText, min and max, near and far, small, interface,
# OPAQUE, TRANSPARENT and the rest): such a name is renamed or broken in every Windows source
# that includes <windows.h> before or after it. The macros counted are those <windows.h> adds to
# what the headers themselves include (SDL.h and the standard library), with UNICODE and without.
#
#   header_names.sh CXX SDL-INCLUDE-DIRS ALLOWED HEADER...
#
# SDL-INCLUDE-DIRS: where SDL.h is found, comma-separated.
# ALLOWED: the names, comma-separated, that a header deliberately shields or forwards.
set -euo pipefail
shopt -s inherit_errexit
cxx=$1 allowed=$3
IFS=, read -r -a sdl_include <<<"$2"
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The macro names a translation unit of these lines defines.
macros_of() {
    printf '%s\n' "$@" | "$cxx" -x c++ -std=c++17 "${sdl_include[@]/#/-I}" -dM -E - |
        awk '{ name = $2; sub(/\(.*/, "", name); print name }' | sort -u
}
base_includes=('#include <SDL.h>' '#include <cassert>' '#include <cstddef>' '#include <cstdint>'
    '#include <cstring>' '#include <string>' '#include <type_traits>' '#include <climits>')
macros_of "${base_includes[@]}" >"$work/base"
{
    macros_of '#include <windows.h>' "${base_includes[@]}"
    macros_of '#define UNICODE' '#define _UNICODE' '#include <windows.h>' "${base_includes[@]}"
} | sort -u >"$work/windows"
# And those the Windows SDK's <windows.h> defines for C++ where MinGW-w64's does not: min and max
# (minwindef.h, unless NOMINMAX), small and hyper (rpcndr.h).
printf '%s\n' min max small hyper >>"$work/windows"
sort -u -o "$work/windows" "$work/windows"
comm -13 "$work/base" "$work/windows" >"$work/added"
[ "$(wc -l <"$work/added")" -gt 1000 ] || {
    echo "header_names: only $(wc -l <"$work/added") macros from <windows.h>: is it there?" >&2
    exit 1
}

tr ',' '\n' <<<"$allowed" | sort -u >"$work/allowed"
found=0
for header in "$@"; do
    # The header's identifiers outside comments and string literals.
    "$cxx" -x c++ -fpreprocessed -dD -E -P "$header" 2>/dev/null |
        sed -E 's/"([^"\\]|\\.)*"//g' | grep -oE '\b[A-Za-z_][A-Za-z0-9_]*\b' | sort -u |
        comm -12 - "$work/added" | comm -23 - "$work/allowed" >"$work/hits" || true
    while read -r name; do
        definition=$(printf '#include <windows.h>\n' |
            "$cxx" -x c++ -std=c++17 -dM -E - | awk -v n="$name" '$2 == n || index($2, n "(") == 1' |
            head -n 1)
        echo "$(basename "$header"): '$name' is a macro of <windows.h>:" \
            "${definition:-(with UNICODE, or in the Windows SDK)}"
        found=1
    done <"$work/hits"
done
if [ "$found" -ne 0 ]; then
    echo "header_names: rename these, or shield them as csdl.h shields CreateWindow" >&2
    exit 1
fi
echo "header_names: no public header uses a name that <windows.h> defines as a macro" \
    "(besides the shielded $allowed), in $# headers"
