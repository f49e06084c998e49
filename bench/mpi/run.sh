#!/usr/bin/env bash
# The macro task (bench/macro: 20,000 learning x 2,000 test rows x 10 inputs,
# Metric=2, file type 1) run by zelk and by zelk-mpi with 1 and 2 processes of
# one thread each, and the hybrids of processes and threads; then the
# comparison of reading the files in every process with reading once and
# broadcasting.
#
#   bench/mpi/run.sh            # REPS=7 by default; the least time counts
#
# Settings (environment): BUILD (default build/default), WORK (scratch, default
# /tmp/zelk-mpi-bench; removed and rewritten, so it must be new or one this
# script made), LEARN, TEST, INPUTS, REPS, MPIEXEC (default mpirun: Open MPI's
# or an MPICH-family Hydra mpiexec, e.g. MPIEXEC=mpiexec.hydra with a BUILD
# configured for that MPI), SERIES (the runs, "K:threads" each; default
# "1:1 2:1 1:2 2:2 3:1"), MPI_OPTIONS (further launcher options; for Open MPI
# by default "--bind-to none --mca pml ob1 --mca btl self,vader": processes
# free to run on any core, as a process's threads must be and as `zelk` is
# (Open MPI binds each of up to two processes to one core, which also keeps a
# process off a core that other work left free); on one machine, shared memory
# without starting UCX, whose start-up costs some 0.2 s on this machine. Hydra
# binds no process by default: none).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
PY=/usr/bin/python3
BUILD=${BUILD:-$root/build/default}
ZELK=$BUILD/apps/zelk
ZELK_MPI=$BUILD/apps/zelk-mpi
READ_BENCH=$BUILD/bench/mpi/zelk_mpi_read_or_broadcast
WORK=${WORK:-/tmp/zelk-mpi-bench}
LEARN=${LEARN:-20000}
TEST=${TEST:-2000}
INPUTS=${INPUTS:-10}
REPS=${REPS:-7}
MPIEXEC=${MPIEXEC:-mpirun}
SERIES=${SERIES:-"1:1 2:1 1:2 2:2 3:1"}
source "$root/tests/mpi/launcher.sh"
if [[ "$MPIEXEC_KIND" == openmpi ]]; then
    MPI_OPTIONS=${MPI_OPTIONS-"--bind-to none --mca pml ob1 --mca btl self,vader"}
    [[ "$(id -u)" -eq 0 ]] && MPI_OPTIONS+=" --allow-run-as-root"
fi
read -r -a mpi_options <<<"${MPI_OPTIONS:-}"
# mpirun_k K [NAME=VALUE ...]: sets MPIRUN to the launcher for K processes.
mpirun_k() {
    mpi_launch_command -q "$@"
    MPIRUN=("${MPI_LAUNCH[0]}" "${mpi_options[@]}" "${MPI_LAUNCH[@]:1}")
}

for p in "$ZELK" "$ZELK_MPI"; do [[ -x "$p" ]] || { echo "no $p; build first" >&2; exit 1; }; done
if [[ -e "$WORK" && ! -e "$WORK/.zelk-mpi-bench" ]]; then
    echo "$WORK exists and was not made by this script; choose another WORK" >&2
    exit 1
fi
rm -rf "$WORK"
mkdir -p "$WORK/data"
touch "$WORK/.zelk-mpi-bench"
"$PY" "$root/bench/macro/generate.py" --out "$WORK/data" --learn "$LEARN" --test "$TEST" \
    --inputs "$INPUTS" --scaling 1000 --scale-test 10 --type 1 >/dev/null

head -n 1 "$WORK/data/test.tst" >"$WORK/data/test1.tst"

# once NAME TESTFILE CMD...: one run in $WORK/NAME; sets `wall` (seconds).
once() {
    local dir="$WORK/$1" test=$2
    shift 2
    mkdir -p "$dir"
    ln -sf "$WORK/data/learn.lrn" "$dir/learn.lrn"
    ln -sf "$WORK/data/$test" "$dir/$test"
    rm -f "$dir/"*.RES "$dir/register.txt" "$dir/howfar.txt"
    local TIMEFORMAT='%3R'
    wall=$( { time (cd "$dir" && "$@" learn.lrn "$test" FileType=1 Metric=2 >stdout.txt 2>stderr.txt); } 2>&1 )
    [[ -s "$dir/${test%.tst}.RES" ]] || { echo "no results file in $dir" >&2; exit 1; }
}
least() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a + 0) ? b : a }'; }

echo "== zelk-mpi on the macro task: $LEARN learning x $TEST test rows x $INPUTS inputs, Metric=2"
echo "   $(date -u '+%F %T UTC'), $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p')"
echo "   $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?'), least of $REPS runs taken in turns"
mpirun_k K
echo "   launcher ($MPIEXEC_KIND): ${MPIRUN[*]}"
echo "   load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

# Every run also with the first test row only: the fixed cost of a run
# (starting MPI, reading the files, fitting, writing), taken off below.
declare -A best fixed
names=(zelk)
for s in $SERIES; do names+=("k${s%%:*}t${s##*:}"); done
for ((rep = 0; rep < REPS; rep++)); do
    once zelk test.tst "$ZELK" Threads=1
    best[zelk]=$(least "${best[zelk]:-}" "$wall")
    once zelk-fixed test1.tst "$ZELK" Threads=1
    fixed[zelk]=$(least "${fixed[zelk]:-}" "$wall")
    for s in $SERIES; do
        k=${s%%:*} t=${s##*:}
        mpirun_k "$k"
        once "k${k}t${t}" test.tst "${MPIRUN[@]}" "$ZELK_MPI" Threads="$t"
        best[k${k}t${t}]=$(least "${best[k${k}t${t}]:-}" "$wall")
        once "k${k}t${t}-fixed" test1.tst "${MPIRUN[@]}" "$ZELK_MPI" Threads="$t"
        fixed[k${k}t${t}]=$(least "${fixed[k${k}t${t}]:-}" "$wall")
    done
done

base=${best[k1t1]:-${best[zelk]}}
basefix=${fixed[k1t1]:-${fixed[zelk]}}
printf '   %-34s %8s %9s %12s %9s\n' "run" "wall s" "speed-up" "1-row run s" "speed-up"
row() { # label name
    printf '   %-34s %8s %9s %12s %9s\n' "$1" "${best[$2]}" \
        "$(awk -v a="$base" -v b="${best[$2]}" 'BEGIN { printf "%.2f", a / b }')" "${fixed[$2]}" \
        "$(awk -v a="$base" -v af="$basefix" -v b="${best[$2]}" -v bf="${fixed[$2]}" \
            'BEGIN { printf "%.2f", (a - af) / (b - bf) }')"
}
row "zelk Threads=1" zelk
for s in $SERIES; do
    k=${s%%:*} t=${s##*:}
    row "zelk-mpi $k process(es) x $t thread(s)" "k${k}t${t}"
done
echo "   speed-up: against zelk-mpi with 1 process of 1 thread; the second without the"
echo "   time of the 1-row run of the same command (MPI start, reading, fitting)"
same=identical
for n in "${names[@]}"; do
    for f in test.RES register.txt howfar.txt stdout.txt stderr.txt; do
        cmp -s "$WORK/zelk/$f" "$WORK/$n/$f" || same="DIFFER ($n/$f)"
    done
done
echo "   outputs of every run against zelk's: $same"
echo "   load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

if [[ -x "$READ_BENCH" ]]; then
    echo
    echo "== reading the files in every process, or once and broadcasting (one thread each)"
    for k in 2 3; do
        mpirun_k "$k" ZELK_THREADS=1
        "${MPIRUN[@]}" "$READ_BENCH" "$WORK/data/learn.lrn" \
            "$WORK/data/test.tst" 1 "$REPS" | sed 's/^/   /'
    done
fi
