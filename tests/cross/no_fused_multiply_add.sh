#!/usr/bin/env bash
# No fused multiply-add in the library's aarch64 code: a fused a*b+c rounds
# once where the plain form rounds twice, so one would change results.
# The probe, built with contraction allowed, must show some (the disassembler
# and the pattern see them); the library, none.
#
#   no_fused_multiply_add.sh OBJDUMP LIBRARY PROBE_OBJECT
set -euo pipefail
objdump=$1 library=$2 probe=$3
# Scalar fmadd, fmsub, fnmadd, fnmsub; vector (and SVE) fmla, fmls.
pattern='[[:space:]](fn?madd|fn?msub|fmla|fmls)[[:space:]]'
fused() { "$objdump" -d --no-show-raw-insn "$1" | grep -E "$pattern" || true; }

if [[ -z "$(fused "$probe")" ]]; then
    echo "FAIL: no fused multiply-add found in the probe $probe: the check sees none"
    exit 1
fi
found=$(fused "$library")
if [[ -n "$found" ]]; then
    echo "FAIL: fused multiply-adds in $library:"
    echo "$found" | head -n 20
    exit 1
fi
echo "no fused multiply-add in $library ($("$objdump" -d "$library" | grep -c $'^ *[0-9a-f]*:\t') instructions)"
