"""The metric table and zelk.pairwise_distances."""
import numpy as np
import pytest
from scipy.spatial.distance import cdist

import zelk


@pytest.mark.parametrize("metric, p, code", [
    ("euclidean", 2, 2.0), ("cityblock", 2, 1.0), ("minkowski", 3.5, 3.5), ("Mahalanobis", 2, -1),
    ("mahalanobis_class", 2, -2), ("spearman", 2, -25), (-1.5, 2, -1.5), (0.5, 2, 0.5),
    (-25.9, 2, -25.9), (-12, 2, -12.0),
])
def test_metric_codes(metric, p, code):
    assert zelk.metric_code(metric, p) == code


def test_every_named_code_has_its_name():
    for name, code in zelk.METRICS.items():
        if code is not None and code < 0:
            assert zelk.metric_name(code) == name


def test_the_package_follows_the_library_catalogue():
    from zelk import _metrics, _zelk
    rows = _zelk.metric_catalogue()
    assert list(zelk.METRICS.items()) == [(name, code) for code, name, _, _ in rows]
    table = [int(code) for code, _, family, _ in rows if family != "lp"]
    assert _metrics.CODES == table
    assert _metrics.MAHALANOBIS_CODES == (-1, -2)
    for code in table:
        assert zelk.metric_code(code - 0.5) == code - 0.5
        assert zelk.metric_name(code) == zelk.metric_name(code - 0.998)


@pytest.mark.parametrize("metric, p, words", [
    ("cosine", 2, "unknown metric 'cosine'.*'euclidean'.*'spearman'"),
    (-13, 2, "selects no metric"), (0, 2, "selects no metric"), (-26, 2, "selects no metric"),
    (float("nan"), 2, "finite"), ("minkowski", 0, "p must be"), ("minkowski", "3", "p must be"),
    (True, 2, "name"), (None, 2, "name"),
])
def test_metrics_that_select_nothing_raise(metric, p, words):
    with pytest.raises(ValueError, match=words):
        zelk.metric_code(metric, p)


@pytest.mark.parametrize("metric, p, scipy_metric, kw", [
    ("euclidean", 2, "euclidean", {}),
    ("cityblock", 2, "cityblock", {}),
    ("minkowski", 3, "minkowski", {"p": 3}),
    ("canberra", 2, "canberra", {}),
])
def test_lp_and_canberra_agree_with_scipy(rng, metric, p, scipy_metric, kw):
    X, Y = rng.random((6, 5)), rng.random((4, 5))
    D = zelk.pairwise_distances(X, Y, metric=metric, p=p)
    assert D.shape == (6, 4)
    np.testing.assert_allclose(D, cdist(X, Y, scipy_metric, **kw), rtol=1e-12)


def test_mahalanobis_measures_through_the_factor_of_the_rows_class(rng):
    X, Y = rng.standard_normal((12, 3)), rng.standard_normal((5, 3))
    y = np.arange(12) % 3
    whole = zelk.mahalanobis_factors(X)
    per_class = zelk.mahalanobis_factors(X, y)
    assert whole.shape == (1, 3, 3) and per_class.shape == (3, 3, 3)
    # The factor is upper triangular with Z^T M Z = I for M the rows' mean
    # outer product about the origin.
    M = X.T @ X / len(X)
    np.testing.assert_allclose(whole[0].T @ M @ whole[0], np.eye(3), atol=1e-12)
    np.testing.assert_array_equal(np.tril(whole[0], -1), 0)
    for metric, factor_of in [("mahalanobis", lambda i: whole[0]),
                              ("mahalanobis_class", lambda i: per_class[y[i]])]:
        D = zelk.pairwise_distances(X, Y, metric=metric, y=y)
        want = [[np.linalg.norm(factor_of(i) @ (X[i] - t)) for t in Y] for i in range(len(X))]
        np.testing.assert_allclose(D, want, rtol=1e-12)


def test_pairwise_defaults_and_errors(rng):
    X = rng.random((4, 2))
    D = zelk.pairwise_distances(X)  # Y defaults to X
    np.testing.assert_array_equal(np.diag(D), 0)
    np.testing.assert_array_equal(D, D.T)
    # Non-contiguous and integer input is converted once, with the same result.
    np.testing.assert_array_equal(zelk.pairwise_distances(np.asfortranarray(X), X[::1]), D)
    for call, words in [
        (lambda: zelk.pairwise_distances(X, rng.random((2, 3))), "2 features but Y has 3"),
        (lambda: zelk.pairwise_distances(X[0]), "two-dimensional"),
        (lambda: zelk.pairwise_distances(X, metric="mahalanobis_class"), "needs y"),
        (lambda: zelk.pairwise_distances(X, metric="mahalanobis_class", y=[0, 1]), "one class"),
        (lambda: zelk.pairwise_distances(X, metric="mahalanobis_class", y=[0, -1, 0, 1]),
         "negative"),
        (lambda: zelk.pairwise_distances(X, metric="nope"), "unknown metric"),
    ]:
        with pytest.raises(ValueError, match=words):
            call()


def test_a_pair_outside_the_domain_gives_a_negative_distance():
    # Pearson's distance is undefined for a constant row: the library marks
    # it by a negative value, which is returned as it is.
    D = zelk.pairwise_distances([[1.0, 1.0, 1.0]], [[1.0, 2.0, 3.0]], metric="pearson")
    assert D[0, 0] < 0
