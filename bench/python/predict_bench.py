#!/usr/bin/python3
"""predict_proba from Python against the C++ core, scikit-learn and numpy.

    PYTHONPATH=build/default/python bench/python/predict_bench.py [--quick]

On the macro task (bench/macro/generate.py: 20,000 learning rows, 2,000 test
rows, 10 inputs, two classes), for each thread count:

- zelk (Python): ZelkClassifier(n_jobs=t).predict_proba, fitted once;
- C++ core: zelk::Classifier::predict_proba on the same arrays, threads t
  (build/default/bench/python/zelk_core_predict);
- scikit-learn: StandardScaler + KNeighborsClassifier(n_neighbors=len(X),
  weights="distance", algorithm="brute", n_jobs=t).predict_proba (every
  learning row a neighbour, as in the ZELK method, weighted by 1/distance
  instead of 1/rank);
- FAISS (when faiss is installed): the method over a flat index
  (IndexFlatL2 of the standardized rows in float32, every learning row
  searched, threads t), each neighbour adding 1/rank to its class, the sums
  divided by the class sizes; the search and the scoring timed;
- numpy peer: bench/macro/peer.py (one thread of Python, BLAS as it comes),
  its own timing of everything but loading the files.

The versions of numpy, scikit-learn and faiss are printed first: run it
under Debian's interpreter and in a virtual environment with the index's
newest releases (see bench/README.md) to compare the peers as users have
them.

Every figure is the least wall time of all runs; the Python and C++ sides
alternate --repeats times, three calls each. The Python and C++
probabilities are compared bit for bit.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, os.pardir, os.pardir))


def least(fn, repeats):
    best = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def write_bin(path, a):
    a = np.ascontiguousarray(a)
    with open(path, "wb") as f:
        f.write(np.array(a.shape if a.ndim == 2 else (a.shape[0], 1), dtype=np.int64).tobytes())
        f.write(a.tobytes())


def faiss_peer(X, y, T, threads):
    """The method over FAISS's flat index: (probabilities, seconds)."""
    import faiss
    faiss.omp_set_num_threads(threads)
    t0 = time.perf_counter()
    mean, std = X.mean(axis=0), X.std(axis=0, ddof=1)
    index = faiss.IndexFlatL2(X.shape[1])
    index.add(np.ascontiguousarray((X - mean) / std, dtype=np.float32))
    _, ranked = index.search(np.ascontiguousarray((T - mean) / std, dtype=np.float32), len(X))
    share = 1.0 / np.arange(1, len(X) + 1)
    labels = y[ranked]
    k = int(y.max()) + 1
    scores = np.stack([(share * (labels == c)).sum(axis=1) for c in range(k)], axis=1)
    scores /= np.bincount(y, minlength=k)
    scores /= scores.sum(axis=1, keepdims=True)
    return scores, time.perf_counter() - t0


def versions():
    import importlib.metadata as metadata
    found = []
    for name in ("numpy", "scikit-learn", "faiss-cpu"):
        try:
            found.append("%s %s" % (name, metadata.version(name)))
        except metadata.PackageNotFoundError:
            try:
                if name == "faiss-cpu":  # Debian's python3-faiss has no metadata
                    import faiss
                    found.append("faiss %s (Debian)" % faiss.__version__)
            except ImportError:
                pass
    return "python %s; %s" % (sys.version.split()[0], ", ".join(found))


def main():
    import zelk
    from sklearn.neighbors import KNeighborsClassifier
    from sklearn.pipeline import make_pipeline
    from sklearn.preprocessing import StandardScaler

    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--quick", action="store_true", help="a small task (2,000 x 200)")
    ap.add_argument("--repeats", type=int, default=5)
    ap.add_argument("--threads", default="1,%d" % (os.cpu_count() or 1))
    ap.add_argument("--core", default=os.path.join(ROOT, "build", "default", "bench", "python",
                                                   "zelk_core_predict"))
    ap.add_argument("--skip-sklearn", action="store_true")
    ap.add_argument("--skip-faiss", action="store_true")
    args = ap.parse_args()
    learn, test = (2000, 200) if args.quick else (20000, 2000)

    with tempfile.TemporaryDirectory(prefix="zelk-pybench-") as work:
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", "macro", "generate.py"),
                        "--out", work, "--learn", str(learn), "--test", str(test),
                        "--scaling", ""], check=True)
        X, labels = zelk.load(os.path.join(work, "learn.lrn"))
        T, _ = zelk.load(os.path.join(work, "test.tst"))
        classes, y = np.unique(labels, return_inverse=True)
        write_bin(os.path.join(work, "X.bin"), X)
        write_bin(os.path.join(work, "y.bin"), y.astype(np.int64))
        write_bin(os.path.join(work, "T.bin"), T)
        print(versions())
        print("task: %d learning rows, %d test rows, %d inputs, %d classes; least of %d runs"
              % (X.shape[0], T.shape[0], X.shape[1], len(classes), args.repeats))
        try:
            import faiss  # noqa: F401
            use_faiss = not args.skip_faiss
        except ImportError:
            use_faiss = False
        print("%-8s %14s %12s %8s %14s %14s" % ("threads", "zelk (Python)", "C++ core", "ratio",
                                                "scikit-learn", "faiss flat"))
        notes = []
        for t in [int(v) for v in args.threads.split(",")]:
            clf = zelk.ZelkClassifier(n_jobs=t).fit(X, y)
            P = clf.predict_proba(T)
            # Python and C++ runs alternate, so that a busy spell of a shared
            # machine falls on both alike.
            py_time = core_time = float("inf")
            for _ in range(args.repeats):
                py_time = min(py_time, least(lambda: clf.predict_proba(T), 3))
                out = subprocess.run([args.core, work, str(t), "3"], check=True,
                                     capture_output=True, text=True).stdout
                core_time = min(core_time, float(out.split()[-1]))
            P_core = np.fromfile(os.path.join(work, "P_core.bin")).reshape(P.shape)
            if not np.array_equal(P, P_core):
                raise SystemExit("the Python and C++ probabilities differ")
            sk = "-"
            if not args.skip_sklearn:
                knn = make_pipeline(StandardScaler(), KNeighborsClassifier(
                    n_neighbors=len(X), weights="distance", algorithm="brute",
                    n_jobs=t)).fit(X, y)
                sk = "%.3f s" % least(lambda: knn.predict_proba(T), max(1, args.repeats // 2))
            fa = "-"
            if use_faiss:
                best = float("inf")
                for _ in range(max(1, args.repeats // 2)):
                    P_faiss, seconds = faiss_peer(X, y, T, t)
                    best = min(best, seconds)
                agree = np.mean(np.argmax(P_faiss, axis=1) == np.argmax(P, axis=1))
                # A test row that coincides with learning rows takes their
                # classes in the estimator; the peer ranks it as any other.
                apart = np.max(P, axis=1) < 1
                fa = "%.3f s" % best
                notes.append("faiss, %d threads: the same class found for %.2f %% of the rows; "
                             "largest probability difference %.2g on the %d rows that coincide "
                             "with no learning row (float32 distances)"
                             % (t, 100 * agree, np.max(np.abs(P_faiss - P)[apart]),
                                np.sum(apart)))
            print("%-8d %12.3f s %10.3f s %8.3f %14s %14s" % (t, py_time, core_time,
                                                             py_time / core_time, sk, fa))
        peer_times = []
        for _ in range(max(1, args.repeats // 2)):
            err = subprocess.run([sys.executable, os.path.join(ROOT, "bench", "macro", "peer.py"),
                                  os.path.join(work, "learn.lrn"), os.path.join(work, "test.tst"),
                                  os.path.join(work, "peer.out")], check=True,
                                 capture_output=True, text=True).stderr
            stages = dict((k, float(v)) for k, v in re.findall(r"(\w+) ([0-9.]+) s", err))
            peer_times.append(sum(stages[k] for k in ("normalize", "cdist", "argsort", "score")))
        print("numpy peer (one thread, without loading): %.3f s" % min(peer_times))
        for note in notes:
            print(note)


if __name__ == "__main__":
    main()
