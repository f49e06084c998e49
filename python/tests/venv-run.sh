#!/usr/bin/env bash
# The Python package as pip installs it, in fresh virtual environments below
# DIR (default build/venv-run), never in the system Python:
#   1. the newest releases from the index: pip install .[test] (an isolated
#      build), pip show, the Python tests with scikit-learn's estimator checks,
#      zelk-report and python -m zelk from the installed package, pip uninstall;
#   2. the offline route over Debian's packages (numpy 1.x, scikit-learn,
#      pybind11): a venv with --system-site-packages and
#      pip install --no-build-isolation; the tests of the probabilities' bits
#      (the digest the newest releases' run checks as well) and the report.
# The command-line tests use the zelk of the default build (ZELK_EXE to name
# another). Run from the source tree: bash python/tests/venv-run.sh [DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$PWD
dir=$(realpath -m "${1:-build/venv-run}")
python=${ZELK_VENV_PYTHON:-/usr/bin/python3}
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
export PYTHONDONTWRITEBYTECODE=1
export ZELK_EXE=${ZELK_EXE:-$src/build/default/apps/zelk}
export ZELK_EXAMPLES_DIR=$src/examples
rm -rf "$dir"
mkdir -p "$dir/run"

step() { echo "+ [$SECONDS s] $*"; }

step "newest releases: pip install .[test]"
"$python" -m venv "$dir/new"
new=$dir/new/bin
# Warnings are errors here (a user's build leaves them warnings).
werror=(--config-settings=cmake.define.ZELK_WERROR=ON)
"$new/pip" install -q "${werror[@]}" "$src[test]"
"$new/pip" show zelk | grep -E '^(Name|Version|Requires):'
"$new/python" - <<'PY'
import importlib.metadata as m
print("  " + ", ".join("%s %s" % (p, m.version(p)) for p in
      ("numpy", "scipy", "scikit-learn", "pandas", "matplotlib", "dask", "distributed")))
PY
# From a directory outside the source tree: the installed package is tested.
(cd "$dir/run" && "$new/python" -m pytest -q -p no:cacheprovider "$src/python/tests")
"$new/zelk-report" --version
"$new/python" -m zelk --help >/dev/null
"$new/pip" uninstall -q -y zelk
if (cd "$dir/run" && "$new/python" -c 'import zelk' 2>/dev/null); then
  echo "zelk is still importable after pip uninstall" >&2
  exit 1
fi
[ ! -e "$new/zelk-report" ] || { echo "pip uninstall left zelk-report" >&2; exit 1; }

step "offline route: pip install --no-build-isolation over Debian's packages"
"$python" -m venv --system-site-packages "$dir/system"
sys=$dir/system/bin
# The build backend is the one package Debian lacks; everything else
# (pybind11, numpy, scikit-learn) is Debian's.
"$sys/pip" install -q scikit-build-core
"$sys/pip" install -q --no-build-isolation --no-deps "${werror[@]}" "$src"
(cd "$dir/run" && "$sys/python" -c 'import numpy, pybind11, sklearn, zelk
print("  numpy %s, pybind11 %s, scikit-learn %s, zelk %s" % (numpy.__version__,
      pybind11.__version__, sklearn.__version__, zelk.__version__))')
(cd "$dir/run" && "$sys/python" -m pytest -q -p no:cacheprovider \
  "$src/python/tests/test_estimator.py" -k "same_bits or check_estimator" \
  "$src/python/tests/test_report.py")
step "done"
