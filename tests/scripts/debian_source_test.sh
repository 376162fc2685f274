#!/usr/bin/env bash
# scripts/debian-source.sh's private source list, made from a machine's apt sources that name
# the same archive twice with different options (sources.list and a .sources file, as an upgraded
# install may have), beside a deb822 entry with an inline key and a disabled one. apt must
# accept the list, each archive and suite must appear once with the first entry's options and
# every component, and the deb-src lines of the machine are no archives of their own.
#
#   debian_source_test.sh SOURCE-DIR WORK-DIR
set -euo pipefail
shopt -s inherit_errexit
source_dir=$1 work=$2
rm -rf "$work"
mkdir -p "$work/etc/sources.list.d" "$work/lists/partial" "$work/parts"

fail() {
    echo "debian_source_test: $*" >&2
    echo "the list made:" >&2
    cat "$work/parts/quorvel.sources" >&2
    exit 1
}

cat >"$work/etc/sources.list" <<'LIST'
# as an installer writes it
deb http://deb.debian.org/debian/ bookworm main non-free-firmware
deb-src http://deb.debian.org/debian/ bookworm main
deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
LIST
cat >"$work/etc/sources.list.d/debian.sources" <<'LIST'
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
# a comment inside the stanza
Components: main contrib
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://example.org/disabled
Suites: stable
Components: main
Enabled: no
LIST
cat >"$work/etc/sources.list.d/inline.sources" <<'LIST'
Types: deb deb-src
URIs: https://example.org/repo
Suites: stable
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL0BUBEADmW5NlnZVa
 -----END PGP PUBLIC KEY BLOCK-----
LIST

QUORVEL_APT_ETC="$work/etc" "$source_dir/scripts/debian-source.sh" --source-list \
    >"$work/parts/quorvel.sources"
apt-get -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/parts" \
    -o Dir::State::Lists="$work/lists" -o Debug::NoLocking=1 indextargets >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail "apt refused the list"; }
grep -q '^[EW]:' "$work/apt.log" && { cat "$work/apt.log" >&2; fail "apt complained"; }

# Each stanza as one line: URIs|Suites|Components|the options.
stanzas=$(awk 'BEGIN { RS = ""; FS = "\n" } {
    uri = suite = comps = opts = ""
    for (i = 1; i <= NF; i++) {
        if ($i ~ /^URIs: /) uri = substr($i, 7)
        else if ($i ~ /^Suites: /) suite = substr($i, 9)
        else if ($i ~ /^Components: /) comps = substr($i, 13)
        else if ($i !~ /^Types: /) opts = opts $i ";"
    }
    print uri "|" suite "|" comps "|" opts }' "$work/parts/quorvel.sources")
expected='http://deb.debian.org/debian|bookworm|main non-free-firmware contrib|
http://deb.debian.org/debian-security|bookworm-security|main|Architectures: amd64;Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg;
http://deb.debian.org/debian|bookworm-updates|main contrib|Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg;
https://example.org/repo|stable|main|Signed-By:; -----BEGIN PGP PUBLIC KEY BLOCK-----; .; mQINBGPL0BUBEADmW5NlnZVa; -----END PGP PUBLIC KEY BLOCK-----;'
[ "$stanzas" = "$expected" ] || fail "got stanzas:
$stanzas
expected:
$expected"
grep -q '^Types: deb-src$' "$work/parts/quorvel.sources" || fail "no deb-src entries"
[ "$(grep -c '^Types:' "$work/parts/quorvel.sources")" = \
  "$(grep -c '^Types: deb-src$' "$work/parts/quorvel.sources")" ] || fail "entries other than deb-src"
echo "debian_source_test: apt accepts the list; each archive and suite once"
