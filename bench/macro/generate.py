#!/usr/bin/python3
"""Generate the data of the macro benchmark.

Two classes ("sig" and "bkg") of Gaussian clouds in `--inputs` dimensions,
with inputs on scales from 0.1 to 100 so that the standardization of the
learning set matters. Everything follows from `--seed`, so two runs with the
same arguments write the same files byte for byte.

Written into `--out`:

  learn.lrn          --learn rows (the main task)
  test.tst           --test rows; `--dups` of them are exact copies of
                     learning rows, the case the classifier leaves unwritten
  scale_<N>.lrn      for every N of `--scaling`: the first N rows of one
                     learning sample of max(N) rows, so the sets are nested
  scale.tst          --scale-test rows for the scaling series

File type 1 (`--type 1`, the default): the inputs, then the class word.
File type 0: the inputs, then the class mark 1 (sig) or 0 (bkg).
Numbers are written with six significant digits, as the results file prints
them, so both programs read the very same doubles.
"""
import argparse
import os

import numpy as np


def make_rows(rng, n, inputs):
    """n rows of `inputs` values and their classes (0 = sig, 1 = bkg)."""
    cls = rng.integers(0, 2, size=n)
    x = rng.standard_normal((n, inputs))
    # sig is shifted by 0.6 standard deviations and a little narrower in
    # every input, so the classes overlap and the probabilities are not all 0/1.
    sig = cls == 0
    x[sig] = x[sig] * 0.85 + 0.6
    scales = 10.0 ** (np.arange(inputs) % 4 - 1)  # 0.1, 1, 10, 100, 0.1, ...
    offsets = scales * np.linspace(-5.0, 5.0, inputs)
    return x * scales + offsets, cls


def write_rows(path, x, cls, file_type):
    words = np.array(["sig", "bkg"])
    marks = np.array(["1", "0"])
    tags = (words if file_type == 1 else marks)[cls]
    with open(path, "w") as f:
        for row, tag in zip(x, tags):
            f.write("\t".join("%.6g" % v for v in row))
            f.write("\t%s\n" % tag)


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", required=True, help="directory to write into")
    ap.add_argument("--learn", type=int, default=20000)
    ap.add_argument("--test", type=int, default=2000)
    ap.add_argument("--inputs", type=int, default=10)
    ap.add_argument("--dups", type=int, default=5,
                    help="test rows copied from learning rows")
    ap.add_argument("--scaling", default="2500,5000,10000,20000,40000",
                    help="learning-set sizes of the scaling series ('' for none)")
    ap.add_argument("--scale-test", type=int, default=500)
    ap.add_argument("--type", type=int, choices=(0, 1), default=1)
    ap.add_argument("--seed", type=int, default=20261215)
    ap.add_argument("--positive", action="store_true",
                    help="make every input positive (absolute value plus 0.1)")
    args = ap.parse_args()
    if args.dups > min(args.test, args.learn):
        ap.error("--dups exceeds the number of test or learning rows")

    os.makedirs(args.out, exist_ok=True)
    rng = np.random.default_rng(args.seed)

    # The text of every value is what the readers see: round through "%.6g"
    # first, so the copied test rows are the same text as their originals.
    def rounded(x):
        return np.vectorize(lambda v: float("%.6g" % v))(x)

    def positive(x):
        return np.abs(x) + 0.1 if args.positive else x

    lx, lc = make_rows(rng, args.learn, args.inputs)
    lx = rounded(positive(lx))
    tx, tc = make_rows(rng, args.test, args.inputs)
    tx = rounded(positive(tx))
    if args.dups > 0:
        at = rng.choice(args.test, size=args.dups, replace=False)
        src = rng.choice(args.learn, size=args.dups, replace=False)
        tx[at] = lx[src]
        tc[at] = lc[src]
    write_rows(os.path.join(args.out, "learn.lrn"), lx, lc, args.type)
    write_rows(os.path.join(args.out, "test.tst"), tx, tc, args.type)

    sizes = [int(s) for s in args.scaling.split(",") if s.strip()]
    if sizes:
        sx, sc = make_rows(rng, max(sizes), args.inputs)
        for n in sizes:
            write_rows(os.path.join(args.out, "scale_%d.lrn" % n), sx[:n], sc[:n], args.type)
        vx, vc = make_rows(rng, args.scale_test, args.inputs)
        write_rows(os.path.join(args.out, "scale.tst"), vx, vc, args.type)


if __name__ == "__main__":
    main()
