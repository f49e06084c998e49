#!/usr/bin/python3
"""The ZELK (1/i) method with numpy and scipy, as a data scientist writes it.

    peer.py LearningFile TestFile OutFile [--type 0|1] [--chunk ROWS]
            [--metric NAME [--p P]] [--scaling standard|centre|none]

Standardize the inputs by the learning set's mean and sample deviation
(--scaling centre: only centre them; none: leave them), measure the distances
between every test row and every learning row (scipy cdist with the metric
--metric, Euclidean by default; --p is the exponent of minkowski; mahalanobis
takes the inverse of the learning rows' second-moment matrix, as the
classifier's whole-set Mahalanobis metric does on centred rows; and four rank
correlations written with numpy: spearman, the correlation of the rows' low
ranks by scipy's rankdata, the learning rows ranked once; kendall and
goodman-kruskal over neighbouring inputs only, from the signs of the rows'
neighbouring differences by two matrix products; jackknife, the least of 0
and the correlations with one input left out, one cdist per input), rank the learning rows of each test row by a stable argsort,
give each class the sum of 1/rank over its rows divided by its row count,
and scale the class scores to sum to 1. All weights are 1.

A test row with a learning row closer than 1e-10 gets no probabilities: the
row is written as zeros, as the file-driven classifier leaves it.

OutFile: one line per test row, the class probabilities in the order in which
the classes first appear in the learning file, TAB-separated, full precision.
The wall time of every stage, their total and the CPU time of the whole
computation go to standard error.
"""
import argparse
import sys
import time

import numpy as np
from scipy.spatial.distance import cdist
from scipy.stats import rankdata


def load(path, file_type):
    """The inputs (n x d doubles) and the class string of every row."""
    data = np.loadtxt(path, dtype=str)
    if data.ndim == 1:
        data = data.reshape(1, -1)
    x = data[:, :-1].astype(float)
    tags = data[:, -1]
    if file_type == 0:
        # A numeric class mark names its class by its "%g" text.
        tags = np.array(["%g" % float(t) for t in tags])
    return x, tags


RANK_METRICS = ("spearman", "kendall", "goodman-kruskal", "jackknife")


def prepare_rows(rows, metric):
    """What the rank correlations take of a block of rows, once per block."""
    if metric == "spearman":
        return rankdata(rows, method="min", axis=1)
    if metric in ("kendall", "goodman-kruskal"):
        return np.sign(np.diff(rows, axis=1))
    return rows


def rank_distances(block, learn, metric):
    """1 minus the rank correlation of every row of block with every learning
    row, both from prepare_rows."""
    if metric == "spearman":
        return cdist(block, learn, "correlation")
    d = block.shape[1] + (1 if metric in ("kendall", "goodman-kruskal") else 0)
    if metric in ("kendall", "goodman-kruskal"):
        # concordant less discordant neighbouring pairs, and their sum
        diff = block @ learn.T
        if metric == "kendall":
            return 1.0 - diff / (d * (d - 1) / 2.0)
        with np.errstate(invalid="ignore", divide="ignore"):
            return 1.0 - diff / (np.abs(block) @ np.abs(learn).T)
    rho = np.zeros((block.shape[0], learn.shape[0]))
    for s in range(d):
        keep = np.arange(d) != s
        r = 1.0 - cdist(block[:, keep], learn[:, keep], "correlation")
        np.fmin(rho, r, out=rho)
    return 1.0 - rho


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("learn")
    ap.add_argument("test")
    ap.add_argument("out")
    ap.add_argument("--type", type=int, choices=(0, 1), default=1)
    ap.add_argument("--metric", default="euclidean",
                    help="a metric name of scipy's cdist, or spearman, kendall, goodman-kruskal, jackknife")
    ap.add_argument("--p", type=float, default=2.0, help="the exponent of minkowski")
    ap.add_argument("--scaling", choices=("standard", "centre", "none"), default="standard")
    ap.add_argument("--chunk", type=int, default=250,
                    help="test rows per block (bounds the memory of the distance matrix)")
    args = ap.parse_args()

    times = {}
    c0 = time.process_time()
    t0 = time.perf_counter()

    lx, ltags = load(args.learn, args.type)
    tx, _ = load(args.test, args.type)
    t1 = time.perf_counter()
    times["load"] = t1 - t0

    # Classes in order of first appearance in the learning file.
    _, first, inverse = np.unique(ltags, return_index=True, return_inverse=True)
    n_classes = len(first)
    appearance = np.empty(n_classes, dtype=int)
    appearance[np.argsort(first)] = np.arange(n_classes)
    cls = appearance[inverse]
    counts = np.bincount(cls, minlength=n_classes).astype(float)

    mean = lx.mean(axis=0)
    std = lx.std(axis=0, ddof=1)
    std[std < 1e-30] = 1.0
    if args.scaling == "none":
        mean[:] = 0.0
    if args.scaling != "standard":
        std[:] = 1.0
    ln = (lx - mean) / std
    tn = (tx - mean) / std
    extra = {}
    if args.metric == "minkowski":
        extra["p"] = args.p
    if args.metric == "mahalanobis":
        extra["VI"] = np.linalg.inv(ln.T @ ln / ln.shape[0])
    ranked_learn = prepare_rows(ln, args.metric) if args.metric in RANK_METRICS else None
    t2 = time.perf_counter()
    times["normalize"] = t2 - t1

    n_learn = ln.shape[0]
    inv_rank = 1.0 / np.arange(1, n_learn + 1)
    prob = np.zeros((tn.shape[0], n_classes))
    t_dist = t_sort = t_score = 0.0
    for start in range(0, tn.shape[0], args.chunk):
        block = tn[start:start + args.chunk]
        a = time.perf_counter()
        if ranked_learn is not None:
            d = rank_distances(prepare_rows(block, args.metric), ranked_learn, args.metric)
        else:
            d = cdist(block, ln, args.metric, **extra)
        b = time.perf_counter()
        order = np.argsort(d, axis=1, kind="stable")
        c = time.perf_counter()
        # class sums of weight / rank: the rank-ordered classes against 1/rank
        ranked = cls[order]
        s = np.stack([(ranked == k) @ inv_rank for k in range(n_classes)], axis=1)
        s /= counts
        s /= s.sum(axis=1, keepdims=True)
        # an identical learning row leaves the test row without probabilities
        s[d.min(axis=1) < 1e-10] = 0.0
        prob[start:start + len(block)] = s
        e = time.perf_counter()
        t_dist += b - a
        t_sort += c - b
        t_score += e - c
    times["cdist"] = t_dist
    times["argsort"] = t_sort
    times["score"] = t_score

    t3 = time.perf_counter()
    np.savetxt(args.out, prob, fmt="%.17g", delimiter="\t")
    t4 = time.perf_counter()
    times["write"] = t4 - t3
    times["total"] = t4 - t0
    times["cpu"] = time.process_time() - c0

    print("peer: " + "  ".join("%s %.3f s" % (k, v) for k, v in times.items()),
          file=sys.stderr)


if __name__ == "__main__":
    main()
