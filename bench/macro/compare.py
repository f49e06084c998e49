#!/usr/bin/python3
"""Compare the peer's probabilities with those of a results file.

    compare.py ResultsFile PeerFile [--rtol 1e-5]

The results file prints every probability with six significant digits, so
two values agree when they differ by at most rtol times the larger of them
(rtol 1e-5 covers the rounding of the print); zeros must be zeros. Prints one
line: the rows compared, the rows that disagree, the largest relative
difference, and the rows left without probabilities (all zeros) on each side.
Exit status 1 when any row disagrees or the row counts differ.
"""
import argparse
import sys

import numpy as np


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("res")
    ap.add_argument("peer")
    ap.add_argument("--rtol", type=float, default=1e-5)
    args = ap.parse_args()

    peer = np.loadtxt(args.peer, ndmin=2)
    classes = peer.shape[1]
    with open(args.res) as f:
        f.readline()  # header
        # per row: inputs, true class, found class, the probabilities, row number
        res = np.array([[float(v) for v in line.rstrip("\n").split("\t")[-1 - classes:-1]]
                        for line in f if line.strip()], ndmin=2)

    if res.shape != peer.shape:
        print("rows: results file %d, peer %d (classes %d): NOT COMPARABLE"
              % (res.shape[0], peer.shape[0], classes))
        return 1
    scale = np.maximum(np.abs(res), np.abs(peer))
    diff = np.abs(res - peer)
    rel = np.divide(diff, scale, out=np.zeros_like(diff), where=scale > 0)
    bad_rows = int(np.count_nonzero((rel > args.rtol).any(axis=1)))
    print("rows %d  mismatching %d  max rel diff %.2g  unwritten rows: zelk %d, peer %d"
          % (res.shape[0], bad_rows, rel.max() if rel.size else 0.0,
             np.count_nonzero(~res.any(axis=1)), np.count_nonzero(~peer.any(axis=1))))
    return 1 if bad_rows else 0


if __name__ == "__main__":
    sys.exit(main())
