#!/usr/bin/env bash
# zelk-mpi runs stopped or killed and continued with Resume=1, by zelk-mpi
# with other numbers of processes or by zelk, against one uninterrupted zelk
# run: the results file, the progress file, the last register row and the
# summary line must be the same bytes.
#
#   interruptions.sh
#
# Each sequence is a list of steps PROGRAM:SIGNALS, PROGRAM one of zelk,
# mpi1, mpi2, mpi3 (zelk-mpi on that many processes) and SIGNALS what the
# committing process sends itself at a row (ZELK_TEST_SIGNALS, "-": none);
# the last step runs to the end. Two more cases stop a longer run in its
# middle: SIGUSR1 to the launcher itself (Open MPI's mpirun and Hydra's
# mpiexec both hand it to every process), and SIGTERM to the process of rank
# 2 alone (it hands the stop on to rank 0).
#
# Environment: ZELK, ZELK_MPI, MPIEXEC (MPIEXEC_KIND: see launcher.sh);
# SHARD=1: the zelk-mpi runs shard the learning rows (Shard=1).
set -euo pipefail
: "${ZELK:?}" "${ZELK_MPI:?}" "${MPIEXEC:?}"
shard=()
[[ "${SHARD:-0}" == 1 ]] && shard=(Shard=1)
source "$(dirname "$0")/launcher.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/zelk-mpi-resume.XXXXXX")
mpirun_pid=
cleanup() {
    [[ -n "$mpirun_pid" ]] && kill -9 "$mpirun_pid" 2>/dev/null || true
    [[ -n "${KEEP:-}" ]] || rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

# gen FILE ROWS SEED INPUTS: rows of two classes.
gen() {
    awk -v n="$2" -v seed="$3" -v k="$4" 'BEGIN { srand(seed);
        for (r = 0; r < n; r++) { line = "";
            for (i = 1; i <= k; i++) line = line sprintf("%.4f\t", rand() + (r % 2) * 0.3);
            print line ((r % 2) ? "odd" : "even") } }' >"$1"
}

failures=0
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}
# ok LABEL: says the case passed when nothing failed since `mark`.
mark=0
ok() {
    if [[ "$failures" == "$mark" ]]; then echo "ok   $*"; fi
    mark=$failures
}

# run STEP ARGS...: one step; its exit status is echoed.
run() {
    local step=$1
    shift
    local program=${step%%:*} signals=${step#*:}
    local status=0
    local env=()
    [[ "$signals" != "-" ]] && env=(ZELK_TEST_SIGNALS="$signals")
    if [[ "$program" == zelk ]]; then
        env "${env[@]}" "$ZELK" "$@" >stdout.txt 2>stderr.txt || status=$?
    else
        mpi_launch_command -q "${program#mpi}" ZELK_MPI_BLOCK_ROWS=3 "${env[@]}"
        "${MPI_LAUNCH[@]}" "$ZELK_MPI" "$@" "${shard[@]}" >stdout.txt 2>stderr.txt || status=$?
    fi
    echo "$status"
}

# compare LABEL RESULTS: the outputs against those kept in ref/.
compare() {
    local label=$1 results=$2
    cmp -s "$results" "ref/$results" || fail "$label: $results differs"
    cmp -s howfar.txt ref/howfar.txt || fail "$label: howfar.txt differs"
    [[ "$(tail -n 1 register.txt)" == "$(tail -n 1 ref/register.txt)" ]] || fail "$label: register row differs"
    [[ "$(tail -n 1 stdout.txt)" == "$(cat ref/summary.txt)" ]] || fail "$label: summary differs"
    [[ ! -e "$results.ckpt" ]] || fail "$label: the checkpoint was left"
    if ls -a | grep -q '^\.zelk-results-'; then fail "$label: a temporary file was left"; fi
}

reference() {
    local results=$1
    shift
    rm -rf ref
    "$ZELK" "$@" >stdout.txt 2>/dev/null
    mkdir ref
    mv "$results" howfar.txt register.txt ref/
    tail -n 1 stdout.txt >ref/summary.txt
}

# --- sequences of stops by the committing process --------------------------
gen learn.lrn 900 7 5
gen test.tst 400 8 5
args=(learn.lrn test.tst FileType=1 Metric=-1 argv0=zelk)
reference test.RES "${args[@]}"
sequences=(
    "mpi1:USR1@50 mpi2:TERM@170 zelk:-"
    "mpi3:HUP@120 mpi1:-"
    "zelk:INT@90 mpi3:-"
    "mpi2:TERM@30 mpi3:INT@200 mpi2:USR1@310 mpi1:-"
    "mpi2:KILL@200 mpi3:-"
    "mpi3:INT@write,INT@write mpi2:-"
)
for sequence in "${sequences[@]}"; do
    rm -f test.RES test.RES.ckpt howfar.txt register.txt
    read -r -a steps <<<"$sequence"
    last=$((${#steps[@]} - 1))
    resume=()
    for ((i = 0; i < last; i++)); do
        status=$(run "${steps[i]}" "${args[@]}" "${resume[@]}")
        resume=(Resume=1)
        case "${steps[i]}" in
            *KILL*|*write*) [[ "$status" != 0 && "$status" != 5 ]] || fail "$sequence: step ${steps[i]} ended with $status" ;;
            *) [[ "$status" == 5 ]] || fail "$sequence: step ${steps[i]} ended with $status"
               grep -q "stopped by the signal" stderr.txt || fail "$sequence: no stop message" ;;
        esac
    done
    status=$(run "${steps[last]}" "${args[@]}" Resume=1)
    [[ "$status" == 0 ]] || fail "$sequence: the last step ended with $status"
    compare "$sequence" test.RES
    ok "$sequence"
done

# start_long: the long task on 3 processes in the background (its launcher's
# pid in mpirun_pid), returning once rank 0 has committed rows.
start_long() {
    mpi_launch_command -q 3 ZELK_MPI_BLOCK_ROWS=4
    "${MPI_LAUNCH[@]}" "$ZELK_MPI" "${args[@]}" "${shard[@]}" >stdout.txt 2>stderr.txt &
    mpirun_pid=$!
    for ((i = 0; i < 600; i++)); do
        [[ -s howfar.txt ]] && break
        sleep 0.05
    done
}

# --- SIGUSR1 to mpirun ------------------------------------------------------
# Lorentz (a logarithm per input, measured row by row): a run long enough to
# be signalled while it works.
# (1,000 test rows when the learning rows are sharded: every process then
# takes part in every row of the resumed run.)
gen long.lrn 3000 1 20
gen long.tst "$([[ "${SHARD:-0}" == 1 ]] && echo 1000 || echo 4000)" 2 20
args=(long.lrn long.tst FileType=1 Metric=-6 Threads=1 argv0=zelk)
reference long.RES "${args[@]}"
# A launcher may hand the signal on only after the run has ended (Hydra did
# once, the run being about a second long): a run that ended well before the
# signal reached it is tried again, up to three times.
for attempt in 1 2 3; do
    rm -f howfar.txt long.RES long.RES.ckpt
    start_long
    kill -USR1 "$mpirun_pid"
    stopped=0
    wait "$mpirun_pid" || stopped=$?
    mpirun_pid=
    [[ "$stopped" == 0 ]] || break
    echo "note: mpirun SIGUSR1: the run ended before the signal reached it (try $attempt of 3)"
done
if [[ "$stopped" == 5 ]]; then
    grep -q "stopped by the signal SIGUSR1 after" stderr.txt || fail "mpirun SIGUSR1: no stop message"
    [[ -s long.RES.ckpt ]] || fail "mpirun SIGUSR1: no checkpoint"
    status=$(run mpi2:- "${args[@]}" Resume=1)
    [[ "$status" == 0 ]] || fail "mpirun SIGUSR1: the resumed run ended with $status"
else
    fail "mpirun SIGUSR1: exit status $stopped"
fi
compare "mpirun SIGUSR1" long.RES
ok "SIGUSR1 to mpirun"

# --- SIGTERM to one process other than rank 0 -------------------------------
rm -f howfar.txt long.RES long.RES.ckpt register.txt
start_long
victim=$(mpi_process_of_rank "$mpirun_pid" 2)
stopped=0
if [[ -z "$victim" ]]; then
    fail "SIGTERM to rank 2: no process of rank 2 found"
    wait "$mpirun_pid" || true
else
    kill -TERM "$victim"
    wait "$mpirun_pid" || stopped=$?
fi
mpirun_pid=
if [[ "$stopped" == 5 ]]; then
    grep -q "stopped by the signal SIGTERM after" stderr.txt || fail "SIGTERM to rank 2: no stop message"
    status=$(run zelk:- "${args[@]}" Resume=1)
    [[ "$status" == 0 ]] || fail "SIGTERM to rank 2: the resumed run ended with $status"
else
    fail "SIGTERM to rank 2: exit status $stopped"
fi
compare "SIGTERM to rank 2" long.RES
ok "SIGTERM to rank 2"
exit $((failures > 0))
