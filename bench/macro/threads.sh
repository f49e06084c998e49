#!/usr/bin/env bash
# The main task (20,000 learning x 2,000 test rows x 10 inputs, Metric=2) on
# 1, 2, 4, 8 and every core, with two zelk executables taking turns: what a
# change to the committing thread (the stop file, the progress file, the row
# output) does to the scaling over threads.
#
#   ZELK_BEFORE=/path/to/old/zelk bench/macro/threads.sh
#
# Settings (environment): ZELK (default build/default/apps/zelk), ZELK_BEFORE
# (required), WORK (scratch directory, default /tmp/zelk-bench-threads),
# THREADS (default "1 2 4 8 <nproc>"), REPS (default 5; the least wall time
# counts). Standard output goes to a file, as in a batch job.
#
# "classification" is a run less a run with the first test row only (start,
# reading the files, fitting, writing), with the same threads.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
WORK=${WORK:-/tmp/zelk-bench-threads}
THREADS=${THREADS:-"1 2 4 8 $(nproc)"}
REPS=${REPS:-5}
: "${ZELK_BEFORE:?the zelk to compare with}"
need_zelk
unset ZELK_THREADS ZELK_WATCH_SECONDS

fresh_work
"$PY" "$here/generate.py" --out "$data" --learn 20000 --test 2000 --inputs 10 --scaling 2500 \
    --scale-test 10 --type 1 --seed 20261215
head -n 1 "$data/test.tst" >"$data/one.tst"

# wall_of EXE TEST THREADS: the wall seconds of one run in its own directory.
wall_of() {
    local dir="$WORK/run"
    rm -rf "$dir" && mkdir -p "$dir"
    ln -s "$2" "$dir/test.tst"
    local TIMEFORMAT='%3R'
    { time (cd "$dir" && "$1" "$data/learn.lrn" test.tst FileType=1 Metric=2 Threads="$3" \
        >stdout.txt 2>stderr.txt); } 2>&1
}

echo "== main task over threads: $(date -u '+%F %T UTC'), $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p')"
echo "   before: $ZELK_BEFORE"
echo "   after:  $ZELK ($(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?'))"
echo "   least of $REPS runs taken in turns; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '   %7s | %9s %9s %9s | %9s %9s %9s\n' threads "before" "one row" "classif." "after" "one row" "classif."
declare -A base
for t in $THREADS; do
    bb= bo= ab= ao=
    for ((rep = 0; rep < REPS; rep++)); do
        bb=$(least "$bb" "$(wall_of "$ZELK_BEFORE" "$data/test.tst" "$t")")
        ab=$(least "$ab" "$(wall_of "$ZELK" "$data/test.tst" "$t")")
        bo=$(least "$bo" "$(wall_of "$ZELK_BEFORE" "$data/one.tst" "$t")")
        ao=$(least "$ao" "$(wall_of "$ZELK" "$data/one.tst" "$t")")
    done
    bc=$(calc "printf \"%.3f\", $bb - $bo")
    ac=$(calc "printf \"%.3f\", $ab - $ao")
    [[ -n "${base[b]:-}" ]] || { base[b]=$bc; base[a]=$ac; }
    printf '   %7s | %9s %9s %9s | %9s %9s %9s | speed-up of the classification: before %sx, after %sx\n' \
        "$t" "$bb" "$bo" "$bc" "$ab" "$ao" "$ac" "$(ratio "${base[b]}" "$bc")" "$(ratio "${base[a]}" "$ac")"
done
echo "   load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
