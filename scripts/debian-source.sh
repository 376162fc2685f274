#!/usr/bin/env bash
# Prints the directory of the source that Debian built the installed PACKAGE from, at the same
# version and with Debian's patches applied (SDL2's for libsdl2-dev, libpng's for libpng-dev,
# zlib's for zlib1g-dev, FreeType's for libfreetype-dev), unpacked as dpkg-source -x unpacks it
# (the upstream tarball, then those of further components in directories of their names), fetched from Debian's archive on first use and kept in the per-machine
# cache (${XDG_CACHE_HOME:-~/.cache}/quorvel/src/<source package>-<version>/). Where the archive
# no longer has that version, the newest one of the same upstream version is taken; the version
# used is in the directory's .quorvel-debian-version.
#
#   dir=$(scripts/debian-source.sh libsdl2-dev)
#   scripts/debian-source.sh --source-list   the private source list it fetches through
#
# The source comes through apt-get with a private source list and private index files, so the
# machine's own apt configuration is left untouched and no root is needed; apt checks the
# download against the archive's signed index. The private list holds a deb-src entry for each
# archive and suite the machine's deb entries name, once: a machine may list the same archive in
# sources.list and in a .sources file with different options (apt warns about that, but refuses a
# deb-src list that repeats it), so the first entry's options are kept, as apt reads them, and
# the components of all of them.
set -euo pipefail
shopt -s inherit_errexit

apt_etc=${QUORVEL_APT_ETC:-/etc/apt}  # another directory only for the tests of this script

fail() {
    echo "quorvel: $*" >&2
    exit 1
}

# The machine's deb entries as one deb-src list in deb822 form, each archive and suite once.
source_list() {
    # sources.list first, then the directory's files by name, as apt reads them.
    local files=() f
    [ -f "$apt_etc/sources.list" ] && files+=("$apt_etc/sources.list")
    for f in "$apt_etc"/sources.list.d/*; do
        case "$f" in
            *.list | *.sources) [ -f "$f" ] && files+=("$f") ;;
        esac
    done
    [ "${#files[@]}" -gt 0 ] || return 0
    awk '
        function add(uri, suite, comps, opts,   key, n, i, c, have) {
            sub(/\/+$/, "", uri)
            key = uri " " suite
            if (!(key in seen)) {
                seen[key] = 1
                order[++count] = key
                uris[key] = uri
                suites[key] = suite
                options[key] = opts
                components[key] = ""
            }
            n = split(comps, c, /[ \t]+/)
            for (i = 1; i <= n; i++) {
                if (c[i] == "") continue
                have = " " components[key] " "
                if (index(have, " " c[i] " ") == 0)
                    components[key] = components[key] (components[key] == "" ? "" : " ") c[i]
            }
        }
        # One-line form: deb [option=value ...] URI SUITE COMPONENT...
        function one_line(line,   opts, body, n, o, i, kv, f, nf, comps) {
            sub(/#.*/, "", line)
            if (line !~ /^[ \t]*deb[ \t]/) return
            sub(/^[ \t]*deb[ \t]+/, "", line)
            opts = ""
            if (line ~ /^\[/) {
                body = substr(line, 2, index(line, "]") - 2)
                line = substr(line, index(line, "]") + 1)
                n = split(body, o, /[ \t]+/)
                for (i = 1; i <= n; i++) {
                    split(o[i], kv, "=")
                    if (kv[1] == "signed-by") opts = opts "Signed-By: " kv[2] "\n"
                    else if (kv[1] == "trusted") opts = opts "Trusted: " kv[2] "\n"
                    else if (kv[1] == "arch") opts = opts "Architectures: " kv[2] "\n"
                }
            }
            nf = split(line, f, /[ \t]+/)
            i = 1
            while (i <= nf && f[i] == "") i++
            comps = ""
            for (n = i + 2; n <= nf; n++) comps = comps " " f[n]
            if (f[i] != "" && f[i + 1] != "") add(f[i], f[i + 1], comps, opts)
        }
        # deb822 form: stanzas of fields, a field continued on lines that start with a blank.
        function stanza(   n, u, s, i, j, types) {
            if (!have_stanza) return
            have_stanza = 0
            if (tolower(field["enabled"]) == "no") return
            types = " " field["types"] " "
            if (types !~ /[ \t]deb[ \t]/) return
            n = split(field["uris"], u, /[ \t]+/)
            split(field["suites"], s, /[ \t]+/)
            for (i = 1; i <= n; i++) {
                if (u[i] == "") continue
                for (j = 1; j in s; j++)
                    if (s[j] != "") add(u[i], s[j], field["components"], extra)
            }
        }
        function reset() {
            split("", field)
            extra = ""
            name = ""
        }
        FNR == 1 {
            stanza()
            reset()
            deb822 = FILENAME ~ /\.sources$/
        }
        !deb822 { one_line($0); next }
        /^#/ { next }
        /^[ \t]*$/ { stanza(); reset(); next }
        /^[ \t]/ {  # a continuation line
            if (name == "signed-by" || name == "trusted" || name == "architectures")
                extra = extra $0 "\n"
            else if (name != "")
                field[name] = field[name] " " $0
            next
        }
        {
            have_stanza = 1
            name = tolower(substr($0, 1, index($0, ":") - 1))
            value = substr($0, index($0, ":") + 1)
            sub(/^[ \t]+/, "", value)
            sub(/[ \t]+$/, "", value)
            if (name == "signed-by" || name == "trusted" || name == "architectures")
                extra = extra $0 "\n"
            else
                field[name] = value
        }
        END {
            stanza()
            for (i = 1; i <= count; i++) {
                key = order[i]
                if (components[key] == "") continue
                printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n%s\n",
                    uris[key], suites[key], components[key], options[key]
            }
        }' "${files[@]}"
}

if [ "${1:-}" = "--source-list" ]; then
    source_list
    exit 0
fi
[ $# -eq 1 ] || fail "usage: debian-source.sh PACKAGE | --source-list"
package=$1

source_package=$(dpkg-query -W -f='${source:Package}' "$package" 2>/dev/null || true)
version=$(dpkg-query -W -f='${source:Version}' "$package" 2>/dev/null || true)
[ -n "$source_package" ] && [ -n "$version" ] ||
    fail "the source to fetch is that of the installed $package, which is missing"
cache=${XDG_CACHE_HOME:-$HOME/.cache}/quorvel/src/$source_package-${version#*:}
if [ -f "$cache/source/.quorvel-complete" ]; then
    echo "$cache/source"
    exit 0
fi
for tool in tar patch xz bzip2; do
    command -v "$tool" >/dev/null ||
        fail "unpacking Debian's sources needs $tool (Debian: tar, patch, xz-utils, bzip2)"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/parts" "$work/download"
source_list >"$work/parts/quorvel.sources"
[ -s "$work/parts/quorvel.sources" ] ||
    fail "no deb entries under $apt_etc to fetch $source_package's source from"
apt_private=(-qq -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/parts"
    -o Dir::State::Lists="$work/lists" -o Debug::NoLocking=1 -o APT::Sandbox::User=root)

echo "quorvel: fetching $source_package $version's source from Debian's archive" >&2
apt-get "${apt_private[@]}" update >&2 ||
    fail "could not read the archives' source indexes (private list: $work/parts/quorvel.sources)"
# The installed version first; where the archive no longer has it (a security update replaced
# it), the others of the same upstream version, newest first: the same upstream source with
# Debian's later patches.
upstream=${version#*:}
upstream=${upstream%-*}
candidates=("$version")
while read -r v; do
    [ "$v" != "$version" ] && candidates+=("$v")
done < <(apt-cache "${apt_private[@]}" showsrc "$source_package" 2>/dev/null |
    sed -n 's/^Version: //p' | sort -u | while read -r v; do
        u=${v#*:}
        [ "${u%-*}" = "$upstream" ] && echo "$v"
    done | sort -r -V)
fetched=
for v in "${candidates[@]}"; do
    rm -rf "$work/download"
    mkdir -p "$work/download"
    if (cd "$work/download" && apt-get "${apt_private[@]}" source --download-only \
        "$source_package=$v" >"$work/fetch.log" 2>&1); then
        fetched=$v
        break
    fi
done
if [ -z "$fetched" ]; then
    cat "$work/fetch.log" >&2
    fail "could not fetch the source of $source_package $upstream from Debian's archive" \
        "(tried ${candidates[*]})"
fi
[ "$fetched" = "$version" ] ||
    echo "quorvel: $source_package $version is no longer in the archive; using $fetched" >&2

orig=$(find "$work/download" -maxdepth 1 -name "${source_package}_*.orig.tar.*" ! -name "*.asc" | head -n 1)
[ -n "$orig" ] || fail "the download of $source_package $fetched holds no upstream tarball"
mkdir -p "$work/extract"
tar -xf "$orig" -C "$work/extract"
top=$(find "$work/extract" -mindepth 1 -maxdepth 1 -type d | head -n 1)
[ -n "$top" ] || fail "$orig holds no directory"
# The upstream tarballs of further components (freetype's ft2demos and ft2docs, say), each into
# the directory of its component's name, as dpkg-source -x unpacks them: a tarball holding one
# directory gives that directory's contents. Debian's patches may patch any of them.
while read -r part; do
    [ -n "$part" ] || continue
    component=${part##*.orig-}
    component=${component%%.tar.*}
    mkdir -p "$work/component"
    tar -xf "$part" -C "$work/component"
    rm -rf "${top:?}/$component"
    entries=("$work/component"/* "$work/component"/.[!.]*)
    existing=()
    for e in "${entries[@]}"; do
        [ -e "$e" ] && existing+=("$e")
    done
    if [ "${#existing[@]}" -eq 1 ] && [ -d "${existing[0]}" ]; then
        mv "${existing[0]}" "$top/$component"
    else
        mkdir -p "$top/$component"
        mv "${existing[@]}" "$top/$component/"
    fi
    rm -rf "$work/component"
done < <(find "$work/download" -maxdepth 1 -name "${source_package}_*.orig-*.tar.*" ! -name "*.asc" | sort)
# Debian's patches, in the order of their series (a native package has none).
debian=$(find "$work/download" -maxdepth 1 -name "${source_package}_*.debian.tar.*" | head -n 1)
if [ -n "$debian" ]; then
    tar -xf "$debian" -C "$top"
    if [ -f "$top/debian/patches/series" ]; then
        while read -r name options; do
            case "$name" in "" | "#"*) continue ;; esac
            patch -d "$top" --batch --forward --quiet ${options:--p1} \
                <"$top/debian/patches/$name" >&2 ||
                fail "Debian's patch $name does not apply to $source_package $fetched"
        done <"$top/debian/patches/series"
    fi
fi
echo "$fetched" >"$top/.quorvel-debian-version"
touch "$top/.quorvel-complete"
mkdir -p "$cache"
rm -rf "$cache/source.partial" "$cache/source"
mv "$top" "$cache/source.partial"
mv -T "$cache/source.partial" "$cache/source"  # complete or absent, never half there
echo "$cache/source"
