#!/usr/bin/env bash
# Faults of a zelk-mpi run: it must end with a non-zero exit status and a
# message, and leave no results file and no register row behind (they are
# only ever written complete, at the end); only the checkpoint of the rows
# committed may stay.
#
#   faults.sh kill RANK      the process of that rank is killed in the middle
#                            of the rows (0: the one that commits)
#   faults.sh missing RANK   that process cannot open the learning file (as on
#                            a machine that lacks it); the others can
#
# Environment: ZELK_MPI, MPIEXEC (MPIEXEC_KIND as in launcher.sh), STOP_SHIM
# (the fopen fixture); SHARD=1: the runs shard the learning rows (Shard=1).
set -euo pipefail
mode=$1
rank=$2
shard=()
[[ "${SHARD:-0}" == 1 ]] && shard=(Shard=1)
: "${ZELK_MPI:?}" "${MPIEXEC:?}"
source "$(dirname "$0")/launcher.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/zelk-mpi-kill.XXXXXX")
launcher_pid=
cleanup() {
    [[ -n "$launcher_pid" ]] && kill -9 "$launcher_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

# A task of some seconds: 3,000 learning rows of 20 inputs, 4,000 test rows
# (1,000 when the learning rows are sharded: every process then takes part
# in every row, and the run after the kill goes through the rest twice),
# a metric without the Euclidean shortcut, one thread per process.
gen() {
    awk -v n="$2" -v seed="$3" 'BEGIN { srand(seed);
        for (r = 0; r < n; r++) { line = "";
            for (i = 1; i <= 20; i++) line = line sprintf("%.4f\t", rand() + (r % 2) * 0.3);
            print line ((r % 2) ? "odd" : "even") } }' >"$1"
}
gen learn.lrn 3000 1
gen test.tst "$([[ "${SHARD:-0}" == 1 ]] && echo 1000 || echo 4000)" 2

if [[ "$mode" == missing ]]; then
    status=0
    mpi_launch_command -q 3 LD_PRELOAD="${STOP_SHIM:?}" ZELK_TEST_MISSING=learn.lrn \
        ZELK_TEST_MISSING_RANK="$rank"
    "${MPI_LAUNCH[@]}" "$ZELK_MPI" learn.lrn test.tst FileType=1 "${shard[@]}" >stdout.txt 2>stderr.txt || status=$?
    echo "exit status $status; standard error:"
    sed 's/^/    /' stderr.txt
    failures=0
    [[ "$status" -ne 0 ]] || { echo "FAIL: exit status 0"; failures=1; }
    if [[ "$rank" == 0 || "${SHARD:-0}" == 1 ]]; then
        # Rank 0 gives zelk's own message for a file it cannot open; a
        # sharded load agrees every process's fault, so it does so for a
        # file any process cannot open.
        grep -q "cannot open the learning file learn.lrn" stderr.txt || { echo "FAIL: no message"; failures=1; }
    else
        grep -qx "zelk-mpi: process $rank could not load the task; the run is ended" stderr.txt ||
            { echo "FAIL: no message"; failures=1; }
    fi
    for f in test.RES register.txt howfar.txt; do
        [[ ! -e "$f" ]] || { echo "FAIL: $f was written"; failures=1; }
    done
    exit "$failures"
fi

# Lorentz (a logarithm per input, measured row by row): a run long enough to
# be killed while it works.
mpi_launch_command 3 ZELK_MPI_BLOCK_ROWS=4
"${MPI_LAUNCH[@]}" "$ZELK_MPI" learn.lrn test.tst FileType=1 Metric=-6 Threads=1 "${shard[@]}" \
    >stdout.txt 2>stderr.txt &
launcher_pid=$!

# Wait until rank 0 has committed rows (the progress file exists), then kill.
for ((i = 0; i < 600; i++)); do
    [[ -s howfar.txt ]] && break
    kill -0 "$launcher_pid" 2>/dev/null || { echo "FAIL: the run ended before it could be killed"; exit 1; }
    sleep 0.05
done
[[ -s howfar.txt ]] || { echo "FAIL: no row was committed within 30 s"; exit 1; }
victim=$(mpi_process_of_rank "$launcher_pid" "$rank")
[[ -n "$victim" ]] || { echo "FAIL: no process of rank $rank found"; exit 1; }
progress=$(cat howfar.txt)
kill -9 "$victim"

status=0
wait "$launcher_pid" || status=$?
launcher_pid=
echo "killed rank $rank (pid $victim) at: $progress"
echo "exit status $status; standard output and error (lines cut at 160 characters):"
cut -c1-160 stdout.txt stderr.txt | sed 's/^/    /'

failures=0
# The launcher reports the killed process, on either stream.
mpi_killed_status "$status" || { echo "FAIL: exit status $status, not that of a kill"; failures=1; }
mpi_killed_message stdout.txt stderr.txt || { echo "FAIL: no message of the kill"; failures=1; }
[[ ! -e test.RES ]] || { echo "FAIL: a results file was written"; failures=1; }
[[ ! -e register.txt ]] || { echo "FAIL: a register row was written"; failures=1; }
if ls | grep -v -x -e learn.lrn -e test.tst -e stdout.txt -e stderr.txt -e howfar.txt -e ctrl -e test.RES.ckpt; then
    echo "FAIL: files left behind (above)"
    failures=1
fi

# The run continues from what its checkpoint kept, and ends as a run that
# was never killed.
status=0
mpi_launch_command -q 2
"${MPI_LAUNCH[@]}" "$ZELK_MPI" learn.lrn test.tst FileType=1 Metric=-6 \
    Threads=1 Resume=1 "${shard[@]}" >stdout.txt 2>stderr.txt || status=$?
[[ "$status" -eq 0 ]] || { echo "FAIL: the resumed run ended with $status"; sed 's/^/    /' stderr.txt; failures=1; }
sed 's/^/resumed: /' stderr.txt
[[ ! -e test.RES.ckpt ]] || { echo "FAIL: the checkpoint was left"; failures=1; }
mv test.RES resumed.RES
"${MPI_LAUNCH[@]}" "$ZELK_MPI" learn.lrn test.tst FileType=1 Metric=-6 \
    Threads=1 "${shard[@]}" >stdout.txt 2>stderr.txt
cmp resumed.RES test.RES || { echo "FAIL: the resumed run's results differ"; failures=1; }
exit "$failures"
