#!/usr/bin/env bash
# Scaling to a million learning rows: zelk's cost per learning row and test
# row, and its peak memory, over nested learning sets of N rows.
#
#   bench/macro/scale.sh                  # N = 20,000 .. 1,000,000, 100 test rows
#   SIZES=2000,20000 bench/macro/scale.sh # other sizes
#
# Settings (environment): ZELK, WORK (default /tmp/zelk-scale-bench, wiped by
# every run, so it must be new or one this script made), SIZES, TEST (test
# rows), INPUTS, METRIC, SEED, REPS (runs of each, the least time counts;
# default 3).
#
# For every N: a run with the first test row only (reading the file and
# normalizing: the fixed cost) and a run with all TEST rows, on one thread and
# on every thread. The cost per learning row is (time - fixed time) /
# ((TEST - 1) N). Peak memory is the maximum resident set of the process
# (GNU time), beside the size of the learning array, N (INPUTS + 1) doubles.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
WORK=${WORK:-/tmp/zelk-scale-bench}
SIZES=${SIZES:-20000,100000,300000,1000000}
TEST=${TEST:-100}
INPUTS=${INPUTS:-10}
METRIC=${METRIC:-2}
SEED=${SEED:-20261217}
REPS=${REPS:-3}
threads=$(nproc)
unset ZELK_THREADS

need_zelk
[[ -x /usr/bin/time ]] || { echo "GNU time (/usr/bin/time) is needed for the peak memory" >&2; exit 1; }
fresh_work
"$PY" "$here/generate.py" --out "$data" --learn 1 --test 1 --dups 0 --inputs "$INPUTS" \
    --scaling "$SIZES" --scale-test "$TEST" --type 1 --seed "$SEED"
head -n 1 "$data/scale.tst" >"$data/scale1.tst"


# zelk_once LEARN TEST [Threads=N]: sets `wall`, `cpu` (seconds, to the
# millisecond: the shell's clock, as GNU time gives hundredths only) and `rss`
# (KB, GNU time).
zelk_once() {
    local learn=$1 test=$2 dir="$WORK/run"
    shift 2
    mkdir -p "$dir"
    ln -sf "$test" "$dir/test.tst"
    rm -f "$dir/test.RES"
    (cd "$dir" && TIMEFORMAT='%3R %3U %3S' && { time /usr/bin/time -f '%M' -o rss.txt "$ZELK" \
        "$learn" test.tst FileType=1 Metric="$METRIC" "$@" >stdout.txt 2>stderr.txt; } 2>time.txt)
    [[ -s "$dir/test.RES" ]] || { echo "zelk wrote no results file" >&2; exit 1; }
    local w u s
    read -r w u s <"$dir/time.txt"
    wall=$w
    cpu=$(calc "printf \"%.3f\", $u + $s")
    rss=$(<"$dir/rss.txt")
}

# zelk_least LEARN TEST [Threads=N]: zelk_once REPS times, the least of each.
zelk_least() {
    local rep bw= bc= bm=
    for ((rep = 0; rep < REPS; rep++)); do
        zelk_once "$@"
        bw=$(least "$bw" "$wall")
        bc=$(least "$bc" "$cpu")
        bm=$(least "$bm" "$rss")
    done
    wall=$bw cpu=$bc rss=$bm
}

echo "== scaling: $TEST test rows x $INPUTS inputs, Metric=$METRIC, learning sets of N rows (nested)"
echo "   $(date -u '+%F %T UTC'), $threads cores, $(lscpu | sed -n 's/^Model name: *//p')"
echo "   zelk: $ZELK ($(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?')), least of $REPS run(s)"
echo "   load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '   %9s | %8s %8s | %8s %8s | %9s %9s | %9s | %8s %8s\n' N "fixed s" "1thr s" "cpu s" \
    "${threads}thr s" "ns/row 1t" "ns/row ${threads}t" "cpu ns/row" "peak MB" "array MB"
IFS=, read -r -a sizes <<<"$SIZES"
for n in "${sizes[@]}"; do
    learn="$data/scale_$n.lrn"
    zelk_least "$learn" "$data/scale1.tst" Threads=1
    fw=$wall fc=$cpu
    zelk_least "$learn" "$data/scale.tst" Threads=1
    ow=$wall oc=$cpu om=$rss
    zelk_least "$learn" "$data/scale.tst"
    aw=$wall am=$rss
    calc "n = $n; m = $TEST - 1; peak = ($om > $am ? $om : $am) / 1024;
        printf \"   %9d | %8.3f %8.3f | %8.3f %8.3f | %9.2f %9.2f | %9.2f | %8.1f %8.1f\n\",
            n, $fw, $ow, $oc, $aw, ($ow - $fw) / (m * n) * 1e9, ($aw - $fw) / (m * n) * 1e9,
            ($oc - $fc) / (m * n) * 1e9, peak, n * ($INPUTS + 1) * 8 / 1048576"
done
echo "   ns/row: nanoseconds per learning row and test row, the fixed cost of a one-row run taken off"
echo "   load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
