#!/usr/bin/env bash
# Installs the Debian packages the project needs, if missing.
#   install-deps.sh          everything: the build, the tests (C++, Python, MPI,
#                            fuzzing, the report's browser check), the benchmarks
#   install-deps.sh build    only what building the library, the commands and their
#                            manual pages needs
#   install-deps.sh python   the build and the Python package with its tests
# Further words after the group: `mpich` (MPICH beside Open MPI, for the MPI
# tests under both), `aarch64` (the cross build for 64-bit ARM and its tests
# under the emulator), or package names, installed the same way.
set -euo pipefail
group=all
case "${1:-}" in build | python | all) group=$1; shift ;; esac

build=(g++ cmake ninja-build libgtest-dev libbenchmark-dev)
# The manual pages, made from the commands' --help; the install checks' tools
# (man -l, pkg-config).
build+=(help2man)
install_checks=(man-db pkg-config)
# Python package and its tests (pandas: the estimator checks on data frames);
# the numpy/scipy peer of the benchmarks.
python=(python3 python3-dev pybind11-dev python3-pybind11 python3-numpy python3-scipy
        python3-sklearn python3-pytest python3-matplotlib python3-pandas)
# Virtual environments for the package as pip installs it (the newest releases
# from the index, and the offline route over Debian's packages).
python+=(python3-venv python3-pip)
# The benchmarks' FAISS peer on Debian's release (bench/python).
bench_python=(python3-faiss)
# Distributed runs.
mpi=(libopenmpi-dev openmpi-bin)
# MPICH beside Open MPI. Debian's alternatives keep Open MPI as mpicxx and
# mpiexec (its priority is higher); MPICH's are mpicxx.mpich and mpiexec.hydra.
mpich=(mpich libmpich-dev)
# The cross build for aarch64 and its tests under the user-mode emulator
# (GoogleTest is built for the target from libgtest-dev's sources).
aarch64=(g++-aarch64-linux-gnu binutils-aarch64-linux-gnu libc6-dev-arm64-cross
         qemu-user-static libgtest-dev)
# Fuzzing (libFuzzer comes with clang's runtime).
fuzz=(clang libclang-rt-14-dev)
# The report's rendering check.
browser=(chromium)
# Counting the system calls of a run (the tests skip that check without it).
trace=(strace)

packages=("${build[@]}")
if [ "$group" = all ]; then
  packages+=("${python[@]}" "${bench_python[@]}" "${mpi[@]}" "${fuzz[@]}" "${browser[@]}" "${trace[@]}" "${install_checks[@]}")
elif [ "$group" = python ]; then
  packages+=("${python[@]}")
fi
for word in "$@"; do
  case "$word" in
    mpich) packages+=("${mpich[@]}") ;;
    aarch64) packages+=("${aarch64[@]}") ;;
    *) packages+=("$word") ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
