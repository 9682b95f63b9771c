#!/usr/bin/env bash
# Writes cmake/startup-functions.txt: the functions that a short scripted
# run executes (a one-line run, and a Save with the registry-saving program
# it starts), which the static programs' link places side by side at the
# start of their code. A run then touches a few contiguous pages of code
# rather than pages all over the program, each of which costs a page fault
# at its first use.
#
# Run it after changes that move much of what a run executes, from a
# release build (make build): `scripts/update-startup-order.sh [BUILD_DIR]`.
# It needs valgrind. A name the list holds that no longer exists is passed
# over by the link, and a function missing from it is only placed further
# away, so a list that lags behind the code costs time, never correctness.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
bin=$build/bin
out=$here/../cmake/startup-functions.txt
command -v valgrind >/dev/null || {
    echo "valgrind is needed: apt-get install valgrind" >&2
    exit 2
}
[ -x "$bin/kestrix-device" ] || {
    echo "no release build in $build (make build first)" >&2
    exit 2
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

device=$work/device
"$bin/kestrix-device" --device "$device" init >/dev/null
printf 'dump\n' >"$work/dump.txt"
printf 'click IDC_SAVE\n' >"$work/save.txt"
# Each script's profile in a folder of its own: calls.PID for each process.
profile() {
    mkdir -p "$work/$1"
    valgrind --tool=callgrind --demangle=no --trace-children=yes --compress-strings=no \
        --callgrind-out-file="$work/$1/calls.%p" \
        "$bin/kestrix-device" --device "$device" run --format json --script "$work/$1.txt" \
        >/dev/null 2>&1
}
# The first run of a new device writes what later runs find (the font
# metrics, the last entry): it is left out of the profile.
"$bin/kestrix-device" --device "$device" run --format json --script "$work/dump.txt" >/dev/null
profile dump
profile save

# Functions are named by their symbols, those of the one-line run first
# (the run that most often starts), then those that a Save adds. A function
# that the processor picks at start among variants (memcpy for one
# instruction set or another) is listed with all of its variants, since
# valgrind's processor is not the one the programs run on.
executed() {
    cat "$work/$1"/calls.* | sed -n 's/^fn=//p' | grep -v '^0x' | sort -u
}
nm "$bin/kestrix-device" "$bin/Kestrix" "$bin/saveregs" 2>/dev/null |
    awk '$2 ~ /^[tTWi]$/ {print $3}' | sort -u >"$work/defined"
withVariants() {
    cat "$1"
    sed -n 's/^\(__[a-z0-9_]*\)_\(sse2\|sse42\|ssse3\|avx\|avx2\|evex\|avx512\).*/\1_/p' "$1" |
        sort -u | while read -r base; do
        grep "^$base" "$work/defined" || true
    done
}
# Every start runs these before valgrind names what runs: the program's
# entry, and the resolvers that pick each variant function.
startup() {
    printf '%s\n' _start frame_dummy register_tm_clones deregister_tm_clones
    nm "$bin/kestrix-device" | awk '$2 == "i" || $3 ~ /_ifunc$/ {print $3}' | sort -u
}
{
    startup
    executed dump
} >"$work/dump.list"
executed save >"$work/save.list"
# The one-line run's functions lie between two markers, whose pages a
# program maps at start in one request (src/platform/entry/startup_code.cpp).
known() {
    awk '!seen[$0]++' | grep -Fxf "$work/defined"
}
withVariants "$work/dump.list" | known >"$work/dump.known"
{
    echo kx_startup_code_begin
    cat "$work/dump.known"
    echo kx_startup_code_end
    withVariants "$work/save.list" | known | grep -Fxvf "$work/dump.known"
} >"$out"
echo "$(wc -l <"$out") functions in $out"
