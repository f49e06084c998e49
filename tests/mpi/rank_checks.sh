#!/usr/bin/env bash
# What zelk-mpi checks of its processes before the rows:
#
#   rank_checks.sh crowded      processes bound to one core each, Threads=3:
#                               a warning names them; the run is zelk's
#   rank_checks.sh roomy        no binding, Threads=2: no warning
#   rank_checks.sh other_test   process 2 reads another copy of the test file
#                               (one value differs): a message names it, exit
#                               status 1, no results file and no register row
#   rank_checks.sh other_learn  process 1 reads another learning file of the
#                               same shape: the same
#
# Environment: ZELK, ZELK_MPI, MPIEXEC, EXAMPLES.
set -euo pipefail
case_name=$1
: "${ZELK:?}" "${ZELK_MPI:?}" "${MPIEXEC:?}" "${EXAMPLES:?}"
work=$(mktemp -d "${TMPDIR:-/tmp}/zelk-mpi-ranks.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/a" "$work/b" "$work/one"
for d in a b one; do cp "$EXAMPLES/iris.lrn" "$EXAMPLES/iris.tst" "$work/$d/"; done
task=(iris.lrn iris.tst FileType=1)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run_mpi ARGS...: zelk-mpi in $work/a; output and status in files there.
run_mpi() {
    local status=0
    (cd "$work/a" && "$MPIEXEC" -q --oversubscribe "$@" >stdout.txt 2>stderr.txt) || status=$?
    echo "$status" >"$work/a/status.txt"
    echo "exit status $status; standard error:"
    sed 's/^/    /' "$work/a/stderr.txt"
}
crowd_words="more threads than the cores"

case "$case_name" in
    crowded|roomy)
        if [[ "$case_name" == crowded ]]; then
            threads=3
            run_mpi -n 2 --bind-to core --map-by core "$ZELK_MPI" "${task[@]}" Threads=$threads
        else
            threads=2
            run_mpi -n 2 --bind-to none "$ZELK_MPI" "${task[@]}" Threads=$threads
        fi
        (cd "$work/one" && "$ZELK" "${task[@]}" Threads=$threads >stdout.txt 2>stderr.txt)
        [[ "$(cat "$work/a/status.txt")" == 0 ]] || fail "exit status"
        for f in stdout.txt iris.RES register.txt howfar.txt; do
            cmp -s "$work/one/$f" "$work/a/$f" || fail "$f differs from zelk's"
        done
        if [[ "$case_name" == crowded ]]; then
            grep -q "^zelk-mpi: 2 processes run $crowd_words they are bound to (process 0: 3 threads on 1 core; process 1: 3 threads on 1 core)" \
                "$work/a/stderr.txt" || fail "no warning naming both processes"
        else
            cmp -s "$work/one/stderr.txt" "$work/a/stderr.txt" || fail "standard error differs from zelk's"
        fi
        ;;
    other_test|other_learn)
        if [[ "$case_name" == other_test ]]; then
            # The same shape, one value of row 3 changed.
            sed '3s/^5\.8/5.9/' "$EXAMPLES/iris.tst" >"$work/b/iris.tst"
            cmp -s "$EXAMPLES/iris.tst" "$work/b/iris.tst" && fail "the copy does not differ"
            placement=(-n 2 --wdir "$work/a" "$ZELK_MPI" "${task[@]}" : -n 1 --wdir "$work/b" "$ZELK_MPI" "${task[@]}")
            differing=2
        else
            # The learning rows in another order: the same rows, another set.
            { tail -n 1 "$EXAMPLES/iris.lrn"; head -n -1 "$EXAMPLES/iris.lrn"; } >"$work/b/iris.lrn"
            placement=(-n 1 --wdir "$work/a" "$ZELK_MPI" "${task[@]}" : -n 2 --wdir "$work/b" "$ZELK_MPI" "${task[@]}")
            differing=1
        fi
        run_mpi "${placement[@]}"
        [[ "$(cat "$work/a/status.txt")" == 1 ]] || fail "exit status is not 1"
        grep -q "^zelk-mpi: process $differing loaded another task than process 0" "$work/a/stderr.txt" ||
            fail "no message naming process $differing"
        for f in iris.RES register.txt howfar.txt; do
            [[ ! -e "$work/a/$f" && ! -e "$work/b/$f" ]] || fail "$f was written"
        done
        ;;
    *) echo "no such case: $case_name" >&2; exit 2 ;;
esac
[[ $failures == 0 ]] && echo "ok   $case_name"
exit $((failures > 0))
