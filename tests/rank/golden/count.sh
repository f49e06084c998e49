#!/usr/bin/env bash
# Instruction counts of one fixed classifier run per ranking family
# (valgrind's cachegrind: deterministic, unlike wall time on a shared
# machine), for comparing the ranking layer's speed before and after a change.
# The run program is compiled here the same way each time, against the
# library of BUILD_DIR.
#
#   bash tests/rank/golden/count.sh [BUILD_DIR]
#
# counts-1439e87.txt holds the counts of the ranker before it became a layer
# of its own (commit 1439e87), for comparison.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$(cd "${1:-$root/build/default}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -O2 -std=c++17 -I"$root/include" "$here/golden_outputs.cpp" "$build/src/libzelk.a" -lpthread \
  -o "$work/run"
while read -r family code rows tests; do
  valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file="$work/cg.out" \
    "$work/run" run "$code" "$rows" "$tests" >"$work/hash" 2>"$work/log"
  ir=$(awk '/^summary:/ { print $2 }' "$work/cg.out")
  printf '%-14s %-6s %7s %3s %14s %s\n' "$family" "$code" "$rows" "$tests" "$ir" "$(cat "$work/hash")"
done <<'RUNS'
lp-abs 1 3000 40
lp-square 2 3000 40
lp-cube 3 3000 40
lp-product 1.5 3000 40
lp-power 2.7 3000 40
angle -4 3000 40
mahalanobis -1 3000 40
mahalanobis-cl -2 3000 40
table-sums -3 3000 40
table-pearson -21 3000 40
table-lanes -5 3000 40
table-row -9 3000 40
table-ranks -25 3000 40
table-signs -24 3000 40
table-jackknife -22 3000 40
bucket-square 2 140000 9
RUNS
