#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each one: first over its regression inputs (fuzz/regressions/TARGET,
# inputs that once failed, kept so that the fault stays fixed), then fuzzing
# for SECONDS from its seeds (fuzz/corpus/TARGET).
#
#   bash fuzz/run.sh [SECONDS] [TARGET ...]    (default: 600 seconds, every target)
#
# New inputs go to build/fuzz/work/TARGET/new, failing ones to
# build/fuzz/work/TARGET/crashes; copy a failing input into
# fuzz/regressions/TARGET once its fault is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(line_readers data_files csv file_check file_task rank_families)
fi
root=$(pwd)
build=$root/build/fuzz

cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j2 --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for t in "${targets[@]}"; do
  work="$build/work/$t"
  mkdir -p "$work/new" "$work/crashes"
  regressions=("$root"/fuzz/regressions/"$t"/*)
  if [ -e "${regressions[0]}" ]; then
    echo "+ $t: regression inputs"
    "$build/fuzz_$t" -close_fd_mask=3 "${regressions[@]}"
  fi
  echo "+ $t: fuzzing for $seconds s"
  "$build/fuzz_$t" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$work/crashes/" \
    "$work/new" "$root/fuzz/corpus/$t"
done
