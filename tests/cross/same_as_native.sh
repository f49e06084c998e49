#!/usr/bin/env bash
# The command of a cross build, run under its emulator, against the command of
# a native build: for a table of metric codes, standard output, standard
# error, exit status and every file a run leaves (results file, register,
# progress file), byte for byte.
#
#   same_as_native.sh SET      iris: the example set; synthetic: 1,500 x 300
#                              rows of 7 inputs; large: 140,000 learning rows
#                              (the bucket sort of large sets)
#
# Environment: ZELK (the cross-built command), EMULATOR (what runs it, words
# split on spaces), ZELK_NATIVE (the native build's command), EXAMPLES.
set -euo pipefail
set_name=$1
: "${ZELK:?}" "${ZELK_NATIVE:?}" "${EXAMPLES:?}"
read -r -a emulator <<<"${EMULATOR:-}"

work=$(mktemp -d "${TMPDIR:-/tmp}/zelk-cross-test.XXXXXX")
trap '[[ -n "${KEEP:-}" ]] || rm -rf "$work"' EXIT
inputs="$work/inputs"
mkdir -p "$inputs"

# gen FILE ROWS INPUTS SEED: rows of three overlapping classes.
gen() {
    awk -v n="$2" -v d="$3" -v seed="$4" 'BEGIN { srand(seed); split("alpha beta gamma", name, " ");
        for (r = 0; r < n; r++) { c = r % 3; line = "";
            for (i = 1; i <= d; i++) line = line sprintf("%.5f\t", c * 0.4 + rand() * i);
            print line name[c + 1] } }' >"$1"
}

# Lp exponents (2: the Euclidean shortcut) and every code of the table that
# the command takes (-13, -14, -18, -19 and -20 select no metric).
all_codes="2 1 3 0.5 1.5 -1 -2 -3 -4 -5 -6 -7 -8 -9 -10 -11 -12 -15 -16 -17 -21 -22 -23 -24 -25"
case "$set_name" in
    iris)
        cp "$EXAMPLES/iris.lrn" "$EXAMPLES/iris.tst" "$inputs/"
        learn=iris.lrn test=iris.tst codes=$all_codes ;;
    synthetic)
        gen "$inputs/s.lrn" 1500 7 11
        gen "$inputs/s.tst" 300 7 12
        learn=s.lrn test=s.tst codes=$all_codes ;;
    large)
        gen "$inputs/l.lrn" 140000 4 21
        gen "$inputs/l.tst" 12 4 22
        learn=l.lrn test=l.tst codes="2 1" ;;
    *) echo "no such set: $set_name" >&2; exit 2 ;;
esac

source "$(dirname "$0")/../support/runs.sh"
failures=0
for m in $codes; do
    # The same program name in both registers (argv0), whatever the paths.
    args=("$learn" "$test" FileType=1 Metric="$m" argv0=zelk)
    run_in "$work/native$m" "$ZELK_NATIVE" "${args[@]}"
    run_in "$work/cross$m" "${emulator[@]}" "$ZELK" "${args[@]}"
    # The reference is the native run.
    same_runs "$work/native$m" "$work/cross$m" "$set_name, Metric=$m" || failures=$((failures + 1))
    rm -rf "$work/native$m" "$work/cross$m"
done
exit $((failures > 0))
