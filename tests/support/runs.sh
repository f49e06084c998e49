# Shell helpers of the tests that compare two runs of a command byte for byte
# (sourced; the runs' inputs are the files of the directory $inputs).

# run_in DIR PROGRAM...: the program in a copy of the inputs; its output,
# error output and exit status go to files beside what it writes.
run_in() {
    local dir=$1
    shift
    cp -rp "$inputs" "$dir"  # the copies keep the inputs' times: a checkpoint names them
    local status=0
    (cd "$dir" && "$@" >stdout.txt 2>stderr.txt) || status=$?
    echo "$status" >"$dir/status.txt"
}

# same_runs REFERENCE OTHER WHAT: true if two runs of run_in left the same
# files, byte for byte; says so, or shows the start of the difference.
same_runs() {
    local difference="${2%/*}/diff.txt"
    if ! diff -r "$1" "$2" >"$difference"; then
        echo "FAIL $3: differs from the reference run:"
        head -n 40 "$difference"
        return 1
    fi
    echo "ok   $3 (exit status $(cat "$1/status.txt"))"
}
