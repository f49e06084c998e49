# Shared by the macro benchmark scripts (sourced, not run): the checks of what
# they need, their scratch directory and the arithmetic of their timings.
# `here` is the sourcing script's folder.

root=$(cd "$here/../.." && pwd)
PY=/usr/bin/python3 # Debian's python, the one with numpy and scipy
ZELK=${ZELK:-$root/build/default/apps/zelk}
# The scripts run it from other folders: a relative path is taken from here.
[[ "$ZELK" == /* ]] || ZELK=$PWD/$ZELK

# Ends the script unless the zelk executable is there (and, with "peer", the
# numpy/scipy peer can run).
need_zelk() {
    [[ -x "$ZELK" ]] || { echo "no executable $ZELK; build it first" >&2; exit 1; }
    if [[ "${1:-}" == peer ]]; then
        "$PY" -c 'import numpy, scipy' 2>/dev/null ||
            { echo "numpy/scipy missing: bench/macro/install-deps.sh" >&2; exit 1; }
    fi
}

# Makes $WORK anew with an empty $WORK/data (the variable `data`). The scratch
# directory is wiped only when one of these scripts made it (its marker file is
# there), so a WORK pointing at anything else is refused.
fresh_work() {
    if [[ -e "$WORK" && ! -e "$WORK/.zelk-bench" ]]; then
        echo "$WORK exists and was not made by this script; choose another WORK" >&2
        exit 1
    fi
    rm -rf "$WORK"
    data="$WORK/data"
    mkdir -p "$data"
    touch "$WORK/.zelk-bench"
}

calc() { awk "BEGIN { $1 }"; }
least() { calc "a = \"$1\"; b = $2; print (a == \"\" || b < a + 0) ? b : a"; }
ratio() { calc "printf \"%.2f\", $1 / $2"; }
