#!/usr/bin/env bash
# A fresh `make test` of this tree against the same of a reference tree, in
# turn (this, reference, this, reference, ...), each in a new clone without
# the compiler cache; prints the figures and their ratio as a row of the
# bench table. The Debian packages must already be installed (a run installs
# what is missing, but then the first run pays for it).
#
#   bench/fresh_make_test.sh [PAIRS] [REFERENCE]
#
# PAIRS defaults to 1; REFERENCE to the tree before the build was reworked.
# A pair takes about ten minutes on two cores.
set -euo pipefail
pairs=${1:-1}
reference=${2:-8f86e69^}
repo=$(cd "$(dirname "$0")/.." && pwd)
head=$(git -C "$repo" rev-parse HEAD)
git -C "$repo" rev-parse --verify --quiet "$reference^{commit}" >/dev/null ||
    { echo "fresh_make_test.sh: no commit $reference in $repo" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kx-fresh-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Seconds of one fresh `make test` of a commit; its output goes to a log.
timed_make_test() {
    local commit=$1 name=$2 dir="$work/$2"
    rm -rf "$dir"
    git clone -q "$repo" "$dir"
    git -C "$dir" checkout -q "$commit"
    local start end
    start=$(date +%s.%N)
    if ! (cd "$dir" && CCACHE_DISABLE=1 make test >"$work/$name.log" 2>&1); then
        echo "fresh_make_test.sh: make test of $commit failed:" >&2
        tail -n 20 "$work/$name.log" >&2
        exit 1
    fi
    end=$(date +%s.%N)
    rm -rf "$dir"
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f\n", e - s }'
}

ours=()
theirs=()
for i in $(seq "$pairs"); do
    echo "pair $i of $pairs: this tree ($head)" >&2
    ours+=("$(timed_make_test "$head" this)")
    echo "pair $i of $pairs: reference ($reference)" >&2
    theirs+=("$(timed_make_test "$reference" reference)")
done

# Medians of each side and of the pair-by-pair ratios.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratios=()
for i in "${!ours[@]}"; do
    ratios+=("$(awk -v a="${ours[$i]}" -v b="${theirs[$i]}" 'BEGIN { printf "%.3f\n", a / b }')")
done
ratio=$(median "${ratios[@]}")
met=$(awk -v r="$ratio" 'BEGIN { print (r < 0.5) ? "yes" : "**no**" }')
echo "| Figure | Kestrix | Reference | Ratio | Goal | Met |"
echo "|---|---|---|---|---|---|"
printf '| fresh `make test` (new clone, no compiler cache) | %s s | tree at %s: %s s | %.3f | < 0.5 | %s |\n' \
    "$(median "${ours[@]}")" "$reference" "$(median "${theirs[@]}")" "$ratio" "$met"
echo
echo "Medians of $pairs pair(s), this tree and the reference in turn; each pair: ${ratios[*]}."
if [ "$met" != "yes" ]; then
    echo "fresh_make_test.sh: goal not met (< 0.5): fresh make test" >&2
    exit 1
fi
