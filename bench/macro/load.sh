#!/usr/bin/env bash
# Loading a large learning file: a zelk run with one test row (read, check,
# load, fit) on one thread and on every thread, beside numpy.loadtxt merely
# parsing the numbers of the same file in one thread, and pandas.read_csv
# reading the same file (comma-separated for the CSV formats).
#
#   bench/macro/load.sh                     # N = 1,000,000 and 4,000,000
#   SIZES=200000 REPS=3 bench/macro/load.sh # other sizes
#
# Settings (environment): ZELK, WORK (default /tmp/zelk-load-bench, wiped by
# every run, so it must be new or one this script made), SIZES, INPUTS, SEED,
# REPS (runs of each, the least wall time counts; default 5), FORMATS (1 for
# file type 1, csv for the same rows comma-separated, csvq for them with
# every field in double quotes and, before the class, a quoted note (of two
# lines in every tenth row, left out by IgnoreColumns), 2 for them as index pairs (file type 2);
# default "1 csv csvq 2").
#
# numpy's figure is the time of np.loadtxt(path, usecols=range(INPUTS)) of
# the type 1 file in the process (no start-up, no import), the least of
# REPS; the ratios are to it. pandas' is pd.read_csv of the file of the
# format (type 1 and 2: TAB- and space-separated), timed the same way.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
WORK=${WORK:-/tmp/zelk-load-bench}
SIZES=${SIZES:-1000000,4000000}
INPUTS=${INPUTS:-10}
SEED=${SEED:-20261217}
REPS=${REPS:-5}
FORMATS=${FORMATS:-1 csv csvq 2}
threads=$(nproc)
unset ZELK_THREADS

need_zelk peer
fresh_work
"$PY" "$here/generate.py" --out "$data" --learn 1 --test 1 --dups 0 --inputs "$INPUTS" \
    --scaling "$SIZES" --scale-test 1 --type 1 --seed "$SEED"

# zelk_wall LEARN TEST ARGS...: the least wall time of REPS runs (seconds).
zelk_wall() {
    local learn=$1 test=$2 dir="$WORK/run" best= rep w
    shift 2
    mkdir -p "$dir"
    ln -sf "$test" "$dir/one.tst"
    for ((rep = 0; rep < REPS; rep++)); do
        rm -f "$dir/one.RES"
        w=$(cd "$dir" && TIMEFORMAT='%3R' && { time "$ZELK" "$learn" one.tst "$@" \
            >/dev/null 2>stderr.txt; } 2>&1)
        [[ -s "$dir/one.RES" ]] || { echo "zelk wrote no results file" >&2; exit 1; }
        best=$(least "$best" "$w")
    done
    echo "$best"
}

pandas_wall() {
    "$PY" - "$1" "$2" "$REPS" <<'EOF'
import sys, time
import pandas as pd
path, form, reps = sys.argv[1], sys.argv[2], int(sys.argv[3])
sep = {"1": "\t", "2": " "}.get(form, ",")
best = None
for _ in range(reps):
    t = time.perf_counter()
    pd.read_csv(path, sep=sep, header=None)
    t = time.perf_counter() - t
    best = t if best is None or t < best else best
print("%.3f" % best)
EOF
}

# as_format FORMAT IN OUT: the rows of the type 1 file IN in FORMAT.
as_format() {
    case $1 in
    csv) tr '\t' ',' <"$2" >"$3" ;;
    csvq) awk -F'\t' '{ s = ""; for (i = 1; i < NF; i++) s = s "\"" $i "\",";
              note = NR % 10 == 0 ? "\"a note\nof two lines\"" : "\"\"";
              print s note ",\"" $NF "\"" }' "$2" >"$3" ;;
    2) awk -F'\t' '{ s = ""; for (i = 1; i < NF; i++) s = s (i - 1) " " $i " ";
              print s "-1 -1 " $NF }' "$2" >"$3" ;;
    esac
}

numpy_wall() {
    "$PY" - "$1" "$INPUTS" "$REPS" <<'EOF'
import sys, time
import numpy as np
path, inputs, reps = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
best = None
for _ in range(reps):
    t = time.perf_counter()
    np.loadtxt(path, usecols=range(inputs))
    t = time.perf_counter() - t
    best = t if best is None or t < best else best
print("%.3f" % best)
EOF
}

echo "== loading: one test row, learning files of N rows x $INPUTS inputs"
echo "   $(date -u '+%F %T UTC'), $threads cores, $(lscpu | sed -n 's/^Model name: *//p')"
echo "   zelk: $ZELK ($(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?')), least of $REPS run(s)"
echo "   load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '   %9s %6s %8s | %9s | %9s | %9s %6s | %9s %6s\n' N format "MB" "numpy s" "pandas s" \
    "1thr s" ratio "${threads}thr s" ratio
IFS=, read -r -a sizes <<<"$SIZES"
for n in "${sizes[@]}"; do
    lrn="$data/scale_$n.lrn"
    np=$(numpy_wall "$lrn")
    for format in $FORMATS; do
        head -n 1 "$data/scale.tst" >"$data/one.tst"
        case $format in
        1) learn=$lrn test="$data/one.tst" args=(FileType=1) ;;
        2) learn="$data/scale_$n.t2" test="$data/one.t2" args=(FileType=2 DIM="$INPUTS") ;;
        csvq) learn="$data/scale_$n.csvq" test="$data/one.csvq"
            args=(FileType=csv IgnoreColumns=$((INPUTS + 1))) ;;
        *) learn="$data/scale_$n.csv" test="$data/one.csv" args=(FileType=csv) ;;
        esac
        if [[ $format != 1 ]]; then
            as_format "$format" "$lrn" "$learn"
            as_format "$format" "$data/one.tst" "$test"
        fi
        pd=$(pandas_wall "$learn" "$format")
        one=$(zelk_wall "$learn" "$test" "${args[@]}" Threads=1)
        all=$(zelk_wall "$learn" "$test" "${args[@]}" Threads="$threads")
        mb=$(calc "printf \"%.0f\", $(stat -c %s "$learn") / 1e6")
        printf '   %9s %6s %8s | %9s | %9s | %9s %6s | %9s %6s\n' "$n" "$format" "$mb" "$np" "$pd" \
            "$one" "$(ratio "$one" "$np")" "$all" "$(ratio "$all" "$np")"
        if [[ $format != 1 ]]; then rm -f "$learn"; fi
    done
done
