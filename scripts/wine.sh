#!/usr/bin/env bash
# Runs Windows programs under Wine for the tests, in a Wine prefix of their own.
#
#   scripts/wine.sh create PREFIX          a fresh prefix (removes an old one)
#                                          and its session (below)
#   scripts/wine.sh run PREFIX PROGRAM...  runs PROGRAM.exe in it; its exit status
#   scripts/wine.sh remove PREFIX          ends the session, removes the prefix
#   scripts/wine.sh missing REASON         reports that Wine tests cannot run
#
# Starting Wine's server and its system programs, and waiting for them to
# end, costs about two seconds a command, more than most runs themselves. So
# `create` leaves them running for the runs that follow: a session, with its
# own Xvfb when DISPLAY is not set. A session ends KESTRIX_WINE_IDLE seconds
# (300 by default) after its last program ended, or at `remove`, and its Xvfb
# ends with it, so nothing of it outlives the tests for long. A `run`
# without a live session starts Wine on a display of its own and waits for
# the prefix's server to end before it returns. Every wait is bounded
# (KESTRIX_WINE_TIMEOUT seconds, 300 by default).
#
# Without Wine (or without the compiler that builds Windows programs) the
# command exits 77, which ctest counts as skipped; when CI is "true" it exits
# 1 instead, because CI must run the Wine tests.
set -euo pipefail
timeout_s=${KESTRIX_WINE_TIMEOUT:-300}
idle_s=${KESTRIX_WINE_IDLE:-300}

unavailable() {
    if [ "${CI:-}" = "true" ]; then
        echo "wine.sh: $1; CI must run the Wine tests (scripts/install-deps.sh installs Wine)" >&2
        exit 1
    fi
    echo "wine.sh: skipped: $1 (scripts/install-deps.sh installs it)" >&2
    exit 77
}

# Debian's wine64 package keeps the loader and the server here; /usr/bin/wine
# would only add a warning about the missing 32-bit half.
find_wine() {
    wine_bin=""
    wineserver_bin=""
    for w in /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)"; do
        [ -n "$w" ] && [ -x "$w" ] && { wine_bin=$w; break; }
    done
    for s in /usr/lib/wine/wineserver64 "$(command -v wineserver || true)"; do
        [ -n "$s" ] && [ -x "$s" ] && { wineserver_bin=$s; break; }
    done
    [ -n "$wine_bin" ] && [ -n "$wineserver_bin" ] || unavailable "Wine is not installed"
}

xvfb_pid=""
scratch=""
cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    if [ -n "$scratch" ]; then
        rm -rf "$scratch"
    fi
}
trap cleanup EXIT

# Starts an Xvfb on a free display number, which it writes to the file $1
# once it accepts connections (its log goes to $1.log); sets xvfb_pid and
# DISPLAY.
start_xvfb() {
    command -v Xvfb >/dev/null || unavailable "Xvfb is not installed"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
        3>"$1" 2>"$1.log" </dev/null >/dev/null &
    xvfb_pid=$!
    for _ in $(seq 200); do
        [ -s "$1" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.05
    done
    if [ ! -s "$1" ]; then
        echo "wine.sh: Xvfb did not start:" >&2
        cat "$1.log" >&2
        exit 1
    fi
    export DISPLAY=":$(head -n1 "$1")"
}

# A private Xvfb for this command when there is no display.
ensure_display() {
    [ -n "${DISPLAY:-}" ] && return 0
    scratch=$(mktemp -d)
    start_xvfb "$scratch/display"
}

use_prefix() {
    export WINEPREFIX
    WINEPREFIX=$(realpath -m "$1")
    export WINEDEBUG=-all
    # No Mono or Gecko installers, no desktop menu entries.
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
}

# Waits (bounded) for the prefix's server to end once its last program has;
# kills it if it does not.
wait_server() {
    if ! timeout "$timeout_s" "$wineserver_bin" -w; then
        "$wineserver_bin" -k 2>/dev/null || true
    fi
}

# The session's record in the prefix: its display and the process that ends
# the session's Xvfb once the server has ended.
session_file() {
    echo "$WINEPREFIX/kestrix-session"
}

# Starts the session of a new, empty prefix: its display (an Xvfb of its own
# unless DISPLAY is set) and its server, which stays up idle_s seconds after
# its last program has ended. A watcher ends the Xvfb when the server ends.
start_session() {
    local own_xvfb=""
    if [ -z "${DISPLAY:-}" ]; then
        start_xvfb "$WINEPREFIX/kestrix-display"
        # The session's, not this command's: the watcher ends it.
        own_xvfb=$xvfb_pid
        xvfb_pid=""
    fi
    # Ready to take programs once the command returns.
    "$wineserver_bin" -p"$idle_s" </dev/null >/dev/null 2>&1
    (
        "$wineserver_bin" -w || true
        [ -n "$own_xvfb" ] && kill "$own_xvfb" 2>/dev/null
    ) </dev/null >/dev/null 2>&1 &
    echo "$DISPLAY $!" >"$(session_file)"
}

# Whether the prefix has a live session; if so, its display is taken.
join_session() {
    local display watcher
    [ -f "$(session_file)" ] || return 1
    read -r display watcher <"$(session_file)" || return 1
    kill -0 "$watcher" 2>/dev/null || return 1
    export DISPLAY=$display
}

# The Korean face of the program's dialog is drawn with NanumGothic, as the
# stand-in's window backend draws it, so that both lay a dialog out from the
# same font. The registry editor reads UTF-16 files.
font_replacements() {
    printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n"돋움"="NanumGothic"\r\n"굴림"="NanumGothic"\r\n' |
        iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } >"$1"
}

command=${1:-}
case "$command" in
create)
    [ $# -eq 2 ] || { echo "usage: wine.sh create PREFIX" >&2; exit 2; }
    find_wine
    use_prefix "$2"
    if [ -d "$WINEPREFIX" ]; then
        "$wineserver_bin" -k 2>/dev/null || true
        rm -rf "$WINEPREFIX"
    fi
    mkdir -p "$WINEPREFIX"
    start_session
    timeout "$timeout_s" "$wine_bin" wineboot --init >/dev/null 2>&1 ||
        { echo "wine.sh: wineboot did not make the prefix $WINEPREFIX" >&2; exit 1; }
    reg="$WINEPREFIX/kestrix-fonts.reg"
    font_replacements "$reg"
    (cd "$WINEPREFIX" && timeout "$timeout_s" "$wine_bin" regedit /S kestrix-fonts.reg) >/dev/null 2>&1 ||
        { echo "wine.sh: cannot set the font replacements" >&2; exit 1; }
    # Tahoma as the window backend draws it (Debian's Wine fonts), which this
    # Wine does not find by itself: without it, Tahoma becomes DejaVu Sans.
    for font in /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf; do
        [ -f "$font" ] && cp "$font" "$WINEPREFIX/drive_c/windows/Fonts/"
    done
    echo "wine.sh: prefix $WINEPREFIX ready"
    ;;
run)
    [ $# -ge 3 ] || { echo "usage: wine.sh run PREFIX PROGRAM [ARGS...]" >&2; exit 2; }
    find_wine
    use_prefix "$2"
    shift 2
    status=0
    if join_session; then
        timeout "$timeout_s" "$wine_bin" "$@" || status=$?
    else
        # A prefix's registry is on disk once its server has ended.
        [ -f "$WINEPREFIX/system.reg" ] ||
            { echo "wine.sh: no Wine prefix at $WINEPREFIX (the wine_prefix fixture makes it)" >&2; exit 1; }
        ensure_display
        # The server ends as soon as its last program has, not seconds later.
        "$wineserver_bin" -p0
        timeout "$timeout_s" "$wine_bin" "$@" || status=$?
        wait_server
    fi
    [ "$status" -eq 124 ] && echo "wine.sh: $1 did not end within ${timeout_s} s" >&2
    exit "$status"
    ;;
remove)
    [ $# -eq 2 ] || { echo "usage: wine.sh remove PREFIX" >&2; exit 2; }
    use_prefix "$2"
    if [ -d "$WINEPREFIX" ]; then
        watcher=""
        [ -f "$(session_file)" ] && read -r _ watcher <"$(session_file)" || true
        for s in /usr/lib/wine/wineserver64 "$(command -v wineserver || true)"; do
            [ -n "$s" ] && [ -x "$s" ] && { "$s" -k 2>/dev/null || true; break; }
        done
        # The session's Xvfb ends with its server (bounded wait).
        if [ -n "$watcher" ]; then
            for _ in $(seq 200); do
                kill -0 "$watcher" 2>/dev/null || break
                sleep 0.05
            done
        fi
        rm -rf "$WINEPREFIX"
    fi
    ;;
missing)
    unavailable "${2:-a prerequisite of the Wine tests is missing}"
    ;;
*)
    sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
    ;;
esac
