#!/usr/bin/env bash
# Hashes of everything the file task and the array entries leave behind, over
# a table of cases: for a change that must not move a byte of them (a
# restructuring), run it before and after and compare the two lists.
#
#   bash tests/task/task_outputs.sh BUILD_DIR > after.txt
#   diff tests/task/task_outputs.txt after.txt
#
# TASK_OUTPUTS_SHOW=1 adds a line per case with its exit status and the
# start of its standard error.
#
# Every case runs in a fresh directory of generated inputs (their times
# fixed, since a checkpoint names them) and lists the hash of its standard
# output, standard error, exit status and of every file it wrote. zelk and
# zelk-mpi are started by name from PATH, so that the program name they write
# is the same in every build; zelkmain and zelkbase run in a small driver
# built here against the build's library. zelk-mpi's cases run only where it
# was built and mpiexec is found.
set -euo pipefail

build=$(cd "${1:?usage: task_outputs.sh BUILD_DIR}" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/bin"
ln -s "$build/apps/zelk" "$work/bin/zelk"
have_mpi=0
if [[ -x "$build/apps/zelk-mpi" ]] && command -v mpiexec >/dev/null; then
    ln -s "$build/apps/zelk-mpi" "$work/bin/zelk-mpi"
    have_mpi=1
fi
export PATH="$work/bin:$PATH"
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
export OMPI_MCA_rmaps_base_oversubscribe=1 OMPI_MCA_pml=ob1 OMPI_MCA_btl=self,vader

# The driver of the library's entries:
#   driver main LEARN TEST FILETYPE DIM METRIC SWEI SWEIC ARGV0 RUM
#   driver base METRIC REPEATED SCALE   (generated arrays; prints OutArr)
cat >"$work/driver.cpp" <<'EOF'
#include "zelk.h"
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
int main(int argc, char** argv) {
    const std::string mode = argv[1];
    if (mode == "main") {
        zelkmain(argv[2], argv[3], std::atol(argv[4]), std::atol(argv[5]), std::atof(argv[6]), 0,
                 argv[7], std::atol(argv[8]), "", argv[9], std::atol(argv[10]));
        return 0;
    }
    const double metric = std::atof(argv[2]);
    const long repeated = std::atol(argv[3]);
    const double scale = std::atof(argv[4]);
    const long dim = 3, learnRows = 40, testRows = 12, classes = 3;
    std::vector<double> learn, test;
    for (long i = 0; i < learnRows; ++i) {
        for (long j = 0; j < dim; ++j) learn.push_back(scale * static_cast<double>((i * 7 + j * 3) % 11) / 10.0);
        learn.push_back(static_cast<double>(i % classes));
    }
    for (long i = 0; i < testRows; ++i) {
        for (long j = 0; j < dim; ++j) test.push_back(scale * static_cast<double>((i * 5 + j * 2) % 13) / 12.0);
        test.push_back(0.0);
    }
    for (long j = 0; j < dim; ++j) test[4 * (dim + 1) + j] = learn[9 * (dim + 1) + j];
    std::vector<double> out(static_cast<size_t>(testRows * classes), -1.0);
    std::vector<long> count(classes, 0);
    std::vector<double> weights(learnRows, 1.0);
    for (long i = 0; i < learnRows; i += 4) weights[i] = 2.5;
    const long r = zelkbase(learn.data(), test.data(), out.data(), dim, classes, learnRows,
                            testRows, 1, metric, repeated, count.data(), weights.data(), "drv");
    std::printf("\nreturn %ld\n", r);
    for (const double v : out) std::printf("%.17g\n", v);
    for (const double v : learn) std::printf("%.17g ", v);
    std::printf("\n");
    return 0;
}
EOF
c++ -std=c++17 -O1 -I"$source_dir/include" "$work/driver.cpp" "$build/src/libzelk.a" -lpthread \
    -o "$work/bin/driver"

# The inputs of every case.
inputs="$work/inputs"
mkdir "$inputs"
cp "$source_dir/examples/iris.lrn" "$source_dir/examples/iris.tst" "$inputs/"
# Type 0: numbers only, the class a number; repeated rows, ties and a test row
# that coincides with a learning row.
awk 'BEGIN { for (i = 0; i < 60; ++i) printf "%d %.3f %d %d\n", i % 5, (i * 37 % 23) / 7, int(i / 20), i % 3 }' >"$inputs/n.lrn"
awk 'BEGIN { print "1 2.000 0 1"; for (i = 0; i < 24; ++i) printf "%d %.3f %d %d\n", i % 4, (i * 29 % 19) / 6, i % 2, (i + 1) % 3 }' >"$inputs/n.tst"
# Test rows without their class.
awk '{ print $1, $2, $3, $4 }' "$inputs/iris.tst" >"$inputs/noclass.tst"
# Type 2: (index value) pairs ended by -1 -1, then a class word.
awk '{ printf "0 %s 2 %s 3 %s -1 -1 %s\n", $1, $3, $4, $5 }' "$inputs/iris.lrn" >"$inputs/p.lrn"
awk '{ printf "0 %s 1 %s 3 %s -1 -1 %s\n", $1, $2, $4, $5 }' "$inputs/iris.tst" >"$inputs/p.tst"
# CSV with a header, an index column and the class in the middle.
awk 'BEGIN { print "id,sl,class,sw,pl,pw" } { printf "%d,%s,%s,%s,%s,%s\n", NR, $1, $5, $2, $3, $4 }' "$inputs/iris.lrn" >"$inputs/c.csv"
awk 'BEGIN { print "id,sl,class,sw,pl,pw" } { printf "%d,%s,%s,%s,%s,%s\n", NR, $1, $5, $2, $3, $4 }' "$inputs/iris.tst" >"$inputs/ct.csv"
awk -F, -v OFS=, '{ print $2, $4, $5, $6, $3 }' "$inputs/c.csv" >"$inputs/cl.csv"
awk -F, -v OFS=, '{ print $2, $4, $5, $6, $3 }' "$inputs/ct.csv" >"$inputs/ctl.csv"
# CSV refusals: a field that is no number, a row short of a column.
sed '5s/,3\.[0-9]*,/,x1,/' "$inputs/c.csv" >"$inputs/bad.csv"
sed '7s/,[^,]*$//' "$inputs/ct.csv" >"$inputs/short.csv"
# Weights: one file named after the learning file, one with two columns.
awk '{ printf "%d\n", NR % 3 + 1 }' "$inputs/iris.lrn" >"$inputs/iris.wei"
awk '{ printf "%d -%.1f\n", NR % 2, NR / 10 }' "$inputs/iris.lrn" >"$inputs/w2.txt"
# Far outside the unit ball: the hyperbolic metric gives an invalid distance.
printf '1 A\n3 B\n' >"$inputs/h.lrn"
printf '2 A\n200 A\n2 B\n' >"$inputs/h.tst"
touch -d '2020-01-02 03:04:05' "$inputs"/*

# hash_case NAME: lists the hashes of what the run in $work/run left.
hash_case() {
    local name=$1 f
    (cd "$work/run" && for f in $(ls -A | LC_ALL=C sort); do
        [[ -f "$f" ]] || continue
        [[ -e "$inputs/$f" ]] && cmp -s "$f" "$inputs/$f" && continue
        echo "$name $f $(sha256sum <"$f" | cut -c1-16)"
    done)
}

# fresh: a new run directory holding the inputs. run_here NAME [ENV=VALUE ...]
# -- PROGRAM ARGUMENTS...: the program in it, then the hashes; run: both.
fresh() {
    rm -rf "$work/run"
    cp -rp "$inputs" "$work/run"
}
run_here() {
    local name=$1
    shift
    local envs=()
    while [[ $1 != -- ]]; do envs+=("$1"); shift; done
    shift
    local status=0
    (cd "$work/run" && env "${envs[@]}" "$@" >"$work/run/stdout.txt" 2>"$work/run/stderr.txt") ||
        status=$?
    echo "$status" >"$work/run/status.txt"
    hash_case "$name"
    # TASK_OUTPUTS_SHOW=1: what each case ended with, to see that it ran as meant.
    if [[ ${TASK_OUTPUTS_SHOW:-0} == 1 ]]; then
        echo "# $name: status $status: $(head -c 150 "$work/run/stderr.txt" | tr '\n' ' ')"
    fi
}
run() {
    fresh
    run_here "$@"
}

# zelk (and zelk-mpi, where there is one) over the table.
cases=(
    "iris-2|iris.lrn iris.tst FileType=1 Progress=rows"
    "iris-1.5|iris.lrn iris.tst FileType=1 Metric=1.5"
    "iris-m1|iris.lrn iris.tst FileType=1 Metric=-1"
    "iris-m2|iris.lrn iris.tst FileType=1 Metric=-2"
    "iris-m5|iris.lrn iris.tst FileType=1 Metric=-5"
    "iris-m7|iris.lrn iris.tst FileType=1 Metric=-7"
    "iris-m12|iris.lrn iris.tst FileType=1 Metric=-12"
    "iris-m21|iris.lrn iris.tst FileType=1 Metric=-21"
    "iris-m25|iris.lrn iris.tst FileType=1 Metric=spearman"
    "iris-none|iris.lrn iris.tst FileType=1 Progress=none Metric=-4"
    "type0|n.lrn n.tst"
    "type0-m3|n.lrn n.tst Metric=3 Threads=3"
    "noclass|iris.lrn noclass.tst FileType=1"
    "type2|p.lrn p.tst FileType=2 DIM=4"
    "type2-m8|p.lrn p.tst FileType=2 DIM=4 Metric=-8"
    "type2-nodim|p.lrn p.tst FileType=2"
    "csv|c.csv ct.csv ClassColumn=class IgnoreColumns=id"
    "csv-last|cl.csv ctl.csv Metric=-5"
    "csv-m9|c.csv ct.csv ClassColumn=3 IgnoreColumns=1 Metric=-9"
    "csv-bad|bad.csv ct.csv ClassColumn=class IgnoreColumns=id"
    "csv-short|c.csv short.csv ClassColumn=class IgnoreColumns=id"
    "csv-column|c.csv ct.csv ClassColumn=nosuch"
    "weights-named|iris.lrn iris.tst FileType=1 SWEI=1"
    "weights-column|iris.lrn iris.tst FileType=1 SWEI=w2.txt sweic=2 Metric=-2"
    "weights-zero|iris.lrn iris.tst FileType=1 SWEI=w2.txt sweic=1"
    "rum|iris.lrn iris.tst FileType=1 RUM=7"
    "rum-weights|iris.lrn iris.tst FileType=1 RUM=30 SWEI=1"
    "invalid|h.lrn h.tst FileType=1 Metric=-10"
    "missing|iris.lrn nosuch.tst FileType=1"
    "missing-weights|iris.lrn iris.tst FileType=1 SWEI=nosuch.wei"
    "bad-metric|iris.lrn iris.tst FileType=1 Metric=-13"
    "bad-parameter|iris.lrn iris.tst FileType=1 Nosuch=1"
    "wrong-type|iris.lrn iris.tst"
    "results-is-input|iris.lrn iris.RES FileType=1"
)
for c in "${cases[@]}"; do
    name=${c%%|*}
    read -r -a args <<<"${c#*|}"
    fresh
    [[ $name == results-is-input ]] && cp -p "$work/run/iris.tst" "$work/run/iris.RES"
    run_here "zelk:$name" -- zelk "${args[@]}"
    if [[ $have_mpi == 1 && $name =~ ^(iris-2|iris-m2|type0|csv|weights-named|rum|invalid|missing)$ ]]; then
        run "zelk-mpi:$name" -- env MPIEXEC=mpiexec \
            bash "$source_dir/tests/mpi/launcher.sh" -q 2 -- zelk-mpi "${args[@]}"
    fi
done

# Stops: the stop file at the start, a signal at row 12 and the run resumed.
fresh
echo S >"$work/run/ctrl"
run_here "zelk:stop-file" -- zelk iris.lrn iris.tst FileType=1
fresh
run_here "zelk:signal" ZELK_TEST_SIGNALS=TERM@12 -- zelk iris.lrn iris.tst FileType=1
run_here "zelk:resumed" -- zelk iris.lrn iris.tst FileType=1 Resume=1
fresh
run_here "zelk:signal-rum" ZELK_TEST_SIGNALS=TERM@5 -- zelk iris.lrn iris.tst FileType=1 RUM=9
run_here "zelk:resumed-other" -- zelk iris.lrn iris.tst FileType=1 Resume=1 Metric=3
run_here "zelk:resumed-rum" -- zelk iris.lrn iris.tst FileType=1 Resume=1 RUM=9
fresh
run_here "zelk:resume-none" -- zelk iris.lrn iris.tst FileType=1 Resume=1

# zelkmain: its fixed texts, the default metric for a code that selects none.
main_cases=(
    "iris|iris.lrn iris.tst 1 0 2 0 1 prog 0"
    "type0|n.lrn n.tst 0 0 -5 0 1 prog 0"
    "type2|p.lrn p.tst 2 4 -7 0 1 prog 0"
    "csv|cl.csv ctl.csv 3 0 -12 0 1 prog 0"
    "weights|iris.lrn iris.tst 1 0 -2 1 1 prog 0"
    "rum|iris.lrn iris.tst 1 0 2 0 1 prog 6"
    "no-metric|iris.lrn iris.tst 1 0 -13 0 1 prog 0"
    "invalid|h.lrn h.tst 1 0 -10 0 1 prog 0"
    "missing|nosuch.lrn iris.tst 1 0 2 0 1 prog 0"
    "missing-weights|iris.lrn iris.tst 1 0 2 nosuch.wei 1 prog 0"
)
for c in "${main_cases[@]}"; do
    name=${c%%|*}
    read -r -a args <<<"${c#*|}"
    run "zelkmain:$name" -- driver main "${args[@]}"
done
fresh
echo s >"$work/run/ctrl"
run_here "zelkmain:stop-file" -- driver main iris.lrn iris.tst 1 0 2 0 1 prog 0

# zelkbase over generated arrays.
for c in "2 0 1" "-1 0 1" "-2 0 1" "-5 0 1" "-12 0 1" "-21 0 1" "-13 0 1" "3 1 1" "-10 0 300"; do
    read -r -a args <<<"$c"
    run "zelkbase:${c// /_}" -- driver base "${args[@]}"
done
fresh
echo S >"$work/run/ctrl"
run_here "zelkbase:stop-file" -- driver base 2 0 1
