#!/usr/bin/env bash
# The outputs the ranking layer must leave bit for bit as they are: the hashes
# of predict_proba for every metric code (golden_outputs, the 140,000-row set
# included) and of the command's results file (from its second line on),
# stdout, stderr, register and progress file for every code, on the example
# data and on a set of whole numbers full of equal distances.
#
#   bash tests/rank/golden/check.sh [BUILD_DIR] [--record]
#
# BUILD_DIR (default build/default) holds tests/rank_golden and apps/zelk.
# Compares with tests/rank/golden/hashes.txt; --record writes it instead.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$(cd "${1:-$root/build/default}" && pwd)
record=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

{
  "$build/tests/rank_golden" large
  cd "$work"
  cp "$root/examples/iris.lrn" "$root/examples/iris.tst" .
  # Whole numbers: equal distances, repeated rows, a test row equal to a
  # learning row.
  awk 'BEGIN { s = 7; for (i = 0; i < 300; ++i) { line = "";
         for (j = 0; j < 3; ++j) { s = (s * 1103515245 + 12345) % 2147483648; line = line (s % 5) "\t" }
         s = (s * 1103515245 + 12345) % 2147483648; print line "c" (s % 3) } }' > ties.lrn
  awk 'BEGIN { s = 11; for (i = 0; i < 40; ++i) { line = "";
         for (j = 0; j < 3; ++j) { s = (s * 1103515245 + 12345) % 2147483648; line = line (s % 6) "\t" }
         s = (s * 1103515245 + 12345) % 2147483648; print line "c" (s % 3) } }' > ties.tst
  head -1 ties.lrn >> ties.tst
  for code in 1 2 3 0.5 1.5 4 2.5 8.5 0.3 2.7 12 0.05 2e6 -1 -2 -3 -4 -5 -6 -7 -8 -9 -10 -11 -12 \
              -15 -16 -17 -21 -22 -23 -24 -25 -13 0; do
    for run in "iris 1" "ties 1" "ties 4"; do
      set -- $run
      rm -f register.txt howfar.txt "$1.RES"
      rc=0
      "$build/apps/zelk" "$1.lrn" "$1.tst" FileType=1 "Metric=$code" "Threads=$2" argv0=zelk \
        >out.txt 2>err.txt || rc=$?
      h=$( { echo "rc=$rc"; tail -n +2 "$1.RES" 2>/dev/null || true; echo ---; cat out.txt; echo ---;
             cat err.txt; echo ---; cat register.txt 2>/dev/null || true; echo ---;
             cat howfar.txt 2>/dev/null || true; } | sha1sum | cut -c1-16)
      echo "command $1 Metric=$code Threads=$2 $h"
    done
  done
} > "$work/now.txt"

if [ "$record" = "--record" ]; then
  cp "$work/now.txt" "$here/hashes.txt"
  echo "recorded $(wc -l < "$here/hashes.txt") hashes"
elif diff "$here/hashes.txt" "$work/now.txt"; then
  echo "golden hashes hold ($(wc -l < "$here/hashes.txt") lines)"
else
  echo "golden hashes differ" >&2
  exit 1
fi
