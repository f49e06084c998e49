#!/usr/bin/env bash
# Macro benchmark: zelk with one thread, zelk with every thread, and the
# numpy/scipy peer on the same generated task; then the scaling series over
# the learning-set size.
#
#   bench/macro/run.sh            # the full run (about 20,000 x 2,000 x 10)
#   QUICK=1 bench/macro/run.sh    # a small task to try the script
#
# Settings (environment): ZELK (the executable, default build/default/zelk),
# WORK (scratch directory, default /tmp/zelk-bench), LEARN, TEST, INPUTS,
# SCALING (comma-separated learning-set sizes), SCALE_TEST (test rows of the
# series), SEED, FILETYPE (0 or 1), SKIP_SCALING=1.
# Build zelk first: cmake --preset default && cmake --build --preset default
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
PY=/usr/bin/python3 # Debian's python, the one with numpy and scipy
ZELK=${ZELK:-$root/build/default/zelk}
WORK=${WORK:-/tmp/zelk-bench}
if [[ -n "${QUICK:-}" ]]; then
    LEARN=${LEARN:-2000} TEST=${TEST:-200} SCALING=${SCALING:-500,1000,2000,4000} SCALE_TEST=${SCALE_TEST:-100}
fi
LEARN=${LEARN:-20000}
TEST=${TEST:-2000}
INPUTS=${INPUTS:-10}
SCALING=${SCALING:-2500,5000,10000,20000,40000}
SCALE_TEST=${SCALE_TEST:-500}
SEED=${SEED:-20261215}
FILETYPE=${FILETYPE:-1}
threads=$(nproc)

[[ -x "$ZELK" ]] || { echo "no executable $ZELK; build it first" >&2; exit 1; }
"$PY" -c 'import numpy, scipy' 2>/dev/null || { echo "numpy/scipy missing: bench/macro/install-deps.sh" >&2; exit 1; }

data="$WORK/data"
rm -rf "$WORK"
mkdir -p "$data"
"$PY" "$here/generate.py" --out "$data" --learn "$LEARN" --test "$TEST" --inputs "$INPUTS" \
    --scaling "$SCALING" --scale-test "$SCALE_TEST" --type "$FILETYPE" --seed "$SEED"

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# zelk_run NAME LEARN TEST [Threads=N]: runs zelk inside $WORK/NAME (it writes
# register.txt and howfar.txt into the current directory, and the results file
# next to the test file, so the test file is linked in there). Sets `secs`.
zelk_run() {
    local name=$1 learn=$2 test=$3
    shift 3
    local dir="$WORK/$name"
    mkdir -p "$dir"
    ln -sf "$test" "$dir/test.tst"
    local t0 t1
    t0=$(now)
    (cd "$dir" && "$ZELK" "$learn" test.tst FileType="$FILETYPE" Metric=2 "$@" >stdout.txt)
    t1=$(now)
    [[ -s "$dir/test.RES" ]] || { echo "zelk wrote no results file in $dir" >&2; exit 1; }
    secs=$(elapsed "$t0" "$t1")
}

# peer_run NAME LEARN TEST: the numpy/scipy peer into $WORK/NAME/peer.txt. Sets
# `secs` (wall time, interpreter start and imports included) and `inproc` (the
# peer's own time from reading the files to writing its output).
peer_run() {
    local dir="$WORK/$1"
    mkdir -p "$dir"
    local t0 t1
    t0=$(now)
    "$PY" "$here/peer.py" "$2" "$3" "$dir/peer.txt" --type "$FILETYPE" 2>"$dir/peer-stages.txt"
    t1=$(now)
    secs=$(elapsed "$t0" "$t1")
    inproc=$(sed -n 's/.*total \([0-9.]*\) s.*/\1/p' "$dir/peer-stages.txt")
}

echo "== macro benchmark: $LEARN learning x $TEST test rows x $INPUTS inputs, 2 classes, Metric=2"
echo "   $(date -u '+%F %T UTC'), $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p')"
echo "   zelk: $ZELK ($(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?'))"

zelk_run one "$data/learn.lrn" "$data/test.tst" Threads=1
t_one=$secs
zelk_run all "$data/learn.lrn" "$data/test.tst"
t_all=$secs
peer_run peer "$data/learn.lrn" "$data/test.tst"
t_peer=$secs
t_peer_in=$inproc

printf '   %-36s %9s s\n' "zelk Threads=1" "$t_one" "zelk all threads ($threads)" "$t_all" \
    "numpy/scipy peer, wall" "$t_peer" "numpy/scipy peer, in-process" "$t_peer_in"
echo "   peer stages: $(sed 's/^peer: //' "$WORK/peer/peer-stages.txt")"
echo "   speed-up with $threads threads: $(ratio "$t_one" "$t_all")x"
echo "   peer (in-process) / zelk 1 thread: $(ratio "$t_peer_in" "$t_one")x   peer (in-process) / zelk $threads threads: $(ratio "$t_peer_in" "$t_all")x"
echo "   peer (wall) / zelk 1 thread: $(ratio "$t_peer" "$t_one")x   peer (wall) / zelk $threads threads: $(ratio "$t_peer" "$t_all")x"
if cmp -s "$WORK/one/test.RES" "$WORK/all/test.RES"; then
    echo "   results files of 1 and $threads threads: identical"
else
    echo "   results files of 1 and $threads threads: DIFFER"
fi
echo "   peer against zelk: $("$PY" "$here/compare.py" "$WORK/one/test.RES" "$WORK/peer/peer.txt" || true)"

[[ -n "${SKIP_SCALING:-}" ]] && exit 0

echo
echo "== scaling series: $SCALE_TEST test rows, learning-set size N (nested sets)"
echo "   wall seconds and cost per test row (us/row); ns/NlgN: that cost over N*log2(N) in ns;"
echo "   the peer's figures are in-process (without interpreter start and imports)"
printf '%8s | %10s %8s %8s | %10s %8s | %10s %8s | %s\n' N "1 thread" "us/row" "ns/NlgN" \
    "$threads thr" "us/row" peer "us/row" "peer vs zelk"
IFS=, read -r -a sizes <<<"$SCALING"
for n in "${sizes[@]}"; do
    zelk_run "s$n-one" "$data/scale_$n.lrn" "$data/scale.tst" Threads=1
    s_one=$secs
    zelk_run "s$n-all" "$data/scale_$n.lrn" "$data/scale.tst"
    s_all=$secs
    peer_run "s$n-peer" "$data/scale_$n.lrn" "$data/scale.tst"
    s_peer=$inproc
    check=$("$PY" "$here/compare.py" "$WORK/s$n-one/test.RES" "$WORK/s$n-peer/peer.txt" | awk '{print $4 "/" $2 " rows differ"}' || true)
    awk -v n="$n" -v m="$SCALE_TEST" -v a="$s_one" -v b="$s_all" -v p="$s_peer" -v c="$check" 'BEGIN {
        printf "%8d | %10.3f %8.1f %8.3f | %10.3f %8.1f | %10.3f %8.1f | %s\n",
            n, a, a / m * 1e6, a / m * 1e9 / (n * log(n) / log(2)), b, b / m * 1e6, p, p / m * 1e6, c }'
done
