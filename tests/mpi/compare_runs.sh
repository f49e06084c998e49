#!/usr/bin/env bash
# Runs one task with `zelk` and with `zelk-mpi` in K processes, K = 1, 2, 3,
# each in a directory of its own holding the same input files, and compares
# everything: standard output, standard error, exit status, and every file
# the run leaves (results file, register, progress file), byte for byte.
#
#   compare_runs.sh CASE
#
# Environment: ZELK, ZELK_MPI, MPIEXEC (the programs; MPIEXEC_KIND as in
# launcher.sh), EXAMPLES (the example data), STOP_SHIM (the fixture that makes
# the stop file appear at a given opening), PROCESSES (default "1 2 3"),
# SHARD=1: zelk-mpi runs with Shard=1 (the learning rows sharded), with 1 to 4
# processes unless PROCESSES says otherwise.
set -euo pipefail
case_name=$1
: "${ZELK:?}" "${ZELK_MPI:?}" "${MPIEXEC:?}" "${EXAMPLES:?}"
SHARD=${SHARD:-0}
if [[ "$SHARD" == 1 ]]; then PROCESSES=${PROCESSES:-"1 2 3 4"}; else PROCESSES=${PROCESSES:-"1 2 3"}; fi
source "$(dirname "$0")/launcher.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/zelk-mpi-test.XXXXXX")
trap '[[ -n "${KEEP:-}" ]] || rm -rf "$work"' EXIT
inputs="$work/inputs"
mkdir -p "$inputs"

# --- input files ------------------------------------------------------------
cp "$EXAMPLES/iris.lrn" "$EXAMPLES/iris.tst" "$inputs/"
# File type 0: the class as a number.
to_type0() { awk -F'\t' 'BEGIN{OFS="\t"} {m = ($NF=="setosa") ? 1 : ($NF=="versicolor") ? 2 : 3; $NF=m; print}' "$1"; }
# File type 2: (index, value) pairs ended by -1 -1, then the class word.
to_type2() { awk -F'\t' '{s=""; for (i=1; i<NF; i++) s = s i " " $i " "; print s "-1 -1 " $NF}' "$1"; }
# A larger task of three classes in five inputs (the same files every time).
make_larger() {
    awk -v n="$2" -v seed="$3" 'BEGIN { srand(seed); split("alpha beta gamma", name, " ");
        for (r = 0; r < n; r++) { c = r % 3; line = "";
            for (i = 1; i <= 5; i++) line = line sprintf("%.4f\t", c * 0.7 + rand() * (i + 1));
            print line name[c + 1] } }' >"$1"
}

# A learning file for the edges of a sharded run: 53 rows (no number of
# processes up to 4 divides them) of small whole inputs, so that equal
# distances lie across every boundary; huge inputs in rows 21 and 41 (under
# Canberra the distance from a test row of the other sign is not a number);
# the class "rare" in the last three rows only, all on the last process.
# The test rows: whole inputs, one huge negative, and the last learning row
# again (a coinciding row on the last process).
make_edges() {
    awk 'BEGIN { srand(5);
        for (r = 0; r < 53; r++) { line = "";
            for (i = 1; i <= 3; i++) { v = int(rand() * 4) * 0.5; if ((r == 20 || r == 40) && i == 1) v = 1e308;
                line = line v "\t" }
            print line (r >= 50 ? "rare" : (r % 2 ? "odd" : "even")) } }' >"$1"
    awk 'BEGIN { srand(6);
        for (r = 0; r < 14; r++) { line = "";
            for (i = 1; i <= 3; i++) { v = int(rand() * 4) * 0.5 + 0.25; if (r == 5 && i == 1) v = -1e308;
                line = line v "\t" }
            print line (r % 2 ? "odd" : "even") } }' >"$2"
    tail -n 1 "$1" >>"$2"
}

args=()           # the task's arguments
block_rows=2      # rows per block of the distributed runs; empty: sized by time
env_both=()       # environment of both runs
case "$case_name" in
    iris) args=(iris.lrn iris.tst FileType=1) ;;
    auto_blocks) args=(iris.lrn iris.tst FileType=1); block_rows= ;;
    metrics) ;; # several runs, below
    type0)
        to_type0 "$EXAMPLES/iris.lrn" >"$inputs/iris0.lrn"
        to_type0 "$EXAMPLES/iris.tst" >"$inputs/iris0.tst"
        args=(iris0.lrn iris0.tst FileType=0 Metric=1) ;;
    type2)
        to_type2 "$EXAMPLES/iris.lrn" >"$inputs/iris2.lrn"
        to_type2 "$EXAMPLES/iris.tst" >"$inputs/iris2.tst"
        args=(iris2.lrn iris2.tst FileType=2 DIM=4) ;;
    csv)
        { echo "a,b,c,d,species"; tr '\t' ',' <"$EXAMPLES/iris.lrn"; } >"$inputs/iris.csv"
        { echo "a,b,c,d,species"; tr '\t' ',' <"$EXAMPLES/iris.tst"; } >"$inputs/iris_t.csv"
        args=(iris.csv iris_t.csv Metric=-5) ;;
    unknown_class)
        # Test rows of a class the learning file lacks (its hint names them),
        # as a data file and as CSV.
        awk -F'\t' -v OFS='\t' 'NR % 7 == 3 { $5 = "unseen" } { print }' "$EXAMPLES/iris.tst" >"$inputs/odd.tst"
        { echo "a,b,c,d,species"; tr '\t' ',' <"$inputs/odd.tst"; } >"$inputs/odd_t.csv"
        { echo "a,b,c,d,species"; tr '\t' ',' <"$EXAMPLES/iris.lrn"; } >"$inputs/iris.csv"
        args=(iris.lrn odd.tst FileType=1) ;;
    no_classes)
        cut -f1-4 "$EXAMPLES/iris.tst" >"$inputs/plain.tst"
        args=(iris.lrn plain.tst FileType=1 Metric=-12) ;;
    weights)
        awk '{print NR, (NR % 5) + 0.5}' "$EXAMPLES/iris.lrn" >"$inputs/w.txt"
        args=(iris.lrn iris.tst FileType=1 SWEI=w.txt sweic=2) ;;
    weights_named)
        awk '{print (NR % 3) + 0.25}' "$EXAMPLES/iris.lrn" >"$inputs/iris.wei"
        args=(iris.lrn iris.tst FileType=1 SWEI=1 Metric=-2) ;;
    reduction) args=(iris.lrn iris.tst FileType=1 RUM=7 Metric=0.5) ;;
    coinciding)
        { head -n 12 "$EXAMPLES/iris.lrn"; cat "$EXAMPLES/iris.tst"; } >"$inputs/mixed.tst"
        args=(iris.lrn mixed.tst FileType=1) ;;
    larger)
        make_larger "$inputs/big.lrn" 900 7
        make_larger "$inputs/big.tst" 400 8
        args=(big.lrn big.tst FileType=1 Metric=-1 Threads=1); block_rows= ;;
    stop_first)
        echo S >"$inputs/ctrl"
        args=(iris.lrn iris.tst FileType=1) ;;
    stop_mid)
        # Told to look at the stop file before every row, the task looks once
        # before the rows and once before each row: a stop from the 13th look
        # on is seen at row 12.
        echo S >"$work/stop-now"
        env_both=(LD_PRELOAD="${STOP_SHIM:?}" ZELK_TEST_STOP_AFTER=12 ZELK_TEST_STOP_FILE="$work/stop-now"
                  ZELK_WATCH_SECONDS=0)
        args=(iris.lrn iris.tst FileType=1) ;;
    invalid_distance)
        # Row 8 lies far outside the learning rows, where the metric turns negative.
        awk 'BEGIN { for (i = 0; i < 40; i++) { x = (i % 10) / 9; y = int(i / 10) / 3;
            printf "%g\t%g\t%s\n", x, y, (x + y > 1 ? "hi" : "lo") } }' >"$inputs/g.lrn"
        awk 'BEGIN { for (i = 0; i < 12; i++) { x = 0.4 + 0.02 * i; if (i == 7) x = 9;
            printf "%g\t%g\t%s\n", x, 0.5, (x + 0.5 > 1 ? "hi" : "lo") } }' >"$inputs/g.tst"
        args=(g.lrn g.tst FileType=1 Metric=-17) ;;
    one_row)
        # Fewer test rows than processes.
        head -n 1 "$EXAMPLES/iris.tst" >"$inputs/one.tst"
        args=(iris.lrn one.tst FileType=1) ;;
    empty_test)
        : >"$inputs/empty.tst"
        args=(iris.lrn empty.tst FileType=1) ;;
    missing_file) args=(absent.lrn iris.tst FileType=1) ;;
    bad_parameter) args=(iris.lrn iris.tst FileType=1 Colour=3) ;;
    help) args=(--help) ;;
    shard_edges)
        make_edges "$inputs/edges.lrn" "$inputs/edges.tst"
        awk '{print (NR % 4) * 0.5}' "$inputs/edges.lrn" >"$inputs/edges.wei" ;;
    *) echo "no such case: $case_name" >&2; exit 2 ;;
esac

# --- runs -------------------------------------------------------------------
source "$(dirname "$0")/../support/runs.sh"
failures=0
compare_task() {
    local label=$1
    shift
    run_in "$work/one-$label" env "${env_both[@]}" "$ZELK" "$@"
    for k in $PROCESSES; do
        local mpi_env=()
        [[ -n "$block_rows" ]] && mpi_env=(ZELK_MPI_BLOCK_ROWS="$block_rows")
        # The fixture's settings go to the processes of the run, not to the
        # launcher; -q: it adds no notice of its own to a run that exits non-zero.
        mpi_launch_command -q "$k" "${mpi_env[@]}" "${env_both[@]}"
        local shard=()
        [[ "$SHARD" == 1 ]] && shard=(Shard=1)
        run_in "$work/k$k-$label" "${MPI_LAUNCH[@]}" "$ZELK_MPI" "$@" "${shard[@]}"
        same_runs "$work/one-$label" "$work/k$k-$label" "$case_name/$label, $k processes" ||
            failures=$((failures + 1))
    done
}

if [[ "$case_name" == metrics ]]; then
    for m in 1 3 -1 -5 -7 -12 -21; do compare_task "Metric$m" iris.lrn iris.tst FileType=1 Metric=$m; done
elif [[ "$case_name" == unknown_class ]]; then
    compare_task data "${args[@]}"
    compare_task csv iris.csv odd_t.csv Metric=-5
elif [[ "$case_name" == shard_edges ]]; then
    for m in 2 1 -5 -1 -2 -12; do compare_task "Metric$m" edges.lrn edges.tst FileType=1 Metric=$m; done
    compare_task weighted edges.lrn edges.tst FileType=1 SWEI=1 Metric=-5
else
    compare_task run "${args[@]}"
fi

# A run that is to stop or fail must really have done so.
case "$case_name" in
    stop_first|stop_mid) grep -q "stop" "$work/one-run/stderr.txt" || { echo "FAIL: no stop seen"; failures=$((failures + 1)); } ;;
    invalid_distance) grep -q "is invalid" "$work/one-run/stdout.txt" || { echo "FAIL: no invalid distance"; failures=$((failures + 1)); } ;;
    unknown_class) grep -q "unseen" "$work/one-data/stdout.txt" "$work/one-data/stderr.txt" || { echo "FAIL: the unknown class is not named"; failures=$((failures + 1)); } ;;
esac
exit $((failures > 0))
