#!/usr/bin/env bash
# Runs Windows programs under Wine for the tests, each run in a prefix of its own.
#
#   wine-run.sh init DIR
#       Initialises a new Wine prefix in DIR (wineboot --init, about ten seconds), away from any
#       display, and stops it again.
#   wine-run.sh prefix TEMPLATE DIR
#       Makes DIR (replacing it) a private prefix over the initialised prefix TEMPLATE: its own
#       registry and wineserver, TEMPLATE's C: drive shared. Programs that write no files to C:
#       (ours) leave TEMPLATE as it was.
#   wine-run.sh run PREFIX PROGRAM.exe [ARG...]
#       Runs PROGRAM.exe under Wine in PREFIX, with Wine's own diagnostics off; exits with its
#       status. Never falls back to Wine's default prefix in the home directory.
#   wine-run.sh start PREFIX
#       Starts the wineserver of PREFIX, kept running until stopped, and Wine's services in it,
#       detached from the caller's output: programs run afterwards start quickly, and no service
#       they would otherwise start holds their output open after they end.
#   wine-run.sh desktop PREFIX
#       Starts the desktop process of PREFIX (explorer.exe /desktop) on $DISPLAY and waits until
#       it has set up its display driver, so that programs run afterwards find it ready. Without
#       it, the first window program started on a display starts the desktop itself, and may
#       look up the desktop's driver before the desktop process has registered it: Wine 8 then
#       gives that program no display driver for its whole life, and its first CreateWindow
#       fails without an error of its own (SDL reports whatever error came last, such as
#       "Environment variable not found"). Fails, with the desktop's reason, where it gets no
#       driver (no X server on $DISPLAY).
#   wine-run.sh stop PREFIX
#       Ends the wineserver of PREFIX and every Wine process in it, waits for them, and removes
#       what the server kept outside PREFIX.
#
# QUORVEL_WINE names the wine loader (default: Debian's /usr/lib/wine/wine64, else wine64 or wine
# on the PATH); QUORVEL_WINEDEBUG, when set, is Wine's WINEDEBUG (default -all: no diagnostics).
set -euo pipefail
shopt -s inherit_errexit

wine_loader() {
    local w
    for w in "${QUORVEL_WINE:-}" /usr/lib/wine/wine64 "$(command -v wine64 || true)" \
        "$(command -v wine || true)"; do
        [ -n "$w" ] && [ -x "$w" ] && { echo "$w"; return 0; }
    done
    echo "wine-run.sh: no wine loader found (Debian: apt-get install wine64)" >&2
    return 1
}

# The command that starts the wine loader: without address-space randomisation where the system
# allows it. Debian's Wine has no preloader to reserve the Windows address ranges before anything
# else is mapped, so they are reserved only once the loader runs, when its heap is already in
# place. The loader is linked at 0x7d000000, and the kernel starts its heap at a random place in
# the gigabyte after it: in about one start in two or three thousand, the heap covers the page
# Windows programs expect at 0x7ffe0000, and the process ends with status 1 before any of the
# program runs ("failed to map the shared user data", shown only with WINEDEBUG=err+virtual).
# Without randomisation the heap starts right after the loader, 48 MiB below that page. Where
# the personality cannot be set (a container's seccomp filter may refuse it), plain starts.
wine_launch() {
    local loader
    loader=$(wine_loader)
    launch=("$loader")
    if setarch -R true 2>/dev/null; then
        launch=(setarch -R "${launch[@]}")
    fi
}

wine_server() {
    local loader
    loader=$(wine_loader)
    local dir
    dir=$(dirname "$loader")
    for s in "$dir/wineserver" "$dir/wineserver64" "$(command -v wineserver || true)"; do
        [ -n "$s" ] && [ -x "$s" ] && { echo "$s"; return 0; }
    done
    echo "wine-run.sh: no wineserver beside $loader" >&2
    return 1
}

wine_environment() {
    export WINEPREFIX=$1
    export WINEDEBUG=${QUORVEL_WINEDEBUG:--all}
    # No menu entries or file associations written to the home directory, no offer to install
    # Mono or Gecko.
    export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
}

# Debian's Wine keeps each prefix's wineserver socket in a directory of its own under $TMPDIR,
# named in the prefix's "wineserver" file, and leaves it behind: removed once the server is gone.
remove_server_directory() {
    local name
    name=$(cat "$1/wineserver" 2>/dev/null) || return 0
    case "$name" in
        wine-??????) rm -rf "${TMPDIR:-/tmp}/$name" ;;
    esac
}

usage() {
    echo "usage: wine-run.sh init DIR | prefix TEMPLATE DIR | start PREFIX | desktop PREFIX" \
        "| run PREFIX PROGRAM [ARG...] | stop PREFIX" >&2
    exit 2
}

[ $# -ge 1 ] || usage
command=$1
shift
case "$command" in
    init)
        [ $# -eq 1 ] || usage
        [ ! -e "$1/system.reg" ] || { echo "wine-run.sh: $1 is a prefix already" >&2; exit 1; }
        mkdir -p "$(dirname "$1")"
        wine_launch
        wine_environment "$1"
        server=$(wine_server)
        env -u DISPLAY "${launch[@]}" wineboot --init
        "$server" -w  # the server writes the registry as it ends
        remove_server_directory "$1"
        [ -f "$1/system.reg" ] && [ -d "$1/drive_c/windows/system32" ]
        ;;
    prefix)
        [ $# -eq 2 ] || usage
        template=$(cd "$1" && pwd)
        dir=$2
        if [ ! -f "$template/system.reg" ] || [ ! -d "$template/drive_c/windows" ]; then
            echo "wine-run.sh: $template is not an initialised Wine prefix" >&2
            exit 1
        fi
        rm -rf "$dir"
        mkdir -p "$dir/dosdevices"
        # The update stamp too, or Wine would take the copy for an outdated prefix and rewrite
        # the shared C: drive.
        cp "$template"/system.reg "$template"/user.reg "$template"/userdef.reg \
            "$template"/.update-timestamp "$dir/"
        ln -s "$template/drive_c" "$dir/dosdevices/c:"
        ln -s / "$dir/dosdevices/z:"
        ;;
    run)
        [ $# -ge 2 ] || usage
        prefix=$1
        shift
        if [ ! -f "$prefix/system.reg" ]; then
            echo "wine-run.sh: $prefix is not a Wine prefix (make one with: wine-run.sh prefix)" >&2
            exit 1
        fi
        wine_launch
        wine_environment "$prefix"
        exec "${launch[@]}" "$@"
        ;;
    start)
        [ $# -eq 1 ] || usage
        [ -f "$1/system.reg" ] || { echo "wine-run.sh: $1 is not a Wine prefix" >&2; exit 1; }
        wine_launch
        server=$(wine_server)
        wine_environment "$1"
        "$server" -p </dev/null >/dev/null 2>&1 || true  # fails only if one runs already
        "${launch[@]}" wineboot </dev/null >/dev/null 2>&1
        ;;
    desktop)
        [ $# -eq 1 ] || usage
        [ -f "$1/system.reg" ] || { echo "wine-run.sh: $1 is not a Wine prefix" >&2; exit 1; }
        [ -n "${DISPLAY:-}" ] || { echo "wine-run.sh: desktop needs \$DISPLAY" >&2; exit 1; }
        wine_launch
        wine_environment "$1"
        "${launch[@]}" explorer.exe /desktop </dev/null >/dev/null 2>&1 &
        # The desktop registers its driver in the registry, under the display device it made:
        # GraphicsDriver once loaded, DriverError when it could not be. Each query is a Wine
        # process of its own, which also shows the desktop's process is up; no other wait tells.
        for _ in $(seq 1 300); do
            video=$("${launch[@]}" reg query 'HKLM\System\CurrentControlSet\Control\Video' /s \
                2>/dev/null | tr -d '\r') || true
            if grep -q 'GraphicsDriver' <<<"$video"; then
                exit 0
            fi
            if grep -q 'DriverError' <<<"$video"; then
                echo "wine-run.sh: Wine's desktop on $DISPLAY has no display driver:" >&2
                grep -A1 'DriverError' <<<"$video" >&2
                exit 1
            fi
            sleep 0.05
        done
        echo "wine-run.sh: Wine's desktop on $DISPLAY registered no display driver" >&2
        exit 1
        ;;
    stop)
        [ $# -eq 1 ] || usage
        [ -d "$1" ] || exit 0
        server=$(wine_server)
        wine_environment "$1"
        "$server" -k 2>/dev/null || true
        "$server" -w 2>/dev/null || true
        remove_server_directory "$1"
        ;;
    *)
        usage
        ;;
esac
