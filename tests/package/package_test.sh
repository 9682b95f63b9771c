#!/usr/bin/env bash
# The Debian package of this build, installed into a fresh root with dpkg -x
# as into a new container: the package declares the fonts it needs, and the
# tools run from where it put them, finding each other beside their own
# files and nothing of the build tree.
#
# Usage: package_test.sh BUILD_DIR   (exit status 77: skipped, no dpkg-deb)
set -euo pipefail
# Output is checked from a here-string, never piped into `grep -q`: grep
# stops at its first match, and with pipefail the writer's SIGPIPE would
# fail the check whenever it had more to write.
build=$(cd "$1" && pwd)
if ! command -v dpkg-deb >/dev/null; then
    echo "skipped: dpkg-deb is missing (Debian's dpkg package), so no .deb can be checked"
    exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/kx-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
    echo "package test: $*" >&2
    exit 1
}

# gzip instead of xz: the same package, built faster.
if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" \
    -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    fail "cpack failed"
fi
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] || fail "expected one .deb, found: ${debs[*]}"
deb=${debs[0]}
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for font in fonts-wine fonts-nanum; do
    [[ ", $depends," == *", $font,"* ]] || fail "the package does not depend on $font"
done

root="$work/root"
dpkg -x "$deb" "$root"
tool="$root/usr/bin/kestrix-device"
programs="$root/usr/libexec/kestrix"
for file in "$tool" "$programs/kestrix-device" "$programs/Kestrix" "$programs/saveregs"; do
    [ -x "$file" ] || fail "$file is not installed"
done

"$tool" --help >"$work/help.txt" || fail "kestrix-device --help failed"
grep -qx "kestrix-device [0-9.]*" <<<"$("$tool" --version)" || fail "kestrix-device --version: $("$tool" --version)"

# The manual page, made from the tool's help, and the bash completion.
man="$root/usr/share/man/man1/kestrix-device.1.gz"
[ -s "$man" ] || fail "no manual page at $man"
grep -q '^\.TH KESTRIX-DEVICE' <<<"$(zcat "$man")" || fail "$man is no manual page"
grep -q 'Exit status' <<<"$(zcat "$man")" || fail "the manual page has no exit-status table"
completion="$root/usr/share/bash-completion/completions/kestrix-device"
[ -s "$completion" ] || fail "no bash completion at $completion"
complete_words() { # the words bash offers for the command line "$@" (last word: being typed)
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
             _kestrix_device; printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@"
}
[ "$(complete_words kestrix-device re | sort | tr '\n' ' ')" = "reboot reg " ] ||
    fail "completion of 're': $(complete_words kestrix-device re)"
[ "$(complete_words kestrix-device --device /tmp reg e)" = export ] ||
    fail "completion of 'reg e': $(complete_words kestrix-device --device /tmp reg e)"
grep -qx RDX <<<"$(complete_words kestrix-device init --board R)" || fail "no board names after --board"
grep -qx -- --keep-going <<<"$(complete_words kestrix-device run --k)" || fail "no run options"
grep -qx IDC_SAVE <<<"$(complete_words click IDC_SA)" || fail "no control names after click"
grep -q "init" "$work/help.txt" || fail "kestrix-device --help lists no init: $(cat "$work/help.txt")"

export HOME="$work/home"
device="$work/device"
"$tool" --device "$device" init --board RDM
cmp -s "$programs/saveregs" "$device/root/Windows/SaveRegs.exe" ||
    fail "init did not install the packaged registry-saving program"
"$tool" --device "$device" info >"$work/info.txt"
grep -qx "program  *$programs/Kestrix" "$work/info.txt" ||
    fail "info names another program than the installed one: $(cat "$work/info.txt")"

# A headless scripted run of the installed program: a Save writes the
# address, starts the registry-saving program and keeps the last entry.
printf 'click IDC_KEY_4\nclick IDC_SAVE\ncommand IDOK\n' >"$work/save.txt"
"$tool" --device "$device" run --format json --script "$work/save.txt" >"$work/events.json" ||
    fail "the scripted run failed: $(cat "$work/events.json")"
grep -q '"event":"registry_set","key":"HKEY_LOCAL_MACHINE\\\\Comm\\\\EMACB1\\\\Parms"' \
    "$work/events.json" || fail "the run wrote no address: $(cat "$work/events.json")"
grep -q '"event":"launch".*"found":true' "$work/events.json" ||
    fail "the run started no registry-saving program: $(cat "$work/events.json")"
grep -q . <<<"$("$tool" --device "$device" reg saves)" || fail "the registry-saving program did not run"
[ -s "$device/root/Storage Card/LastMacSetEx.txt" ] || fail "no last entry on the card"
echo "the package installs into a fresh root and runs from it"
