"""ZelkClassifier: scikit-learn's contract and the library's results."""
import inspect
import os
import pickle
import shutil
import subprocess
import warnings

import numpy as np
import pytest
from sklearn.base import clone
from sklearn.exceptions import NotFittedError
from sklearn.utils.estimator_checks import check_estimator

import zelk
from zelk import _zelk

# The metrics with which every check of scikit-learn passes. The others
# measure angles, correlations or hyperbolic distances, which the checks'
# two-input data do not suit (see the README).
CONFORMING_METRICS = ["euclidean", "cityblock", 3.5, "mahalanobis", "mahalanobis_class", "clark",
                      "lorentz", "canberra", "hassanat", "h2", "product"]


# The checks a scikit-learn from 1.6 on runs that the method fails by design:
# a sample weight scales the row's share 1/rank, and a repeated row takes a
# rank of its own, so a weight of 2 is not the same as the row twice.
EXPECTED_FAILED_CHECKS = {
    "check_sample_weight_equivalence_on_dense_data":
        "a weight scales a row's 1/rank share; a repeated row takes another rank",
}


@pytest.mark.conformance
@pytest.mark.parametrize("metric", CONFORMING_METRICS)
def test_check_estimator(metric):
    estimator = zelk.ZelkClassifier(metric=metric)
    if "expected_failed_checks" in inspect.signature(check_estimator).parameters:
        # A failure beyond the expected ones raises; the expected ones are
        # reported as expected failures (a pass of one is reported too).
        check_estimator(estimator, expected_failed_checks=EXPECTED_FAILED_CHECKS)
    else:  # scikit-learn before 1.6 runs none of them
        check_estimator(estimator)


def reference(X, y_idx, T, classes, metric, weights, normalized):
    """The specified array classifier's probabilities (NaN where it writes none)."""
    learn = np.column_stack([X, y_idx]).astype(np.float64)
    out, result = _zelk.reference_classify(learn, T, classes, metric, weights,
                                           0 if normalized else 1)
    assert result == 0
    return out


@pytest.fixture
def task(rng):
    """Three overlapping classes on inputs of different scales, weights of
    every kind (0 included) and test rows that coincide with no learning row."""
    scales = [1, 10, 0.1, 100, 1, 3, 0.3, 30]
    X = rng.standard_normal((60, 8)) * scales + 50
    y = rng.integers(0, 3, 60)
    X[y == 1] += 0.5
    w = rng.random(60) * 3
    w[::7] = 0
    T = rng.standard_normal((25, 8)) * scales + 50
    return X, y, w, T


@pytest.mark.parametrize("metric, normalization", [
    (2, "auto"), (1, "auto"), (3.5, "auto"), (0.5, "always"), (-1, "auto"), (-1.5, "auto"),
    (-2, "auto"), (-3, "auto"), (-5, "auto"), (-5, "always"), (-7, "auto"), (-12, "auto"),
    (-15, "auto"), (-16, "auto"), (-21, "auto"), (-22, "auto"), (-23, "auto"), (-24, "auto"),
    (-25, "auto"), (2, "never"), (-12, "never"),
])
def test_probabilities_equal_the_array_classifier_bit_for_bit(task, metric, normalization):
    X, y, w, T = task
    normalized = {"always": True, "never": False, "auto": metric not in (-5, -7)}[normalization]
    for weights in (None, w):
        clf = zelk.ZelkClassifier(metric=metric, normalization=normalization, n_jobs=2)
        got = clf.fit(X, y, sample_weight=weights).predict_proba(T)
        want = reference(X, y, T, 3, float(metric), weights, normalized)
        # Rows within 1e-10 of a learning row (a rank metric's distance 0)
        # are the ones the array classifier leaves unwritten.
        written = ~np.isnan(want).all(axis=1)
        assert written.sum() >= 5
        np.testing.assert_array_equal(got[written], want[written])


def test_n_jobs_counts_the_cpus_the_process_may_run_on():
    from zelk._estimator import _threads
    old = os.sched_getaffinity(0)
    if len(old) < 2:
        pytest.skip("a single CPU")
    try:
        os.sched_setaffinity(0, set(sorted(old)[:2]))  # as taskset -c would
        assert [_threads(n) for n in (-1, -2, -3, None, 4)] == [0, 1, 1, 1, 4]
    finally:
        os.sched_setaffinity(0, old)


def test_threads_layouts_and_label_kinds_give_the_same_bits(task):
    X, y, w, T = task
    base = zelk.ZelkClassifier(n_jobs=1).fit(X, y, w).predict_proba(T)
    # Labels whose sorted order is that of y, so that the columns (and the
    # order in which the library sums the class scores) stay the same.
    names = np.array(["bkg", "mid", "sig"])
    for fit_X, fit_y, n_jobs, T_in in [
        (X, y, 2, T),
        (X, y, -1, np.asfortranarray(T)),
        (np.asfortranarray(X), y.astype(float) - 1, 3, T[:, ::1]),
        (X.tolist(), names[y], 2, T.tolist()),
        (X, names[y].astype(object), 2, np.hstack([T, T])[:, :8]),
    ]:
        clf = zelk.ZelkClassifier(n_jobs=n_jobs).fit(fit_X, fit_y, w)
        np.testing.assert_array_equal(clf.predict_proba(T_in), base)
        clf.set_params(n_jobs=1 if n_jobs != 1 else 2)  # threads changed after fitting
        np.testing.assert_array_equal(clf.predict_proba(T_in), base)
        assert list(clf.predict(T)) == list(clf.classes_[np.argmax(base, axis=1)])
    # Labels come back as they went in.
    clf = zelk.ZelkClassifier().fit(X, names[y])
    assert clf.predict(T).dtype == names.dtype and list(clf.classes_) == list(names)
    assert zelk.ZelkClassifier().fit(X, y + 0.0).predict(T).dtype == np.float64


def test_inputs_are_left_as_they_were(task):
    X, y, w, T = task
    copies = [a.copy() for a in (X, y, w, T)]
    clf = zelk.ZelkClassifier(metric="mahalanobis").fit(X, y, w)
    clf.predict_proba(T)
    for a, b in zip((X, y, w, T), copies):
        np.testing.assert_array_equal(a, b)


def test_a_row_coinciding_with_learning_rows_gets_their_classes():
    X = np.array([[0.0, 0], [0, 0], [1, 1], [2, 0], [3, 3]])
    y = np.array(["a", "b", "a", "b", "a"])
    clf = zelk.ZelkClassifier().fit(X, y, sample_weight=[1, 3, 1, 1, 1])
    np.testing.assert_array_equal(clf.predict_proba([[0.0, 0]]), [[0.25, 0.75]])
    assert clf.predict([[0.0, 0]])[0] == "b"


def test_pickle_and_clone_keep_the_model(task):
    X, y, w, T = task
    clf = zelk.ZelkClassifier(metric="minkowski", p=3, n_jobs=2).fit(X, y, w)
    want = clf.predict_proba(T)
    X[:] = 0  # the model holds its own copy
    again = pickle.loads(pickle.dumps(clf))
    np.testing.assert_array_equal(again.predict_proba(T), want)
    np.testing.assert_array_equal(clf.predict_proba(T), want)
    fresh = clone(clf)
    assert fresh.get_params() == clf.get_params() and not hasattr(fresh, "classes_")


def test_feature_names_as_scikit_learn_keeps_them():
    pd = pytest.importorskip("pandas")
    df = pd.DataFrame({"a": [0.0, 1, 2, 3], "b": [1.0, 0, 1, 0]})
    clf = zelk.ZelkClassifier().fit(df, [0, 0, 1, 1])
    assert list(clf.feature_names_in_) == ["a", "b"] and clf.n_features_in_ == 2
    with pytest.warns(UserWarning, match="feature names"):
        clf.predict(df.to_numpy())


@pytest.mark.parametrize("fit_args, params, error, words", [
    (([[np.nan, 1], [2, 3]], [0, 1]), {}, ValueError, "NaN"),
    (([[np.inf, 1], [2, 3]], [0, 1]), {}, ValueError, "infinity"),
    (([[1.0, 2]], [0]), {}, ValueError, "1 sample"),
    (([[1.0], [2]], [0.5, 1.5]), {}, ValueError, "Unknown label type"),
    (([[1.0], [2]], [0]), {}, ValueError, "inconsistent numbers of samples"),
    (([[1.0], [2]], [0, 1], [1, -1]), {}, ValueError, "not negative"),
    (([[1.0], [2]], [0, 1], [1, np.nan]), {}, ValueError, "NaN"),
    (([[1.0], [2]], [0, 1], [1, np.inf]), {}, ValueError, "infinity"),
    (([[1.0], [2]], [0, 1], [1, 1, 1]), {}, ValueError, "shape"),
    # (newer scikit-learn refuses all-zero weights itself, in its words)
    (([[1.0], [2]], [0, 1], [0, 0]), {}, ValueError, "every weight is 0|at least one non-zero"),
    (([[1.0], [2]], [0, 1], [1e308, 1e308]), {}, ValueError, "could overflow"),
    (([[1.0], [2]], [0, 1]), {"metric": "cosine"}, ValueError, "unknown metric.*'hassanat'"),
    (([[1.0], [2]], [0, 1]), {"metric": -13}, ValueError, "selects no metric"),
    (([[1.0], [2]], [0, 1]), {"normalization": "z"}, ValueError, "normalization"),
    (([[1.0], [2]], [0, 1]), {"n_jobs": 0}, ValueError, "n_jobs"),
    (([1.0, 2], [0, 1]), {}, ValueError, "2D array"),
])
def test_bad_fit_input_raises_scikit_learns_errors(fit_args, params, error, words):
    with pytest.raises(error, match=words):
        zelk.ZelkClassifier(**params).fit(*fit_args)


def test_a_singular_class_matrix_warns_and_the_fit_goes_on(rng):
    # 8 rows of a class for 9 inputs, as a small class of a glass data set.
    X = np.vstack([rng.normal(0, 1, (40, 9)), rng.normal(1, 1, (8, 9))])
    y = np.array(["big"] * 40 + ["small"] * 8)
    with pytest.warns(UserWarning, match=r"class 'small' \(8 learning rows, 9 inputs\)"):
        clf = zelk.ZelkClassifier(metric="mahalanobis_class").fit(X, y)
    assert clf.predict_proba(X[:3]).shape == (3, 2)
    with pytest.warns(UserWarning, match="of the learning set"):
        zelk.ZelkClassifier(metric="mahalanobis").fit(X[40:], np.arange(8) % 2)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        zelk.ZelkClassifier(metric="mahalanobis").fit(X, y)


def test_bad_predict_input_raises():
    clf = zelk.ZelkClassifier()
    with pytest.raises(NotFittedError):
        clf.predict([[1.0, 2]])
    clf.fit([[0.0, 1], [1, 0], [2, 2]], [0, 1, 1])
    for T, words in [([[1.0, 2, 3]], "3 features.*expecting 2"), ([[np.nan, 1]], "NaN"),
                     ([1.0, 2], "2D array")]:
        with pytest.raises(ValueError, match=words):
            clf.predict_proba(T)
    # A row outside the metric's domain: Pearson's distance of a constant row.
    clf = zelk.ZelkClassifier(metric="pearson", normalization="never")
    clf.fit([[0.0, 1, 2], [2, 1, 0], [0, 2, 1]], [0, 1, 1])
    with pytest.raises(ValueError, match="row 0"):
        clf.predict_proba([[1.0, 1, 1]])


def test_results_equal_the_commands_results_file(tmp_path, examples_dir):
    exe = os.environ.get("ZELK_EXE")
    if not exe:
        pytest.skip("ZELK_EXE names no zelk command (set by ctest)")
    for name in ("iris.lrn", "iris.tst"):
        shutil.copy(os.path.join(examples_dir, name), tmp_path)
    for metric in ("2", "-1", "-7", "-12"):
        subprocess.run([exe, "iris.lrn", "iris.tst", "FileType=1", "Metric=" + metric,
                        "Threads=2"], cwd=tmp_path, check=True, stdout=subprocess.DEVNULL)
        lines = (tmp_path / "iris.RES").read_text().splitlines()[1:]
        X, labels = zelk.load(tmp_path / "iris.lrn")
        T, _ = zelk.load(tmp_path / "iris.tst")
        clf = zelk.ZelkClassifier(metric=float(metric)).fit(X, labels)
        # The results file's class columns are in the order of first appearance.
        columns = [list(clf.classes_).index(c) for c in dict.fromkeys(labels)]
        got = clf.predict_proba(T)[:, columns]
        assert len(lines) == len(T)
        for line, row in zip(lines, got):
            assert line.split("\t")[6:9] == ["%g" % v for v in row]


def test_y_that_looks_like_a_feature_or_a_row_name_is_warned_of():
    X = np.arange(24.0).reshape(12, 2)
    with pytest.warns(UserWarning, match="12 different values in 12 rows"):
        zelk.ZelkClassifier().fit(X, np.arange(12))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        zelk.ZelkClassifier().fit(X, np.arange(12) % 3)


def test_probabilities_have_the_same_bits_on_every_numpy():
    """The digest of probabilities stored here is the same in every tested
    environment (Debian's numpy 1.x, the index's newest 2.x): the inputs are
    made by integer arithmetic, which no numpy release rounds differently."""
    import hashlib
    i, j = np.mgrid[0:90, 0:5]
    X = ((i * 7919 + j * 104729) % 1009) / 37.0
    y = np.array(["a", "b", "c"])[(i[:, 0] * 31 % 7) % 3]
    T = ((np.mgrid[0:40, 0:5][0] * 6151 + j[:40] * 3331) % 997) / 41.0
    w = ((np.arange(90) * 13) % 5) / 2.0
    digest = hashlib.sha256()
    for metric in (2, 1, 3.5, -2, -12, "hassanat"):
        for weights in (None, w):
            clf = zelk.ZelkClassifier(metric=metric).fit(X, y, sample_weight=weights)
            digest.update(np.ascontiguousarray(clf.predict_proba(T), dtype="<f8").tobytes())
    assert digest.hexdigest() == PROBABILITIES_DIGEST


PROBABILITIES_DIGEST = "c4dc38fa90f089306376dbd621424ee954da039e00fc8a16623035af8a88f3fa"
