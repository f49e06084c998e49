#!/usr/bin/env bash
# Per-metric benchmark: for each metric, zelk with one thread, zelk with every
# thread and the numpy/scipy peer with the matching cdist metric, on the same
# generated task; and whether their probabilities agree where the two
# definitions give the same order of the learning rows.
#
#   bench/macro/metrics.sh             # 20,000 learning x 400 test rows x 10 inputs
#   QUICK=1 bench/macro/metrics.sh     # a small task to try the script
#
# Settings (environment): ZELK, WORK (default /tmp/zelk-metrics-bench, wiped
# by every run, so it must be new or one this script made), LEARN, TEST,
# INPUTS, SEED, REPS (runs of each program, the least time counts; default 3),
# ONLY (a space-separated subset of the metric names below).
#
# The peer normalizes as the classifier does for the code: standardized
# inputs, centred only for Mahalanobis, untouched for Canberra (the file task
# does not normalize for Clark and Canberra). No test row copies a learning
# row: on a copy the correlation can come out a unit above 1, and the negative
# distance stops a run. The rank correlations (Spearman, Kendall and
# Goodman-Kruskal over neighbouring inputs, the jackknife) are the peer's own
# numpy forms (peer.py); under Goodman-Kruskal many test rows have learning
# rows at distance 0, where zelk writes their class distribution and the peer
# zeros, so its agreement is not expected. Bray-Curtis is not in this table:
# the file task standardizes its rows, and on standardized rows the
# Bray-Curtis divisor turns negative, which stops a run. Its row gives the
# peer on positive rows taken as they are, and zelk's figure from the
# micro-benchmark BM_predictMetric/-80 (the C++ interface on one thread, 20,000
# positive learning rows of 10 inputs taken as they are, CPU time per test
# row, times TEST), when build/default/bench/zelk_bench exists.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
WORK=${WORK:-/tmp/zelk-metrics-bench}
if [[ -n "${QUICK:-}" ]]; then LEARN=${LEARN:-2000} TEST=${TEST:-100}; fi
LEARN=${LEARN:-20000}
TEST=${TEST:-400}
INPUTS=${INPUTS:-10}
SEED=${SEED:-20261216}
REPS=${REPS:-3}
threads=$(nproc)
unset ZELK_THREADS

# name | zelk Metric | peer arguments | agreement expected (same order)
table=(
    "euclidean|2|--metric euclidean|yes"
    "cityblock|1|--metric cityblock|yes"
    "minkowski3|3|--metric minkowski --p 3|yes"
    "minkowski0.5|0.5|--metric minkowski --p 0.5|yes"
    "canberra|-7|--metric canberra --scaling none|yes"
    "mahalanobis|-1|--metric mahalanobis --scaling centre|no"
    "correlation|-21|--metric correlation|yes"
    "cosine|-4|--metric cosine|yes"
    "spearman|-25|--metric spearman|yes"
    "kendall|-24|--metric kendall|yes"
    "goodmankruskal|-23|--metric goodman-kruskal|no"
    "jackknife|-22|--metric jackknife|yes"
)

need_zelk peer
fresh_work
"$PY" "$here/generate.py" --out "$data" --learn "$LEARN" --test "$TEST" --inputs "$INPUTS" \
    --scaling "" --type 1 --seed "$SEED" --dups 0


# zelk_once DIR METRIC [Threads=N]: one run; its wall seconds into `wall`,
# its CPU seconds (user + system) into `cpu`.
zelk_once() {
    local dir=$1 metric=$2
    shift 2
    mkdir -p "$dir"
    ln -sf "$data/test.tst" "$dir/test.tst"
    rm -f "$dir/test.RES"
    local TIMEFORMAT='%3R %3U %3S' w u s
    { time (cd "$dir" && "$ZELK" "$data/learn.lrn" test.tst FileType=1 Metric="$metric" "$@" \
        >stdout.txt 2>stderr.txt); } 2>"$dir/time.txt"
    [[ -s "$dir/test.RES" ]] || { echo "zelk wrote no results file in $dir" >&2; exit 1; }
    read -r w u s <"$dir/time.txt"
    wall=$w
    cpu=$(calc "printf \"%.3f\", $u + $s")
}

echo "== per-metric benchmark: $LEARN learning x $TEST test rows x $INPUTS inputs, 2 classes"
echo "   $(date -u '+%F %T UTC'), $threads cores, $(lscpu | sed -n 's/^Model name: *//p')"
echo "   zelk: $ZELK ($(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?')), least of $REPS run(s)"
echo "   load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '   %-13s %7s | %-13s %9s | %-13s | %-13s %9s | %s\n' metric Metric "zelk 1thr" "zelk ${threads}thr" \
    "peer" "peer/zelk 1thr" "peer/${threads}thr" "agreement"
printf '   %-13s %7s | %-13s %9s | %-13s | %-13s %9s |\n' "" "" "wall   cpu" "wall" "wall   cpu" "wall   cpu" "wall"
for entry in "${table[@]}"; do
    IFS='|' read -r name metric peerArgs agree <<<"$entry"
    if [[ -n "${ONLY:-}" && " $ONLY " != *" $name "* ]]; then continue; fi
    one= oneCpu= all= peer= peerCpu=
    for ((rep = 0; rep < REPS; rep++)); do
        zelk_once "$WORK/$name-one" "$metric" Threads=1
        one=$(least "$one" "$wall")
        oneCpu=$(least "$oneCpu" "$cpu")
        zelk_once "$WORK/$name-all" "$metric"
        all=$(least "$all" "$wall")
        # shellcheck disable=SC2086
        "$PY" "$here/peer.py" "$data/learn.lrn" "$data/test.tst" "$WORK/$name-peer.txt" $peerArgs \
            2>"$WORK/$name-peer-stages.txt"
        peer=$(least "$peer" "$(sed -n 's/.*total \([0-9.]*\) s.*/\1/p' "$WORK/$name-peer-stages.txt")")
        peerCpu=$(least "$peerCpu" "$(sed -n 's/.*cpu \([0-9.]*\) s.*/\1/p' "$WORK/$name-peer-stages.txt")")
    done
    same=$(cmp -s "$WORK/$name-one/test.RES" "$WORK/$name-all/test.RES" && echo "" || echo " 1thr/${threads}thr DIFFER")
    check=$("$PY" "$here/compare.py" "$WORK/$name-one/test.RES" "$WORK/$name-peer.txt" || true)
    check=$(awk '{print $4 "/" $2 " rows differ, max rel " $8}' <<<"$check")
    [[ "$agree" == yes ]] || check="($check; definitions differ)"
    calc "printf \"   %-13s %7s | %6.3f %6.3f %9.3f | %6.3f %6.3f | %6.2f %6.2f %9.2f | %s\n\",
        \"$name\", \"$metric\", $one, $oneCpu, $all, $peer, $peerCpu, $peer / $one, $peerCpu / $oneCpu,
        $peer / $all, \"$check$same\""
done
if [[ -z "${ONLY:-}" || " $ONLY " == *" braycurtis "* ]]; then
    "$PY" "$here/generate.py" --out "$data/positive" --learn "$LEARN" --test "$TEST" \
        --inputs "$INPUTS" --scaling "" --type 1 --seed "$SEED" --dups 0 --positive
    peer= peerCpu=
    for ((rep = 0; rep < REPS; rep++)); do
        "$PY" "$here/peer.py" "$data/positive/learn.lrn" "$data/positive/test.tst" \
            "$WORK/braycurtis-peer.txt" --metric braycurtis --scaling none 2>"$WORK/braycurtis-peer-stages.txt"
        peer=$(least "$peer" "$(sed -n 's/.*total \([0-9.]*\) s.*/\1/p' "$WORK/braycurtis-peer-stages.txt")")
        peerCpu=$(least "$peerCpu" "$(sed -n 's/.*cpu \([0-9.]*\) s.*/\1/p' "$WORK/braycurtis-peer-stages.txt")")
    done
    bench="$root/build/default/bench/zelk_bench"
    zcpu=
    if [[ -x "$bench" && "$LEARN" == 20000 && "$INPUTS" == 10 ]]; then
        # CPU milliseconds per 64 test rows, the least of REPS repetitions.
        zcpu=$("$bench" --benchmark_filter='BM_predictMetric/-80$' --benchmark_repetitions="$REPS" \
            --benchmark_format=csv 2>/dev/null | awk -F, -v t="$TEST" \
            '$1 ~ /BM_predictMetric\/-80"?$/ { c = $4 / 64 * t / 1000; if (m == "" || c < m) m = c } END { if (m != "") printf "%.3f", m }')
    fi
    if [[ -n "$zcpu" ]]; then
        calc "printf \"   %-13s %7s | %6s %6.3f %9s | %6.3f %6.3f | %6s %6.2f %9s | %s\n\",
            \"braycurtis\", \"-8\", \"-\", $zcpu, \"-\", $peer, $peerCpu, \"-\", $peerCpu / $zcpu, \"-\",
            \"positive rows, zelk from BM_predictMetric/-80\""
    else
        calc "printf \"   %-13s %7s | %6s %6s %9s | %6.3f %6.3f | (zelk_bench not built or other sizes)\n\",
            \"braycurtis\", \"-8\", \"-\", \"-\", \"-\", $peer, $peerCpu"
    fi
fi
echo "   times: seconds, wall and CPU (user + system), each the least of its runs; zelk the whole"
echo "   process, the peer in-process (reading the files to writing its output, interpreter start"
echo "   and imports left out). On a loaded machine the CPU times stretch less than the wall times."
echo "   load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
