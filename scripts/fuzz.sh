#!/usr/bin/env bash
# Runs the fuzz targets of a fuzz build, one after the other (`make fuzz`).
#
#   scripts/fuzz.sh BUILD_DIR SECONDS [TARGET...]
#
# TARGET is a folder name under fuzz/ (reg_import, res_file, ...); all
# targets built when none is given. Each runs for SECONDS from its seed corpus
# (fuzz/TARGET/corpus, read only) and from what earlier runs learned
# (BUILD_DIR/fuzz/TARGET/corpus, where new inputs go), with its dictionary
# when it has one. An input that takes longer than a second counts as a hang;
# leaks are reported (but for the libraries' own, fuzz/lsan.supp); memory is
# capped at 2 GB.
#
# A crash, hang, leak or broken promise is saved as
# BUILD_DIR/fuzz/TARGET/crash-*, timeout-*, leak-* or oom-*; the run goes on
# with the next target and fails at the end, listing what was found. The
# whole output of each target is in BUILD_DIR/fuzz/TARGET/log.
set -uo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 2 ]; then
    echo "usage: $0 BUILD_DIR SECONDS [TARGET...]" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
seconds=$2
shift 2
if ! [[ $seconds =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
    echo "$0: SECONDS must be a whole number of seconds, not '$seconds'" >&2
    exit 2
fi

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for bin in "$build"/bin/*_fuzzer; do
        [ -x "$bin" ] && targets+=("$(basename "$bin" _fuzzer)")
    done
fi
if [ ${#targets[@]} -eq 0 ]; then
    echo "$0: no fuzz targets in $build/bin (build them with make fuzz)" >&2
    exit 2
fi

scratch_parent() {
    if [ -d /dev/shm ] && [ -w /dev/shm ]; then
        echo /dev/shm
    else
        echo "$work"
    fi
}

# The libraries' own allocations that live as long as the process (see the
# file); a run that sets LSAN_OPTIONS keeps its own.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0}

failed=()
for target in "${targets[@]}"; do
    bin=$build/bin/${target}_fuzzer
    if [ ! -x "$bin" ] || [ ! -d "fuzz/$target/corpus" ]; then
        echo "$0: no fuzz target '$target' (see fuzz/)" >&2
        exit 2
    fi
    work=$build/fuzz/$target
    mkdir -p "$work/corpus"
    # Scratch devices go into a folder of their own, removed after the run,
    # so that a crashed run leaves nothing behind. In memory where there is
    # such a folder: the registry and the last-entry file force their writes
    # to disk, and on a real disk that would be most of the time spent.
    scratch=$(mktemp -d "$(scratch_parent)/kx-fuzz-$target.XXXXXX")
    args=(-max_total_time="$seconds" -timeout=1 -detect_leaks=1 -rss_limit_mb=2048
          -print_final_stats=1 -artifact_prefix="$work/")
    [ -f "fuzz/$target/$target.dict" ] && args+=(-dict="fuzz/$target/$target.dict")
    echo "== $target: ${seconds}s"
    TMPDIR=$scratch "$bin" "${args[@]}" "$work/corpus" "fuzz/$target/corpus" >"$work/log" 2>&1
    status=$?
    rm -rf "$scratch"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)
    coverage=$(grep -o 'cov: [0-9]*' "$work/log" | tail -n 1)
    if [ $status -eq 0 ]; then
        echo "   ${runs:-?} inputs, ${coverage:-cov: ?}, nothing found"
    else
        echo "   FOUND (exit status $status) after ${runs:-?} inputs:"
        grep -E 'ERROR:|runtime error:|broken promise|terminate called|what\(\):|SUMMARY|Test unit written' "$work/log" | sed 's/^/   /'
        failed+=("$target")
    fi
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "fuzzing found faults in: ${failed[*]} (logs and inputs in $build/fuzz/)" >&2
    exit 1
fi
