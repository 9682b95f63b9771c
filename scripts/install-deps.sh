#!/usr/bin/env bash
# Installs the Debian packages that a make target needs and that are not
# installed yet: `run` (building and running: scripts/packages-run.txt) or
# `test` (that and scripts/packages-test.txt: tests, fuzzing, benchmarks).
# As root it runs apt-get, with its output in a log file and one line for
# each step here; otherwise it prints the exact command to run (one command,
# so that sudo elevates all of it) and fails.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
which=${1:-test}
case $which in
run) lists=("$here/packages-run.txt") ;;
test) lists=("$here/packages-run.txt" "$here/packages-test.txt") ;;
*) echo "usage: $0 run|test" >&2; exit 2 ;;
esac
mapfile -t wanted < <(cat "${lists[@]}" | grep -v '^\s*#' | grep -v '^\s*$')
missing=()
for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages. Install them as root, e.g. with sudo:" >&2
    echo "  sudo sh -c 'apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${missing[*]}'" >&2
    exit 1
fi
log=${KESTRIX_DEPS_LOG:-$here/../build/install-deps.log}
mkdir -p "$(dirname "$log")"
: > "$log"
# One line for each step; the package manager's own output goes to the log,
# whose end is shown when a step fails.
step() {
    local what=$1
    shift
    printf '%s ... ' "$what" >&2
    if "$@" >> "$log" 2>&1; then
        echo "done" >&2
    else
        echo "failed; the end of $log:" >&2
        tail -n 20 "$log" >&2
        exit 1
    fi
}
echo "Installing ${#missing[@]} Debian packages for make $which (apt-get's output: $log)" >&2
step "apt-get update" apt-get update
step "apt-get install ${missing[*]}" \
    env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
