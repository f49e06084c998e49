#!/usr/bin/env bash
# Macro benchmark: zelk with one thread, zelk with every thread, and the
# numpy/scipy peer on the same generated task; then the scaling series over
# the learning-set size.
#
#   bench/macro/run.sh            # the full run (20,000 x 2,000 x 10)
#   QUICK=1 bench/macro/run.sh    # a small task to try the script
#
# Settings (environment): ZELK (the executable, default build/default/apps/zelk),
# WORK (scratch directory, default /tmp/zelk-bench; removed and rewritten on
# every run, so it must be new or one this script made),
# LEARN, TEST, INPUTS, SCALING (comma-separated learning-set sizes),
# SCALE_TEST (test rows of the series), SEED, FILETYPE (0 or 1), REPS (runs of
# each program, the shortest time counts; default 5), SKIP_SCALING=1.
# Build zelk first: cmake --preset default && cmake --build --preset default
#
# Every time is given as wall time and as CPU time (user + system). On a
# machine shared with other work the wall times of a run stretch; the CPU
# times of a single-threaded run stretch much less.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
WORK=${WORK:-/tmp/zelk-bench}
if [[ -n "${QUICK:-}" ]]; then
    LEARN=${LEARN:-2000} TEST=${TEST:-200} SCALING=${SCALING:-500,1000,2000,4000} SCALE_TEST=${SCALE_TEST:-100}
fi
LEARN=${LEARN:-20000}
TEST=${TEST:-2000}
INPUTS=${INPUTS:-10}
SCALING=${SCALING:-2500,5000,10000,20000,40000}
SCALE_TEST=${SCALE_TEST:-1000}
SEED=${SEED:-20261215}
FILETYPE=${FILETYPE:-1}
REPS=${REPS:-5}
threads=$(nproc)
unset ZELK_THREADS # the "all threads" run takes the classifier's own default

need_zelk peer

fresh_work
"$PY" "$here/generate.py" --out "$data" --learn "$LEARN" --test "$TEST" --inputs "$INPUTS" \
    --scaling "$SCALING" --scale-test "$SCALE_TEST" --type "$FILETYPE" --seed "$SEED"


# timed DIR ERRFILE CMD...: runs CMD with its standard error to ERRFILE; its
# wall, user and system seconds (to the millisecond) go to DIR/time.txt.
timed() {
    local dir=$1 err=$2
    shift 2
    local TIMEFORMAT='%3R %3U %3S'
    { time "$@" 2>"$err"; } 2>"$dir/time.txt"
}
# last_times DIR: sets `wall` and `cpu` from DIR/time.txt.
last_times() {
    local w u s
    read -r w u s <"$1/time.txt"
    wall=$w
    cpu=$(calc "printf \"%.3f\", $u + $s")
}

# zelk_once NAME LEARN TEST [Threads=N]: one run of zelk inside $WORK/NAME (it
# writes register.txt and howfar.txt into the current directory, and the
# results file next to the test file, so the test file is linked in there).
# Sets `wall` and `cpu`.
zelk_once() {
    local name=$1 learn=$2 test=$3
    shift 3
    local dir="$WORK/$name"
    mkdir -p "$dir"
    ln -sf "$test" "$dir/test.tst"
    rm -f "$dir/test.RES" "$dir/register.txt"
    (cd "$dir" && timed . stderr.txt "$ZELK" "$learn" test.tst FileType="$FILETYPE" Metric=2 "$@" >stdout.txt)
    [[ -s "$dir/test.RES" ]] || { echo "zelk wrote no results file in $dir" >&2; exit 1; }
    last_times "$dir"
}

# zelk_run NAME LEARN TEST [Threads=N]: zelk_once REPS times; `wall` and `cpu`
# are the least of them.
zelk_run() {
    local rep best_wall= best_cpu=
    for ((rep = 0; rep < REPS; rep++)); do
        zelk_once "$@"
        best_wall=$(least "$best_wall" "$wall")
        best_cpu=$(least "$best_cpu" "$cpu")
    done
    wall=$best_wall cpu=$best_cpu
}

# peer_run NAME LEARN TEST: the numpy/scipy peer into $WORK/NAME/peer.txt. Sets
# `wall` and `cpu` (the whole process: interpreter start and imports included)
# and `in_wall` and `in_cpu` (the peer's own figures, from reading the files to
# writing its output), each the least of REPS runs.
peer_run() {
    local dir="$WORK/$1" rep bw= bc= biw= bic=
    mkdir -p "$dir"
    for ((rep = 0; rep < REPS; rep++)); do
        timed "$dir" "$dir/peer-stages.txt" "$PY" "$here/peer.py" "$2" "$3" "$dir/peer.txt" --type "$FILETYPE"
        last_times "$dir"
        bw=$(least "$bw" "$wall")
        bc=$(least "$bc" "$cpu")
        biw=$(least "$biw" "$(sed -n 's/.*total \([0-9.]*\) s.*/\1/p' "$dir/peer-stages.txt")")
        bic=$(least "$bic" "$(sed -n 's/.*cpu \([0-9.]*\) s.*/\1/p' "$dir/peer-stages.txt")")
    done
    wall=$bw cpu=$bc in_wall=$biw in_cpu=$bic
}

echo "== macro benchmark: $LEARN learning x $TEST test rows x $INPUTS inputs, 2 classes, Metric=2, FileType=$FILETYPE"
echo "   $(date -u '+%F %T UTC'), $threads cores, $(lscpu | sed -n 's/^Model name: *//p')"
echo "   zelk: $ZELK ($(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?')), least of $REPS run(s)"
echo "   load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

# The one-thread and the all-threads runs take turns, so that a machine whose
# speed drifts (a virtual machine sharing its host) weighs on both alike.
one_wall= one_cpu= all_wall= all_cpu=
for ((rep = 0; rep < REPS; rep++)); do
    zelk_once one "$data/learn.lrn" "$data/test.tst" Threads=1
    one_wall=$(least "$one_wall" "$wall") one_cpu=$(least "$one_cpu" "$cpu")
    zelk_once all "$data/learn.lrn" "$data/test.tst"
    all_wall=$(least "$all_wall" "$wall") all_cpu=$(least "$all_cpu" "$cpu")
done
# The fixed cost of a run (starting, reading the learning file, normalizing):
# a run with the first test row only.
head -n 1 "$data/test.tst" >"$data/test1.tst"
zelk_run fixed "$data/learn.lrn" "$data/test1.tst" Threads=1
fixed_wall=$wall
peer_run peer "$data/learn.lrn" "$data/test.tst"

printf '   %-34s %9s %9s\n' "" "wall s" "cpu s" \
    "zelk Threads=1" "$one_wall" "$one_cpu" \
    "zelk all threads ($threads)" "$all_wall" "$all_cpu" \
    "numpy/scipy peer, whole process" "$wall" "$cpu" \
    "numpy/scipy peer, in-process" "$in_wall" "$in_cpu"
echo "   peer stages (wall): $(sed 's/^peer: //' "$WORK/peer/peer-stages.txt")"
echo "   speed-up with $threads threads (wall): $(ratio "$one_wall" "$all_wall")x"
echo "   without the fixed cost of a one-row run ($fixed_wall s): 1 thread" \
    "$(calc "printf \"%.3f\", $one_wall - $fixed_wall") s, $threads threads" \
    "$(calc "printf \"%.3f\", $all_wall - $fixed_wall") s, speed-up" \
    "$(calc "printf \"%.2f\", ($one_wall - $fixed_wall) / ($all_wall - $fixed_wall)")x"
echo "   peer in-process / zelk 1 thread: wall $(ratio "$in_wall" "$one_wall")x, cpu $(ratio "$in_cpu" "$one_cpu")x;" \
    "peer whole process / zelk 1 thread: wall $(ratio "$wall" "$one_wall")x, cpu $(ratio "$cpu" "$one_cpu")x"
echo "   peer in-process / zelk $threads threads (wall): $(ratio "$in_wall" "$all_wall")x"
if cmp -s "$WORK/one/test.RES" "$WORK/all/test.RES"; then
    echo "   results files of 1 and $threads threads: identical"
else
    echo "   results files of 1 and $threads threads: DIFFER"
fi
echo "   peer against zelk: $("$PY" "$here/compare.py" "$WORK/one/test.RES" "$WORK/peer/peer.txt" || true)"
echo "   load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
[[ -n "${SKIP_SCALING:-}" ]] && exit 0

echo
echo "== scaling series: $SCALE_TEST test rows, learning-set size N (nested sets)"
echo "   cost per test row in microseconds, without the fixed cost: zelk's time with one test row"
echo "   (reading the learning file, normalizing) is taken off; the peer's is its distance, sort and"
echo "   class-sum stages. ns/NlgN: zelk's 1-thread CPU cost per row over N*log2(N), in ns."
printf '%7s | %-24s %8s | %-14s | %-14s | %-10s | %s\n' N "zelk 1 thr wall/cpu" ns/NlgN \
    "zelk $threads thr wall" "peer wall" "peer/zelk1" "peer vs zelk"
head -n 1 "$data/scale.tst" >"$data/scale1.tst"
IFS=, read -r -a sizes <<<"$SCALING"
for n in "${sizes[@]}"; do
    zelk_run "s$n-fix" "$data/scale_$n.lrn" "$data/scale1.tst" Threads=1
    f_w=$wall f_c=$cpu
    zelk_run "s$n-one" "$data/scale_$n.lrn" "$data/scale.tst" Threads=1
    o_w=$wall o_c=$cpu
    zelk_run "s$n-all" "$data/scale_$n.lrn" "$data/scale.tst"
    a_w=$wall
    peer_run "s$n-peer" "$data/scale_$n.lrn" "$data/scale.tst"
    p_w=$(sed -n 's/.*cdist \([0-9.]*\) s  argsort \([0-9.]*\) s  score \([0-9.]*\) s.*/\1 + \2 + \3/p' \
        "$WORK/s$n-peer/peer-stages.txt")
    check=$("$PY" "$here/compare.py" "$WORK/s$n-one/test.RES" "$WORK/s$n-peer/peer.txt" |
        awk '{print $4 "/" $2 " rows differ"}' || true)
    calc "m = $SCALE_TEST - 1; n = $n; ow = ($o_w - $f_w) / m * 1e6; oc = ($o_c - $f_c) / m * 1e6;
        aw = ($a_w - $f_w) / m * 1e6; pw = ($p_w) / ($SCALE_TEST) * 1e6;
        printf \"%7d | %8.1f %8.1f us    %8.2f | %8.1f us    | %8.1f us    | %8.1f   | %s\n\",
            n, ow, oc, oc * 1e3 / (n * log(n) / log(2)), aw, pw, pw / ow, \"$check\""
done
echo "   load average after the series: $(cut -d' ' -f1-3 /proc/loadavg)"
