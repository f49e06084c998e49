"""zelk.roc_curve and the goodness-of-fit statistics."""
import math

import numpy as np
import pytest

import zelk


def test_roc_of_a_complete_separation():
    r = zelk.roc_curve([0.1, 0.2, 0.8, 0.9], [0, 0, 1, 1])
    np.testing.assert_array_equal(r.efficiency, [1, 1, 0])
    np.testing.assert_array_equal(r.background, [1, 0, 0])
    np.testing.assert_array_equal(r.threshold, [-np.inf, 0.2, 0.9])
    assert (r.area, r.min_error, r.min_error_response, r.misclassified) == (0, 0, 0.2, 0)


@pytest.mark.parametrize("scores, truth", [
    ([0.9, 0.8, 0.2, 0.1], [0, 0, 1, 1]),  # reversed: signal below background
    ([0.3, 0.7], [1, 0]),
])
def test_roc_without_a_retained_corner_is_the_diagonal(scores, truth):
    r = zelk.roc_curve(scores, truth)
    np.testing.assert_array_equal(r.efficiency, [1, 0])
    assert r.area == 0.5
    assert r.misclassified == len(scores) // 2 and r.min_error == 0.5


def test_roc_thresholds_give_the_curve_points(rng):
    scores = rng.random(200)
    truth = (rng.random(200) < scores).astype(float)  # overlapping classes
    r = zelk.roc_curve(scores, truth)
    sig, bkg = scores[truth >= 0.5], scores[truth < 0.5]
    # Every point counts the samples above its cut as accepted.
    for eff, back, cut in zip(r.efficiency, r.background, r.threshold):
        assert eff == pytest.approx(np.mean(sig > cut), abs=1e-15)
        assert back == pytest.approx(np.mean(bkg > cut), abs=1e-15)
    assert np.all(np.diff(r.background) <= 0) and 0 < r.area < 0.5
    assert r.misclassified == int(200 * r.min_error + 1e-4)
    # A true value equal to the threshold is signal.
    assert zelk.roc_curve([1, 2], [0.5, 0.2], threshold=0.5).area == 0.5


@pytest.mark.parametrize("scores, truth, words", [
    ([0.1, 0.2], [1, 1], "one background"),
    ([0.1], [1], "at least one"),
    ([0.1, 0.2], [1, 0, 1], "differ in length"),
    ([[0.1, 0.2]], [[1, 0]], "one-dimensional"),
])
def test_roc_refuses_what_it_cannot_evaluate(scores, truth, words):
    with pytest.raises(ValueError, match=words):
        zelk.roc_curve(scores, truth)


def test_probabilities_from_statistics():
    np.testing.assert_array_equal(zelk.cvm_probability_table([0.11924, 5, -1, 0.09493]),
                                  [0.5, 1, 0, 0.375])
    assert zelk.ks_probability(0) == 1  # the series does not settle
    assert zelk.ks_probability(3) == 2 * math.exp(-18)
    assert zelk.ad_probability(100) == zelk.ad_probability(13)
    assert zelk.ad_probability(0.7) == math.exp(-5.709 * 0.7 + 1.2937 + 0.0186 * 0.49)
    assert zelk.cvm_probability(0) == pytest.approx(1 - 0.989 ** 10, rel=1e-14)
    assert zelk.ad_probability_power(10) == 1
    # Scalars in, scalars out; arrays in, arrays out of the same shape.
    assert zelk.ks_statistic([[4, 9]], [0.5, 0.5]).shape == (1, 2)
    assert zelk.ks_statistic(4, 1.0) == pytest.approx(0.12 + 2 + 0.055)


def test_goodness_of_fit_tells_samples_apart(rng):
    ref = rng.standard_normal(2000)
    same, shifted = rng.standard_normal(300), rng.standard_normal(300) + 0.5
    assert zelk.ks_test(same, ref) > 0.05 > zelk.ks_test(shifted, ref)
    assert zelk.cvm_statistic(same, ref) < zelk.cvm_statistic(shifted, ref)
    # The arrays are sorted first: their order does not matter.
    assert zelk.ks_difference(same, ref) == zelk.ks_difference(np.sort(same)[::-1], ref)
    # Values closer than 1e-4 to the next are passed over.
    assert zelk.ks_difference([0.5, 0.50005, 2], [0, 1, 2, 3]) == pytest.approx(
        abs(2 / 4 - 1.50005 / 5))
    f = np.linspace(0.1, 0.9, 9)
    assert zelk.ad_statistic(f, f) == 0
    a2 = np.sum((f + 0.05 - f) ** 2 / ((1 - f) * f))
    assert zelk.ad_statistic(f + 0.05, f) == pytest.approx((4 / 9 + 1 - 25 / 81) * a2)


@pytest.mark.parametrize("x, want", [(1.5, 15), (2, 22.5), (-1, 0), (9, 30), (1, 10)])
def test_interpolate(x, want):
    assert zelk.interpolate(x, [0, 1, 2, 2, 3], [0, 10, 20, 25, 30]) == want


def test_histogram_bins_as_the_library_counts_them():
    margins, counts = zelk.histogram([0, 0.5, 9.5, 10, 25, -3], (10, 0, 10))
    np.testing.assert_array_equal(margins, [-1e33, -1e-4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1e33])
    np.testing.assert_array_equal(counts, [1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0])
    # Chosen by the library: trunc(sqrt(100) / 2) = 5 bins over the data's
    # extent, the largest value in the last one.
    margins, counts = zelk.histogram(np.arange(100.0))
    assert len(margins) == 7 and counts.sum() == 100 and counts[0] == 0 and counts[5] == 20


def test_roc_auc_is_scikit_learns_auc(rng):
    metrics = pytest.importorskip("sklearn.metrics")
    for n, ties in [(12, False), (500, False), (300, True)]:
        scores = rng.random(n)
        if ties:
            scores = np.round(scores, 1)
        truth = (rng.random(n) < scores).astype(float)
        r = zelk.roc_curve(scores, truth)
        assert r.auc == pytest.approx(metrics.roc_auc_score(truth >= 0.5, scores), abs=1e-12)
    # Where the library's area and the usual AUC part.
    separated = zelk.roc_curve([0.1, 0.2, 0.8, 0.9], [0, 0, 1, 1])
    reversed_ = zelk.roc_curve([0.9, 0.8, 0.2, 0.1], [0, 0, 1, 1])
    assert (separated.auc, separated.area, reversed_.auc, reversed_.area) == (1, 0, 0, 0.5)


def _two_sample_cases():
    rng = np.random.default_rng(20261231)
    return [
        ("equal sizes", rng.normal(size=20), rng.normal(0.5, 1, size=20)),
        ("small, unequal", rng.normal(size=5), rng.normal(size=7)),
        ("ties within and between", [1, 2, 2, 3, 3, 3, 4], [2, 3, 3, 5, 5]),
        ("one sample above the other", np.arange(8.0), np.arange(8.0) + 100),
        ("the same values", [1.0, 2, 3], [1.0, 2, 3]),
        ("medium", rng.normal(size=130), rng.standard_t(3, size=170)),
        ("large", rng.normal(size=2000), rng.normal(0.05, 1, size=1700)),
    ]


@pytest.mark.parametrize("name, a, b", _two_sample_cases())
def test_two_sample_tests_agree_with_scipys(name, a, b):
    stats = pytest.importorskip("scipy.stats")
    ks, expected = zelk.ks_2samp(a, b), stats.ks_2samp(a, b)
    assert ks.statistic == pytest.approx(expected.statistic, rel=1e-15), name
    assert ks.pvalue == pytest.approx(expected.pvalue, rel=1e-8, abs=1e-12), name
    if len(a) < 1000:  # scipy's exact count of the larger samples takes long
        cvm, expected = zelk.cvm_2samp(a, b), stats.cramervonmises_2samp(a, b)
        assert cvm.statistic == pytest.approx(expected.statistic, rel=1e-12), name
        assert cvm.pvalue == pytest.approx(expected.pvalue, rel=1e-8, abs=1e-12), name


def test_two_sample_forms_beyond_the_exact_sizes():
    stats = pytest.importorskip("scipy.stats")
    rng = np.random.default_rng(5)
    a, b = rng.normal(size=12000), rng.normal(0.03, 1, size=11000)
    ks, expected = zelk.ks_2samp(a, b), stats.ks_2samp(a, b)
    assert ks.statistic == expected.statistic
    assert ks.pvalue == pytest.approx(expected.pvalue, rel=0.05)  # asymptotic forms differ
    with pytest.raises(ValueError, match="two values"):
        zelk.cvm_2samp([1.0], [1.0, 2])
    with pytest.raises(ValueError, match="finite"):
        zelk.ks_2samp([1.0, np.nan], [1.0, 2])
